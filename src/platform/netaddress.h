#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace tunemark {

// IPv4 address of a host text in network byte order: dotted numbers directly, anything else
// through the resolver. Blocking; meant for worker threads.
std::optional<std::uint32_t> resolveIPv4(const QByteArray& host);

// A port text as a number from 1 to 65535.
std::optional<std::uint16_t> portNumber(const QByteArray& port);

} // namespace tunemark
