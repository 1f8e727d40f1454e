#include "platform/stationsocket.h"

#include "platform/netaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunemark {

StationSocket::~StationSocket() { Close(); }

bool StationSocket::Open(const QByteArray& host, const QByteArray& port) {
    Close();
    const auto address = ResolveIPv4(host);
    const auto portNumber = PortNumber(port);
    if (!address || !portNumber)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = *address;
    to.sin_port = htons(*portNumber);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void StationSocket::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void StationSocket::HandleEvents(int waitMs) {
    if (fd_ < 0)
        return;
    if (waitMs > 0) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, waitMs);
    }
    char buffer[2048];
    while (recv(fd_, buffer, sizeof buffer, 0) >= 0) {
    }
}

} // namespace tunemark
