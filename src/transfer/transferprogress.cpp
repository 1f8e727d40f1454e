#include "transfer/transferprogress.h"

#include <algorithm>

namespace tunemark {

int transferPercent(qint64 done, qint64 size) {
    if (size <= 0)
        return 0;
    const quint64 d = quint64(std::clamp<qint64>(done, 1, size));
    const quint64 s = quint64(size);
    // floor(d*100/s) = 100*(d/s) + floor(100*r/s) with r = d mod s < s. The second term is
    // counted by adding r a hundred times modulo s: each pass stays below 2^64 since r and the
    // running remainder are both below s < 2^63.
    const quint64 whole = d / s;
    const quint64 r = d % s;
    quint64 remainder = 0;
    int part = 0;
    for (int i = 0; i < 100; ++i) {
        remainder += r;
        if (remainder >= s) {
            remainder -= s;
            ++part;
        }
    }
    return int(whole * 100) + part;
}

qint64 transferSpeed(qint64 done, std::uint32_t elapsedMs) {
    const qint64 d = std::max<qint64>(done, 1);
    const qint64 seconds = std::max<qint64>(elapsedMs / 1000, 1);
    return std::max<qint64>(d / seconds, 1);
}

QString transferAmountText(qint64 done, qint64 size) {
    return QStringLiteral("%1 of %2 (%3%) ").arg(done).arg(size).arg(transferPercent(done, size));
}

QString transferTimeText(qint64 done, qint64 size, qint64 speed) {
    const qint64 seconds = std::max<qint64>(size - done, 0) / std::max<qint64>(speed, 1);
    return QStringLiteral("%1:%2 remaining %3 cps")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(speed);
}

} // namespace tunemark
