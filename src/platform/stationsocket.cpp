/*
 * Keeps one non-blocking UDP descriptor for many stations, with open_ telling whether it is in use
 * for the current one.
 */
#include "platform/stationsocket.h"

#include "platform/netaddress.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunemark {

StationSocket::~StationSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool StationSocket::open(const QByteArray& host, const QByteArray& port) {
    close();
    if (!resolveIPv4(host) || !portNumber(port))
        return false;
    if (fd_ < 0)
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    open_ = fd_ >= 0;
    return open_;
}

void StationSocket::close() {
    // The descriptor stays for the next open(); only the destructor closes it.
    open_ = false;
}

void StationSocket::handleEvents(int waitMs) {
    if (!open_)
        return;
    if (waitMs > 0) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, waitMs);
    }
    char buffer[2048];
    // An empty datagram gives 0 and the loop goes on; once nothing is pending, recv returns -1 and
    // ends it.
    while (recv(fd_, buffer, sizeof buffer, 0) >= 0) {
    }
}

} // namespace tunemark
