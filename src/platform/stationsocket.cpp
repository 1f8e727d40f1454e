#include "platform/stationsocket.h"

#include "platform/netaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunemark {

StationSocket::~StationSocket() {
    if (fd_ >= 0)
        close(fd_);
}

bool StationSocket::Open(const QByteArray& host, const QByteArray& port) {
    Close();
    const auto address = ResolveIPv4(host);
    const auto portNumber = PortNumber(port);
    if (!address || !portNumber)
        return false;
    if (fd_ < 0)
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = *address;
    to.sin_port = htons(*portNumber);
    // Connecting again moves the remote end; whatever the previous station still sends is
    // read and dropped like anything else.
    open_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    return open_;
}

void StationSocket::Close() {
    open_ = false;
}

void StationSocket::HandleEvents(int waitMs) {
    if (!open_)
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
