// The picture desktops show with what plays, as a file in the cache folder MPRIS names by its
// address. A running program holds a lock on each picture it wrote, so a later start can tell
// the pictures of a program that ended without tidying up (a kill, a crash) from those of a
// second copy still running, and removes only the first.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace tunemark {

class StationArtFile final {
public:
    // Writes the picture under a new name in `folder` ("station-art-<pid>-<n>.<suffix>");
    // nothing when it cannot be written.
    static std::unique_ptr<StationArtFile> write(const QString& folder, const QByteArray& picture,
                                                 const QString& suffix);
    // Removes the pictures in `folder` that no running program holds: only regular files of
    // this user named as write() names them.
    static void removeLeftovers(const QString& folder);

    // Removes the file.
    ~StationArtFile();
    StationArtFile(const StationArtFile&) = delete;
    StationArtFile& operator=(const StationArtFile&) = delete;

    QString path() const { return path_; }

private:
    StationArtFile(QString path, int descriptor)
        : path_(std::move(path)), descriptor_(descriptor) {}

    QString path_;
    int descriptor_; // open for as long as the picture is in use; it holds the lock
};

} // namespace tunemark
