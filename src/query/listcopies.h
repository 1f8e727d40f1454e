#pragma once

// The offline copies: the last list of every genre and source, kept on disk so that a genre
// opens at once and still shows its stations while its directory cannot be reached. The copies
// are list documents in the twelve-field layout the list servers write, one file per list in
// the cache folder ($XDG_CACHE_HOME/tunemark/lists): the directory can always give them again,
// so nothing of the person's own is lost when the folder is cleared.
#include "model/station.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace tunemark {

class ListCopies {
public:
    struct Bounds {
        // A copy larger than this is not kept, and one read back larger than this is refused.
        qint64 perList = 8 * 1024 * 1024;
        // The whole folder: after a copy is written, the oldest go until the rest fit.
        qint64 folder = 48 * 1024 * 1024;
    };
    struct Copy {
        QByteArray document;
        QDateTime written;
    };

    static QString defaultFolder();
    explicit ListCopies(QString folder = defaultFolder());
    ListCopies(QString folder, Bounds bounds);
    // Waits for the work handed to the worker.
    ~ListCopies();
    ListCopies(ListCopies&&) noexcept;
    ListCopies& operator=(ListCopies&&) = delete;

    const QString& folder() const { return folder_; }
    const Bounds& bounds() const { return bounds_; }

    // The document a copy of the list holds; empty when it would pass the bound of a list
    // (its writing stops as soon as it does).
    QByteArray document(const StationList& list) const;
    // Keeps the list as the copy named `name` (see listCopyName), written whole or not at all,
    // then drops the oldest copies until the folder fits its bound. False when the list is
    // past its bound or the file could not be written; an earlier copy then stays as it was.
    bool keep(const QString& name, const StationList& list);
    // The same with the document made already, on the worker: the file's write and its sync
    // to disk take no time of the event loop.
    void keepLater(const QString& name, QByteArray document);
    // The files are read and written on one worker thread of the copies' own, one piece of
    // work after another, so a read asked for after a write sees what it wrote.
    void runLater(std::function<void()> work);
    // Returns once the work handed over so far is done.
    void waitForWork();
    // The copy named `name`, with the time it was written; nothing when there is none or it is
    // past the bound of a list.
    std::optional<Copy> read(const QString& name) const;
    // Drops a copy that turned out unusable.
    void drop(const QString& name);

private:
    QString pathOf(const QString& name) const;
    bool write(const QString& name, const QByteArray& content) const;
    void trim(const QString& kept) const;

    QString folder_;
    Bounds bounds_;
    std::unique_ptr<QThreadPool> worker_;
};

} // namespace tunemark
