// The figures a transfer window shows: bytes and percentage, remaining time and speed.
#pragma once

#include <QString>

#include <cstdint>

namespace tunemark {

// Whole percent of done out of size, exact for any size up to 2^63-1: done*100 would overflow
// 64 bits above 92 PB (and 32 bits above 21 MB). Done counts as 1 when it is 0.
int transferPercent(qint64 done, qint64 size);

// Bytes per second: done (1 when 0) over the whole seconds elapsed (1 when 0), at least 1.
qint64 transferSpeed(qint64 done, std::uint32_t elapsedMs);

// "512 of 2000 (25%) ", with the trailing blank.
QString transferAmountText(qint64 done, qint64 size);

// "0:04 remaining 1000 cps": the time the rest takes at this speed, minutes and two-digit
// seconds.
QString transferTimeText(qint64 done, qint64 size, qint64 speed);

} // namespace tunemark
