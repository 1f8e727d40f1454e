#include "platform/netaddress.h"

#include "platform/numbertext.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace tunemark {

std::optional<std::uint32_t> resolveIPv4(const QByteArray& host) {
    if (host.isEmpty() || host.contains('\0'))
        return std::nullopt;
    in_addr numeric{};
    if (inet_pton(AF_INET, host.constData(), &numeric) == 1)
        return numeric.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    freeaddrinfo(found);
    return first.sin_addr.s_addr;
}

std::optional<std::uint16_t> portNumber(const QByteArray& port) {
    const auto value = parseInt32(port);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

} // namespace tunemark
