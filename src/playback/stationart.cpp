#include "playback/stationart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunemark {
namespace {

bool writeAll(int descriptor, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(descriptor, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A file without a name, locked and written before it is linked in under `path`, so no other
// copy of the program ever sees it unlocked. -1 where the file system has no unnamed files.
int linkedUnnamedFile(const QString& path, const QByteArray& picture) {
#ifdef O_TMPFILE
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int descriptor = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
    if (::flock(descriptor, LOCK_SH) != 0 || !writeAll(descriptor, picture) ||
        ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                 AT_SYMLINK_FOLLOW) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
#else
    Q_UNUSED(path);
    Q_UNUSED(picture);
    return -1;
#endif
}

// The name first, then the lock: a start of another copy in between could take the picture
// for a leftover, so this serves only where unnamed files cannot be made.
int namedFile(const QString& path, const QByteArray& picture) {
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    if (::flock(descriptor, LOCK_SH) != 0 || !writeAll(descriptor, picture)) {
        ::close(descriptor);
        ::unlink(name.constData());
        return -1;
    }
    return descriptor;
}

} // namespace

std::unique_ptr<StationArtFile>
StationArtFile::write(const QString& folder, const QByteArray& picture, const QString& suffix) {
    // A new name for each picture: desktops keep pictures by their address.
    static quint64 serial = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("station-art-%1-%2.%3")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(++serial)
                                                   .arg(suffix));
    int descriptor = linkedUnnamedFile(path, picture);
    if (descriptor < 0)
        descriptor = namedFile(path, picture);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<StationArtFile>(new StationArtFile(path, descriptor));
}

StationArtFile::~StationArtFile() {
    ::unlink(QFile::encodeName(path_).constData());
    ::close(descriptor_);
}

void StationArtFile::removeLeftovers(const QString& folder) {
    static const QRegularExpression ours(QStringLiteral("^station-art-\\d+-\\d+\\.[a-z]+$"));
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("station-art-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat info {};
        // The lock is free only when no running program holds the picture.
        if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(descriptor);
    }
}

} // namespace tunemark
