#include "query/stationdirectory.h"

#include "model/netutils.h"
#include "model/settingsstore.h"
#include "model/stationgridmodel.h"
#include "platform/seams.h"
#include "platform/wholefile.h"
#include "query/listdownload.h"
#include "query/listformat.h"
#include "query/pingworker.h"
#include "query/playerprograms.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace tunemark {
namespace {

const QString Querying = QStringLiteral("Querying Servers");

} // namespace

QString defaultDataFolder() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
}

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

StationDirectory::StationDirectory(StationGridModel& grid, QString dataFolder, QObject* parent)
    : QObject(parent), grid_(grid), dataFolder_(std::move(dataFolder)),
      download_(std::make_unique<ListDownload>()) {
    favourites_.load(favouritesPath());
    passPoll_.setInterval(PassPollMs);
    connect(&passPoll_, &QTimer::timeout, this, &StationDirectory::pollWorkers);
    connect(download_.get(), &ListDownload::statusMessage, this, &StationDirectory::statusMessage);
    connect(download_.get(), &ListDownload::progressChanged, this, &StationDirectory::setGauge);
    connect(download_.get(), &ListDownload::finished, this, &StationDirectory::listArrived);
}

StationDirectory::~StationDirectory() {
    // Nothing of a pass that ends here may reach a window that is going away: no signals.
    passPoll_.stop();
    download_->disconnect(this);
    download_.reset();
    if (pass_) {
        pass_->stop.store(true, std::memory_order_relaxed);
        pass_->closing.store(true, std::memory_order_relaxed);
    }
    releaseWorkers();
    pass_.reset();
    list_.reset();
    if (!favourites_.save(favouritesPath()))
        qWarning().noquote() << "Could not write" << favouritesPath();
}

QString StationDirectory::favouritesPath() const {
    return QDir(dataFolder_).filePath(QString::fromLatin1(FavouritesFileName));
}

void StationDirectory::setFavourite(int gridRow, bool on) {
    const QByteArray key = grid_.cellText(gridRow, ColAddress);
    if (on)
        favourites_.add(key);
    else
        favourites_.remove(key);
    grid_.setCheckBox(gridRow, on);
    grid_.setCellText(gridRow, ColFavourite, on ? QByteArray(" ") : QByteArray());
}

void StationDirectory::setProxy(const HttpProxy& proxy) {
    proxyInUse_ = proxy.inUse();
    download_->setProxy(proxy);
}

void StationDirectory::setDocumentLimit(qint64 bytes) {
    download_->setDocumentLimit(bytes);
}

void StationDirectory::setGauge(int position, int maximum) {
    maximum = std::max(maximum, 0);
    position = std::clamp(position, 0, maximum);
    if (position == gaugePosition_ && maximum == gaugeMaximum_)
        return;
    gaugePosition_ = position;
    gaugeMaximum_ = maximum;
    emit progressChanged(position, maximum);
}

void StationDirectory::refresh(int genreTag, bool favouritesOnly) {
    if (busy_)
        return;
    busy_ = true;
    aborted_ = false;
    favouritesOnly_ = favouritesOnly;
    emit started();
    if (!cutNotice_.isEmpty())
        emit statusMessage(std::exchange(cutNotice_, {}), false);
    // The workers exist before the download, so a machine without an echo facility learns it
    // before waiting for a list it cannot use.
    try {
        if (!echoFactory_) {
            echoes_ = std::make_unique<EchoScheduler>();
            qInfo().noquote() << "Station round trips measured by" << echoes_->methodName();
        }
        for (int i = 0; i < WorkerCount; ++i) {
            std::unique_ptr<EchoService> echo;
            if (echoFactory_) {
                echo = echoFactory_();
                if (!echo)
                    throw std::runtime_error("No echo facility");
                if (i == 0)
                    qInfo().noquote() << "Station round trips measured by" << echo->methodName();
            }
            auto worker = std::make_unique<PingWorker>(std::move(echo));
            worker->spawn();
            workers_.push_back(std::move(worker));
        }
    } catch (const std::exception& e) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QString::fromLocal8Bit(e.what()));
        releaseWorkers();
        busy_ = false;
        emit finished(false);
        return;
    }
    emit statusMessage(Querying, true);
    download_->start(genreListAddress(serverSetting("listserver1"), genreTag),
                     genreListAddress(serverSetting("listserver2"), genreTag));
}

void StationDirectory::abort() {
    restartPending_ = false;
    stopPass();
}

void StationDirectory::stopPass() {
    if (!busy_)
        return;
    aborted_ = true;
    if (pass_)
        pass_->stop.store(true, std::memory_order_relaxed);
    // Ends the download at once; the pass then ends through listArrived.
    download_->abort();
}

void StationDirectory::restart(int genreTag, bool favouritesOnly) {
    if (!busy_) {
        refresh(genreTag, favouritesOnly);
        return;
    }
    // Set first: a pass still downloading ends at once, inside stopPass().
    restartPending_ = true;
    restartGenre_ = genreTag;
    restartFavouritesOnly_ = favouritesOnly;
    stopPass();
}

void StationDirectory::listArrived(const QByteArray& document) {
    list_ = std::make_unique<StationList>();
    if (!document.isEmpty()) {
        const ListParseResult result = parseList(document, *list_);
        listenerTotal_ = result.listenerTotal;
        stationCount_ = result.stationCount;
        if (result.status == ListParseStatus::Parsed)
            emit totalsChanged(listenerTotal_, stationCount_);
        // Stays in the status line until the next pass, so the person knows the grid is not
        // the whole list.
        cutNotice_ = listCutNotice(result);
        if (!cutNotice_.isEmpty())
            emit statusMessage(cutNotice_, true);
        // A list without fields cannot be used at all; the pass goes on as after a failed
        // download.
        if (result.status == ListParseStatus::ZeroFieldCount)
            list_->clear();
    }
    grid_.resetGrid();
    if (aborted_) {
        endPass();
        return;
    }
    startWorkers();
}

