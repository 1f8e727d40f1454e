/*
 * Keeps station lists as files in one folder, bounded per file and for the folder as a whole. A
 * list is turned into a document in memory, written to its file, and older files are then trimmed
 * to make room. Writing can run on the calling thread through keep, or on a single worker thread
 * through keepLater. An empty document stands for a list past its bound, so it is never written.
 */
#include "query/listcopies.h"

#include "platform/verboselog.h"
#include "platform/wholefile.h"
#include "query/listwriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

namespace tunemark {
namespace {

// Shared by pathOf and trim, so files in the folder with another ending are neither counted nor
// removed.
const QString Suffix = QStringLiteral(".list");

} // namespace

QString ListCopies::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/tunemark/lists");
}

ListCopies::ListCopies(QString folder) : ListCopies(std::move(folder), Bounds()) {}

ListCopies::ListCopies(QString folder, Bounds bounds)
    : folder_(std::move(folder)), bounds_(bounds), worker_(std::make_unique<QThreadPool>()) {
    // One thread makes the pool a queue: work runs in the order it was handed over, so a queued
    // read sees the write before it.
    worker_->setMaxThreadCount(1);
}

ListCopies::ListCopies(ListCopies&&) noexcept = default;

ListCopies::~ListCopies() {
    // Queued writes use this object's folder and bounds, so they must be done before the members
    // go.
    waitForWork();
}

void ListCopies::runLater(std::function<void()> work) {
    worker_->start(std::move(work));
}

void ListCopies::waitForWork() {
    // A moved-from object has no worker left, and its destructor still comes through here.
    if (worker_)
        worker_->waitForDone();
}

void ListCopies::keepLater(const QString& name, QByteArray document) {
    if (document.isEmpty())
        return;
    runLater([this, name, document = std::move(document)] { write(name, document); });
}

QString ListCopies::pathOf(const QString& name) const {
    return folder_ + QLatin1Char('/') + name + Suffix;
}

QByteArray ListCopies::document(const StationList& list) const {
    QByteArray document;
    // An estimate to save regrowth, capped at the bound: 1000 stations reserve 128256 bytes.
    document.reserve(std::min<qint64>(bounds_.perList, 256 + qint64(list.size()) * 128));
    appendStreamListHeader(document);
    for (std::size_t i = 0; i < list.size(); ++i) {
        appendStreamListStation(document, list[i]);
        // Checked after each station, so the buffer passes the bound by one station at most; a
        // document of exactly the bound is kept.
        if (document.size() > bounds_.perList)
            return {};
    }
    return document;
}

bool ListCopies::keep(const QString& name, const StationList& list) {
    // Runs on the calling thread, outside the worker's queue.
    return write(name, document(list));
}

bool ListCopies::write(const QString& name, const QByteArray& content) const {
    if (content.isEmpty()) {
        qCInfo(verboseLog).noquote() << "Offline copy" << name << "not kept: past"
                                     << bounds_.perList << "bytes";
        return false;
    }
    if (!QDir().mkpath(folder_))
        return false;
    if (const std::optional<QString> failure = writeWholeFile(pathOf(name), content)) {
        qCInfo(verboseLog).noquote() << "Offline copy" << name << "not kept:" << *failure;
        return false;
    }
    trim(name);
    return true;
}

void ListCopies::trim(const QString& kept) const {
    // Newest first: what follows the copies that fit goes, the one just written never.
    QFileInfoList files = QDir(folder_).entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files,
                                                      QDir::Time);
    qint64 total = 0;
    const QString keptFile = kept + Suffix;
    // The copy just written is charged first, wherever it stands in the order, so the others share
    // what it leaves.
    for (const QFileInfo& file : files) {
        if (file.fileName() == keptFile)
            total += file.size();
    }
    for (const QFileInfo& file : files) {
        if (file.fileName() == keptFile)
            continue;
        total += file.size();
        // With a bound of 48, a kept copy of 8 and others of 30, 15 and 5, newest first, the total
        // goes 38, then 53: the 15 is removed, the total returns to 38, and the 5 still fits at
        // 43.
        if (total > bounds_.folder) {
            QFile::remove(file.filePath());
            total -= file.size();
        }
    }
}

std::optional<ListCopies::Copy> ListCopies::read(const QString& name) const {
    QFile file(pathOf(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The size is looked at before anything is read, and the read never takes more, should the
    // file grow meanwhile.
    if (file.size() > bounds_.perList)
        return std::nullopt;
    Copy copy;
    copy.written = QFileInfo(file).lastModified();
    // The one extra byte tells a file that grew past the bound from one that fills it exactly.
    copy.document = file.read(bounds_.perList + 1);
    if (copy.document.size() > bounds_.perList)
        return std::nullopt;
    return copy;
}

void ListCopies::drop(const QString& name) {
    QFile::remove(pathOf(name));
}

} // namespace tunemark
