/*
 * Runs a refresh pass over a server list, keeps the favourites and starts the player. In a pass
 * the GUI thread fetches the list, shows a placeholder row per station, starts the workers on a
 * shared queue and copies their finished rows into the grid until they are done. The grid and
 * gauge pointers are null until beginRefresh sets them, so it has to run before runPass.
 * Favourites are loaded in the constructor, held sorted in memory and written back in the
 * destructor.
 */
#include "query/customgamequery.h"

#include "model/netutils.h"
#include "model/progressgauge.h"
#include "model/stationgridmodel.h"
#include "platform/eventwait.h"
#include "platform/seams.h"
#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace tunemark {
namespace {

// The order of the favourites list. The lookups, the insert and the erase must all use it, or the
// binary searches would miss entries. Taking a view on the right lets a key be looked up without
// copying it.
bool lessIgnoringCase(const QByteArray& a, QByteArrayView b) {
    return QByteArrayView(a).compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

QString defaultDataFolder() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
}

// An empty directory returns the bare file name; adding a separator there would turn it into a
// path from the root.
QString joinPlayerPath(const QString& directory, const QString& fileName) {
    if (directory.isEmpty())
        return fileName;
    const bool hasSeparator = directory.endsWith(QLatin1Char('/'))
#ifdef Q_OS_WIN
                              || directory.endsWith(QLatin1Char('\\'))
#endif
        ;
    return hasSeparator ? directory + fileName : directory + QLatin1Char('/') + fileName;
}

StationDirectoryBase::StationDirectoryBase(QueryHost& host, QString dataFolder)
    : host_(host), dataFolder_(std::move(dataFolder)) {
    loadFavourites();
}

StationDirectoryBase::~StationDirectoryBase() {
    if (!saveFavourites())
        qWarning().noquote() << "Could not write" << favouritesPath();
}

QString StationDirectoryBase::favouritesPath() const {
    return QDir(dataFolder_).filePath(QString::fromLatin1(FavouritesFileName));
}

// Each line goes through addFavourite, so a file edited by hand may be unsorted or hold
// duplicates, and the empty piece after the last line end is dropped. A missing file leaves the
// list empty.
void StationDirectoryBase::loadFavourites() {
    QFile file(favouritesPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        addFavourite(line);
    }
}

// Creates the folder first, as it may not exist on a first run. writeWholeFile returns a value
// when it fails, hence the negation.
bool StationDirectoryBase::saveFavourites() const {
    if (!QDir().mkpath(dataFolder_))
        return false;
    QByteArray content;
    for (const QByteArray& key : favourites_)
        content.append(key).append("\r\n");
    return !writeWholeFile(favouritesPath(), content).has_value();
}

bool StationDirectoryBase::isFavourite(QByteArrayView key) const {
    const auto at = std::lower_bound(favourites_.begin(), favourites_.end(), key, lessIgnoringCase);
    // lower_bound finds the first entry that is not less than the key, which may be a different,
    // later one, so equality still has to be tested.
    return at != favourites_.end() && QByteArrayView(*at).compare(key, Qt::CaseInsensitive) == 0;
}

void StationDirectoryBase::addFavourite(const QByteArray& key) {
    // An empty key names no station; it would only tick the grid's empty rows.
    if (key.isEmpty())
        return;
    const auto at = std::lower_bound(favourites_.begin(), favourites_.end(), key, lessIgnoringCase);
    if (at != favourites_.end() && QByteArrayView(*at).compare(key, Qt::CaseInsensitive) == 0)
        return;
    // Inserting at the position found keeps the list sorted. Of two keys that differ in letter
    // case alone, the one added first keeps its spelling.
    favourites_.insert(at, key);
}

void StationDirectoryBase::removeFavourite(QByteArrayView key) {
    const auto at = std::lower_bound(favourites_.begin(), favourites_.end(), key, lessIgnoringCase);
    if (at != favourites_.end() && QByteArrayView(*at).compare(key, Qt::CaseInsensitive) == 0)
        favourites_.erase(at);
}

void StationDirectoryBase::setFavourite(StationGridModel& grid, int gridRow, bool on) {
    const QByteArray key = grid.cellText(gridRow, ColAddress);
    if (on)
        addFavourite(key);
    else
        removeFavourite(key);
    grid.setCheckBox(gridRow, on);
    grid.setCellText(gridRow, ColFavourite, on ? QByteArray(" ") : QByteArray());
}

void StationDirectoryBase::showDetails(StationGridModel&, StationGridModel* infoGrid,
                                       const QByteArray&, int) {
    if (infoGrid)
        infoGrid->resetGrid();
}

void StationDirectoryBase::launch(const QByteArray&, const PlayerConfig& config) {
    // The player gets its own directory as working directory; ours stays where it is.
    const QString directory = QFile::decodeName(config.playerFolder);
    const QString program = joinPlayerPath(directory, QFile::decodeName(config.playerProgram));
    if (const auto error = runProgram(program, {launchArgument_}, directory))
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"), *error);
}

void StationDirectoryBase::freeListObjects(StationList&) {}

void StationDirectoryBase::beginRefresh(StationGridModel& grid, ProgressGauge& gauge,
                                        bool favouritesOnly) {
    idle_ = false;
    busy_ = true;
    grid_ = &grid;
    gauge_ = &gauge;
    favouritesOnly_ = favouritesOnly;
}

void StationDirectoryBase::endRefresh() {
    busy_ = false;
    idle_ = true;
}

// Joins every thread before any worker is destroyed. A thread still running would call virtual
// methods of an object whose derived part is already gone.
void StationDirectoryBase::releaseWorkers(std::vector<std::unique_ptr<PingWorkerBase>>& workers) {
    for (auto& worker : workers)
        worker->shutdown();
    workers.clear();
}

// One whole pass on the GUI thread. The list and the PassShared are locals that the workers point
// to, so waitForWorkers may return only when no worker uses them any more.
void StationDirectoryBase::runPass(std::vector<std::unique_ptr<PingWorkerBase>>& workers) {
    const QString querying = QStringLiteral("Querying Servers");
    host_.setStatus(querying, true);
    StationList list;
    getServerList(list);
    grid_->resetGrid();

    // An abort asked for while the list was being fetched skips the station part; the status text
    // and the flag are still reset below.
    if (!abort_) {
        // Rows are written by position until the pass is over; a sort in between would send
        // them to the wrong stations.
        grid_->setSortLocked(true);
        std::vector<StationRow> placeholders;
        placeholders.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            placeholders.push_back(placeholderRow(list[i].key));
        grid_->setRows(std::move(placeholders));
        grid_->setColumnWidth(ColUptime, 2000);

        PassShared pass;
        // Stations are numbered from 1, so the last number equals the list size. An empty list
        // gives 0, below the first number 1, and the workers end at once.
        pass.lastIndex = static_cast<int>(list.size());
        pass.work = &list;
        pass.applicationEnding = &applicationEnding_;
        gauge_->setMaximum(pass.lastIndex);
        gauge_->setMinimum(0);

        for (auto& worker : workers) {
            worker->waitUntilWaiting();
            worker->start(pass, proxyInUse_);
        }
        waitForWorkers(workers, pass);
        // A worker may hand over its last row after the final look at the queues but before it
        // reports that it is finished, so the queues are emptied once more.
        writeFinishedRows(workers);

        // Favourites are marked by row number up to the station count, and the grid is sorted only
        // after that and after the last rows are written.
        grid_->markFavourites(pass.lastIndex,
                              [this](const QByteArray& key) { return isFavourite(key); });
        grid_->setSortLocked(false);
        grid_->sortByCurrentColumn();
        grid_->selectRow(1);
        gauge_->setPosition(0);
    }

    host_.setStatus(querying, false);
    freeListObjects(list);
    // Cleared at the end rather than at the start, so a request made during the pass cannot carry
    // over into the next one.
    abort_ = false;
}

// Waits for the workers one after the other, but each check writes the rows of all of them, so the
// grid keeps filling whichever worker is being waited for.
void StationDirectoryBase::waitForWorkers(std::vector<std::unique_ptr<PingWorkerBase>>& workers,
                                          PassShared& pass) {
    EventWait wait(PassPollMs);
    const int workerCount = static_cast<int>(workers.size());
    int finished = 0;
    for (auto& worker : workers) {
        const WaitResult result = wait.until([&] {
            writeFinishedRows(workers);
            if (abort_) {
                pass.stop.store(true, std::memory_order_relaxed);
            } else {
                int next = 0;
                {
                    std::lock_guard lock(pass.queueLock);
                    next = pass.nextIndex;
                }
                // Estimates the stations done: those handed out less the workers still counted as
                // busy. With 10 workers and 40 stations, the queue ends at 41; once 9 workers are
                // counted as finished this gives 41 - 10 + 9 = 40.
                gauge_->setPosition(next - workerCount + finished);
            }
            return worker->finished();
        });
        if (result == WaitResult::ApplicationEnding) {
            // No event loop will run again; the workers end after their current station.
            applicationEnding_.store(true, std::memory_order_relaxed);
            pass.stop.store(true, std::memory_order_relaxed);
            // shutdown joins, so on return no thread still uses the pass or the list.
            for (auto& w : workers)
                w->shutdown();
            return;
        }
        ++finished;
    }
}

// Runs on the GUI thread. takeRows empties each worker's queue, so a row is written once, at the
// number under which its station was handed out.
void StationDirectoryBase::writeFinishedRows(
    std::vector<std::unique_ptr<PingWorkerBase>>& workers) {
    for (auto& worker : workers) {
        for (auto& [gridRow, row] : worker->takeRows())
            grid_->setRow(gridRow, std::move(row));
    }
}

} // namespace tunemark
