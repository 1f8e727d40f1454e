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
class TTreeScanner {
public:
    using Event = std::function<void(TTreeScanner&)>;

    QString InitialDirectory; // empty: the current directory
    QString FileMask;         // a wildcard pattern, e.g. "audacious" or "*.cfg"
    // Set by StartScan; a handler clears it to end the search after the current directory.
    bool ContinueSearch = false;

    Event OnDirectoryFound; // FileFound() is the directory being entered
    Event OnFileFound;      // FileFound() and FileRecFound() describe the match
    Event OnDirectoryDone;  // FileFound() is the directory whose subtree is finished

    // Runs the whole search and returns when it is over or stopped. Pending user-interface
    // events are handled once per directory, so a dialog stays responsive meanwhile.
    void StartScan();

    const QString& FileFound() const { return fileFound_; }
    const QFileInfo& FileRecFound() const { return fileRecFound_; }
    bool SearchInProgress() const { return searchInProgress_; }

private:
    void scan(const QString& directory);
    void raise(const Event& event);

    QString fileFound_;
    QFileInfo fileRecFound_;
    bool searchInProgress_ = false;
    QSet<QString> visited_;
};

} // namespace tunemark
