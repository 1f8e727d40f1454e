#pragma once

#include <QFileInfo>
#include <QSet>
#include <QString>

#include <functional>

namespace tunemark {

// A recursive search for files matching a name pattern. Within a directory the matching files
// come first, then the subdirectories, each sorted by path without regard to case; the search
// goes depth first. Every match of a directory is reported even when a handler asks to stop,
// and no directory is entered twice, however many links lead to it.
class FolderSearch {
public:
    using Event = std::function<void(FolderSearch&)>;

    QString initialDirectory; // empty: the current directory
    QString fileMask;         // a wildcard pattern, e.g. "audacious" or "*.cfg"
    // Set by startScan; a handler clears it to end the search after the current directory.
    bool continueSearch = false;

    Event OnDirectoryFound; // fileFound() is the directory being entered
    Event OnFileFound;      // fileFound() and fileRecFound() describe the match
    Event OnDirectoryDone;  // fileFound() is the directory whose subtree is finished

    // Runs the whole search and returns when it is over or stopped. Pending user-interface
    // events are handled once per directory, so a dialog stays responsive meanwhile.
    void startScan();

    const QString& fileFound() const { return fileFound_; }
    const QFileInfo& fileRecFound() const { return fileRecFound_; }
    bool searchInProgress() const { return searchInProgress_; }

private:
    void scan(const QString& directory);
    void raise(const Event& event);

    QString fileFound_;
    QFileInfo fileRecFound_;
    bool searchInProgress_ = false;
    QSet<QString> visited_;
};

} // namespace tunemark
