#include "platform/wholefile.h"

#include <QSaveFile>

namespace tunemark {

std::optional<QString> writeWholeFile(const QString& path, const QByteArray& content,
                                      QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    // Unbuffered, so a short write (disk full, file size limit) shows in write()'s result:
    // through the buffer QSaveFile commits the truncated file as though all was well.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    auto abandon = [&file] {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        return reason;
    };
    if (permissions && !file.setPermissions(permissions))
        return abandon();
    if (file.write(content) != content.size())
        return abandon();
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace tunemark
