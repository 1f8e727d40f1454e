// The recursive file search behind the player discovery: one directory per turn of the event
// loop, so the dialog that runs it stays responsive and can stop it.
#pragma once

#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace tunemark {

// Searches a directory tree for files matching a name pattern. Within a directory the matching
// files come first, then the subdirectories, each sorted by path without regard to case; the
// search goes depth first. No directory is entered twice, however many links lead to it.
class FolderSearch final : public QObject {
    Q_OBJECT
public:
    explicit FolderSearch(QObject* parent = nullptr);

    // Starts a search below directory (the current directory when empty) for files matching
    // fileMask, a wildcard pattern such as "audacious" or "*.cfg". Nothing is reported before
    // control returns to the event loop. A search still running is abandoned without signals.
    void start(const QString& directory, const QString& fileMask);
    // Ends the search before the next directory is entered. Called from a fileFound handler,
    // the remaining matches of that directory are still reported.
    void stop();
    bool running() const { return running_; }

signals:
    void directoryEntered(const QString& directory); // ends in a separator
    void fileFound(const QString& path, const QFileInfo& entry);
    // The directory and everything below it are done (or the search was stopped inside it).
    void directoryDone(const QString& directory);
    // The search is over, whole or stopped. A handler may start the next search.
    void finished();

private:
    struct Frame {
        QString directory; // empty for the frame that holds only the starting directory
        QStringList subdirectories;
        qsizetype next = 0;
    };

    void step();
    void enter(const QString& directory);
    void leave();
    void finish();

    QTimer stepTimer_;
    std::vector<Frame> frames_;
    QSet<QString> visited_;
    QString fileMask_;
    bool running_ = false;
    bool stopped_ = false;
};

} // namespace tunemark
