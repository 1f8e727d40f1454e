#pragma once

// Whole numbers in text, as list values, settings and port fields read them. It sits in the
// lowest layer because the network helpers here read port texts with the same rule.
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace tunemark {

// Leading blanks and a sign allowed, nothing after the digits, and within 32 bits. Anything
// else reads as "not a number".
std::optional<std::int32_t> parseInt32(QByteArrayView text);

} // namespace tunemark
