#pragma once

#include <QByteArray>

namespace tunemark {

// The datagram socket a status worker opens toward a station. Opening only fixes the remote
// end; anything that arrives is read and thrown away. Owned and used by one thread. One
// descriptor serves station after station: creating and closing a socket per station cost
// more than the round trip it stands beside.
class StationSocket {
public:
    StationSocket() = default;
    ~StationSocket();
    StationSocket(const StationSocket&) = delete;
    StationSocket& operator=(const StationSocket&) = delete;

    // False when the host does not resolve or the port is not a port; the socket stays closed.
    bool Open(const QByteArray& host, const QByteArray& port);
    bool IsOpen() const { return open_; }
    void Close();
    // Waits up to the given time for a datagram, then reads and discards whatever is pending.
    void HandleEvents(int waitMs);

private:
    int fd_ = -1;
    bool open_ = false;
};

} // namespace tunemark
