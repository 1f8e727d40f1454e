/*
 * Checks host and port texts strictly, without any lookup, and turns them into numbers.
 */
#include "platform/netaddress.h"

#include "platform/numbertext.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tunemark {

std::optional<std::uint32_t> ipv4Literal(const QByteArray& host) {
    if (host.isEmpty() || host.contains('\0'))
        return std::nullopt;
    in_addr numeric{};
    if (inet_pton(AF_INET, host.constData(), &numeric) != 1)
        return std::nullopt;
    return numeric.s_addr;
}

std::optional<std::uint16_t> portNumber(const QByteArray& port) {
    const auto value = parseInt32(port);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

} // namespace tunemark
