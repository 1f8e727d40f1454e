#pragma once

#include <QByteArray>

namespace tunemark {

// The datagram socket a status worker opens toward a station. Opening checks that the remote
// end is a reachable address and port; nothing is ever sent, and anything that arrives is read
// and thrown away. Owned and used by one thread. One descriptor serves station after station,
// and the kernel is not told the remote end (connect) since no datagram goes there: creating,
// connecting and closing a socket per station cost a large share of the round trip it stands
// beside.
class StationSocket {
public:
    StationSocket() = default;
    ~StationSocket();
    StationSocket(const StationSocket&) = delete;
    StationSocket& operator=(const StationSocket&) = delete;

    // False when the host does not resolve or the port is not a port; the socket stays closed.
    bool open(const QByteArray& host, const QByteArray& port);
    bool isOpen() const { return open_; }
    void close();
    // Waits up to the given time for a datagram, then reads and discards whatever is pending.
    void handleEvents(int waitMs);

private:
    int fd_ = -1;
    bool open_ = false;
};

} // namespace tunemark
