// The recursive file search: an explicit stack of directories, worked through one entry per step.
#include "config/foldersearch.h"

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

FolderSearch::FolderSearch(QObject* parent) : QObject(parent) {
    stepTimer_.setSingleShot(true);
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, &FolderSearch::step);
}

void FolderSearch::start(const QString& directory, const QString& fileMask) {
    const QString root =
        directory.isEmpty() ? QDir::currentPath() : QDir::fromNativeSeparators(directory);
    frames_.clear();
    frames_.push_back(Frame{QString(), {withSeparator(root)}});
    visited_.clear();
    fileMask_ = fileMask;
    running_ = true;
    stopped_ = false;
    stepTimer_.start();
}

void FolderSearch::stop() {
    stopped_ = true;
}

void FolderSearch::step() {
    while (!stopped_ && !frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next < top.subdirectories.size()) {
            const QString next = top.subdirectories.at(top.next++);
            enter(next);
            if (running_)
                stepTimer_.start(); // the next directory in a later turn of the event loop
            return;
        }
        leave();
    }
    // A stopped search still closes the directories it was inside, innermost first.
    while (!frames_.empty())
        leave();
    finish();
}

void FolderSearch::enter(const QString& directory) {
    // Links can lead back into a directory already searched, or round in a circle.
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    if (canonical.isEmpty() || visited_.contains(canonical))
        return;
    visited_.insert(canonical);

    const QDir dir(directory);
    QStringList subdirectories;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        subdirectories.append(directory + name + Separator);
    std::sort(subdirectories.begin(), subdirectories.end(), byPathIgnoringCase);
    QFileInfoList files;
    if (!fileMask_.isEmpty()) {
        const QDir matching(directory, fileMask_, QDir::NoSort,
                            QDir::Files | QDir::Hidden | QDir::System
#ifndef Q_OS_WIN
                                | QDir::CaseSensitive
#endif
        );
        files = matching.entryInfoList();
    }
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return byPathIgnoringCase(a.filePath(), b.filePath());
    });

    frames_.push_back(Frame{directory, subdirectories});
    emit directoryEntered(directory);
    // Every match of the directory is reported, even after a handler stopped the search.
    for (const QFileInfo& file : std::as_const(files))
        emit fileFound(directory + file.fileName(), file);
}

void FolderSearch::leave() {
    const QString directory = frames_.back().directory;
    frames_.pop_back();
    if (!directory.isEmpty())
        emit directoryDone(directory);
}

void FolderSearch::finish() {
    running_ = false;
    stepTimer_.stop();
    emit finished();
}

} // namespace tunemark
