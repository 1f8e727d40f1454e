/*
 * Shortens a path by splitting it at the separator and dropping middle parts.
 */
#include "platform/pathshorten.h"

#include <QStringList>

namespace tunemark {

QString shortenPath(const QString& path, qsizetype limit, QChar separator) {
    if (path.size() <= limit)
        return path;
    QStringList parts = path.split(separator);
    if (parts.size() < 3)
        return path;
    parts[1] = QStringLiteral("...");
    QString result = parts.join(separator);
    // With limit 16, "/home/anna/music/rock" becomes "/.../anna/music/rock" (20), then
    // "/.../music/rock" (15). The empty text before the leading separator is the first part.
    while (result.size() > limit && parts.size() > 3) {
        parts.removeAt(2);
        result = parts.join(separator);
    }
    return result;
}

} // namespace tunemark
