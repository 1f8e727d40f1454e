#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace tunemark {

// Replaces the file with the bytes in one step: either the whole new content is there
// afterwards or the old file is untouched. With permissions given, the new file has them from
// its creation on, before any byte is in it. On failure the result says why.
std::optional<QString> writeWholeFile(const QString& path, const QByteArray& content,
                                      QFileDevice::Permissions permissions = {});

} // namespace tunemark
