#pragma once

#include <QByteArray>

namespace tunemark {

// The datagram socket a status worker opens toward a station. Opening only fixes the remote
// end; anything that arrives is read and thrown away. Owned and used by one thread.
class StationSocket {
public:
    StationSocket() = default;
    ~StationSocket();
    StationSocket(const StationSocket&) = delete;
    StationSocket& operator=(const StationSocket&) = delete;

    // False when the host does not resolve or the port is not a port; the socket stays closed.
    bool Open(const QByteArray& host, const QByteArray& port);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // Waits up to the given time for a datagram, then reads and discards whatever is pending.
    void HandleEvents(int waitMs);

private:
    int fd_ = -1;
};

} // namespace tunemark
