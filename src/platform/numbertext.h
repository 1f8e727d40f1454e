#pragma once

// Whole numbers in text, as list values, settings and port fields read them. It sits in the
// lowest layer because the network helpers here read port texts with the same rule.
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tunemark {

// Where the run of zeros from `from` on ends, eight at a time.
qsizetype afterLeadingZeros(QByteArrayView text, qsizetype from);

// Leading blanks and a sign allowed, nothing after the digits, and within 32 bits. Anything
// else reads as "not a number". Inline: a list parse reads four numbers a station.
inline std::optional<std::int32_t> parseInt32(QByteArrayView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    // Zeros before the digits add nothing; a list may hold megabytes of them.
    if (text.size() - i > 16) [[unlikely]]
        i = afterLeadingZeros(text, i);
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// A wait as people say it: "5 minutes", "1 minute", "2 seconds" (at least one second).
inline QString durationText(qint64 ms) {
    if (ms >= 60000 && ms % 60000 == 0) {
        const qint64 minutes = ms / 60000;
        return minutes == 1 ? QStringLiteral("1 minute")
                            : QStringLiteral("%1 minutes").arg(minutes);
    }
    const qint64 seconds = std::max<qint64>(1, ms / 1000);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace tunemark
