/*
 * Walks a directory tree depth first and reports through optional callbacks, which read the
 * current path from the search object. startScan resets the state, then scan recurses over paths
 * ending in a separator. Each scan call tests continueSearch on entry, so after a stop the
 * directories already entered still raise OnDirectoryDone.
 */
#include "config/treescan.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace tunemark {
namespace {

const QChar Separator('/');

QString withSeparator(QString path) {
    if (!path.endsWith(Separator))
        path.append(Separator);
    return path;
}

bool byPathIgnoringCase(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b; // stable order for names differing only in case
}

} // namespace

void FolderSearch::startScan() {
    searchInProgress_ = true;
    fileFound_.clear();
    fileRecFound_ = QFileInfo();
    visited_.clear();
    const QString start = initialDirectory.isEmpty() ? QDir::currentPath()
                                                     : QDir::fromNativeSeparators(initialDirectory);
    // Must precede scan, which returns at once while this is false.
    continueSearch = true;
    scan(withSeparator(start));
    searchInProgress_ = false;
}

void FolderSearch::raise(const Event& event) {
    if (event)
        event(*this);
}

void FolderSearch::scan(const QString& directory) {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    // Tested after processEvents, so a stop made by a user-interface event takes effect before
    // this directory is entered.
    if (!continueSearch)
        return;
    // Links can lead back into a directory already searched, or round in a circle.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    // The canonical path is empty when the directory does not exist.
    if (canonical.isEmpty() || visited_.contains(canonical))
        return;
    visited_.insert(canonical);

    fileFound_ = directory;
    raise(OnDirectoryFound);

    const QDir dir(directory);
    QStringList subdirectories;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        subdirectories.append(directory + name + Separator);
    QFileInfoList files;
    // QDir would take an empty mask as matching everything; here it reports no files.
    if (!fileMask.isEmpty()) {
        QDir matching(directory, fileMask, QDir::NoSort,
                      QDir::Files | QDir::Hidden | QDir::System
#ifndef Q_OS_WIN
                          | QDir::CaseSensitive
#endif
        );
        files = matching.entryInfoList();
    }
    std::sort(subdirectories.begin(), subdirectories.end(), byPathIgnoringCase);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return byPathIgnoringCase(a.filePath(), b.filePath());
    });

    for (const QFileInfo& file : files) {
        fileFound_ = directory + file.fileName();
        fileRecFound_ = file;
        raise(OnFileFound);
    }
    for (const QString& sub : subdirectories)
        scan(sub);

    // The nested scans overwrote fileFound_: after "/a/b/" it must be "/a/" again for the handler.
    fileFound_ = directory;
    raise(OnDirectoryDone);
}

} // namespace tunemark