void StationDirectory::startWorkers() {
    // Rows are written by position until the pass is over; a sort in between would send them
    // to the wrong stations.
    grid_.setSortLocked(true);
    std::vector<StationRow> placeholders;
    placeholders.reserve(list_->size());
    for (std::size_t i = 0; i < list_->size(); ++i)
        placeholders.push_back(placeholderRow((*list_)[i].key));
    grid_.setRows(std::move(placeholders));

    pass_ = std::make_unique<PassShared>();
    pass_->lastIndex = static_cast<int>(list_->size());
    pass_->work = list_.get();
    if (echoes_) {
        pass_->echoes = echoes_.get();
        // One count for the pass: the scheduler sees every echo of every worker.
        echoes_->setFailureLimit(proxyInUse_ ? std::optional<int>(PingWorker::FailedEchoLimit)
                                             : std::nullopt);
    }
    rowsDone_ = 0;
    setGauge(gaugePosition_, pass_->lastIndex);
    for (auto& worker : workers_) {
        worker->waitUntilWaiting();
        worker->start(*pass_, proxyInUse_);
    }
    finishedWorkers_ = 0;
    passPoll_.start();
}

void StationDirectory::pollWorkers() {
    writeFinishedRows();
    if (!aborted_ && echoes_) {
        // Workers run far ahead of the echoes here; the stations done are the rows written.
        setGauge(rowsDone_, gaugeMaximum_);
    } else if (!aborted_) {
        int next = 0;
        {
            std::lock_guard lock(pass_->queueLock);
            next = pass_->nextIndex;
        }
        setGauge(next - WorkerCount + static_cast<int>(finishedWorkers_), gaugeMaximum_);
    }
    while (finishedWorkers_ < workers_.size() && workers_[finishedWorkers_]->finished())
        ++finishedWorkers_;
    if (finishedWorkers_ < workers_.size())
        return;
    // The workers only handed their stations over; the pass lasts until the last echo is over,
    // unless it was aborted, when the echoes still out are simply dropped.
    if (echoes_ && !aborted_ && !echoes_->idle())
        return;

    passPoll_.stop();
    writeFinishedRows();
    grid_.markFavourites(pass_->lastIndex,
                         [this](const QByteArray& key) { return favourites_.contains(key); });
    grid_.setSortLocked(false);
    grid_.sortByCurrentColumn();
    setGauge(0, gaugeMaximum_);
    endPass();
}

void StationDirectory::writeFinishedRows() {
    const int before = rowsDone_;
    auto write = [this](std::vector<std::pair<int, StationRow>> rows) {
        for (auto& [gridRow, row] : rows) {
            grid_.setRow(gridRow, std::move(row));
            ++rowsDone_;
        }
    };
    for (auto& worker : workers_)
        write(worker->takeRows());
    if (pass_)
        write(pass_->echoedRows.takeAll());
    if (rowsDone_ != before)
        emit rowsWritten();
}

void StationDirectory::endPass() {
    emit statusMessage(Querying, false);
    releaseWorkers();
    pass_.reset();
    list_.reset();
    const bool aborted = std::exchange(aborted_, false);
    busy_ = false;
    emit finished(aborted);
    if (std::exchange(restartPending_, false))
        refresh(restartGenre_, restartFavouritesOnly_);
}

void StationDirectory::releaseWorkers() {
    for (auto& worker : workers_)
        worker->shutdown();
    workers_.clear();
    // After the workers, which hand their stations to it; whatever is still out is dropped.
    echoes_.reset();
}

QString StationDirectory::playlistPath(const PlayerConfig& config) const {
#ifdef Q_OS_WIN
    return joinPlayerPath(QFile::decodeName(config.playerFolder),
                          QString::fromLatin1(PlaylistFileName));
#else
    // Program folders are not writable here; the playlist lives with the user's data.
    (void)config;
    return QDir(dataFolder_).filePath(QString::fromLatin1(PlaylistFileName));
#endif
}

void StationDirectory::launch(const QByteArray& key, const PlayerConfig& config) {
    // The key becomes a line of the playlist; anything but a station key could add lines.
    if (!isAddressText(key)) {
        qWarning().noquote() << "Not a station address:" << displayText(key);
        return;
    }
    const QString path = playlistPath(config);
#ifndef Q_OS_WIN
    QDir().mkpath(dataFolder_);
#endif
    QByteArray content = "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://";
    content.append(key).append("\r\n");
    if (const auto error = writeWholeFile(path, content)) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Cannot write %1: %2").arg(path, *error));
        return;
    }
    launchArgument_ = path;
    // The player gets its own directory as working directory; ours stays where it is.
    const QString directory = QFile::decodeName(config.playerFolder);
    const QString program = joinPlayerPath(directory, QFile::decodeName(config.playerProgram));
    const auto error = runProgram(program, playerArguments(program, launchArgument_), directory);
    if (!error)
        return;
    // A listener without the configured player may still have one the desktop opens
    // playlists with; only when that fails too is there something to explain.
    if (systemServices().openFile(launchArgument_))
        return;
    userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                playerMissingText(program, *error));
}

} // namespace tunemark
