#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tunemark {

// Replaces the file with the bytes in one step: either the whole new content is there
// afterwards or the old file is untouched. On failure the result says why.
std::optional<QString> writeWholeFile(const QString& path, const QByteArray& content);

} // namespace tunemark
