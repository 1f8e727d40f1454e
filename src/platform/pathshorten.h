// Shortening a path for a one-line status display (the folder picker's status line).
#pragma once

#include <QChar>
#include <QString>

namespace tunemark {

// Shortens a path for a one-line status display: the second part becomes "..." and further
// parts after it are dropped until the text fits, always keeping the first and the last part.
// Paths that already fit, or have fewer than three parts, come back unchanged.
QString shortenPath(const QString& path, qsizetype limit = 35, QChar separator = QChar('/'));

} // namespace tunemark
