#include "log.h"

#include <cstdio>

namespace tunemark::server {

void logLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString printable(QByteArrayView bytes, qsizetype limit) {
    QString out;
    const QByteArrayView shown = bytes.first(std::min(limit, bytes.size()));
    for (const char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || c == '\\')
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    if (shown.size() < bytes.size())
        out += QStringLiteral("...(%1 bytes)").arg(bytes.size());
    return out;
}

} // namespace tunemark::server
