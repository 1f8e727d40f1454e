#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace tunemark {

// The IPv4 address a host text spells out in dotted numbers, in network byte order; nothing for
// a name (which needs a lookup) or anything else. Never blocks.
std::optional<std::uint32_t> ipv4Literal(const QByteArray& host);

// A port text as a number from 1 to 65535.
std::optional<std::uint16_t> portNumber(const QByteArray& port);

} // namespace tunemark
