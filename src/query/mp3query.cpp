/*
 * Drives a refresh with a set of worker threads and passes a chosen station on to the player. A
 * refresh builds and spawns its workers first, runs the pass with them and then releases them; the
 * list's two addresses, its parsing and its clearing are supplied here as overrides. Playing a
 * station checks the address, writes the playlist, and only then goes on to the base class with
 * launchArgument_ already set.
 */
#include "query/mp3query.h"

#include "model/netutils.h"
#include "model/settingsstore.h"
#include "platform/seams.h"
#include "platform/wholefile.h"
#include "query/mp3querythread.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <stdexcept>

namespace tunemark {

StationDirectory::StationDirectory(QueryHost& host, QString dataFolder)
    : ListDownloadBase(host, std::move(dataFolder)),
      echoFactory_([] { return std::make_unique<EchoRequester>(); }) {}

StationDirectory::~StationDirectory() = default;

void StationDirectory::refresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly) {
    // A handler that runs inside a pass's wait must not start a second pass.
    if (!idle())
        return;
    // From here on, each way out has to reach endRefresh, the failed start included.
    beginRefresh(grid, gauge, favouritesOnly);
    std::vector<std::unique_ptr<PingWorkerBase>> workers;
    try {
        for (int i = 0; i < WorkerCount; ++i) {
            // Each worker gets a service of its own, made on the calling thread. If the third call
            // throws or gives null, two spawned workers are already in the vector, and the catch
            // block releases them before the refresh ends.
            std::unique_ptr<EchoService> echo = echoFactory_();
            if (!echo)
                throw std::runtime_error("No echo facility");
            if (i == 0)
                qInfo().noquote() << "Station round trips measured by" << echo->methodName();
            auto worker = std::make_unique<PingWorker>(std::move(echo));
            worker->spawn();
            workers.push_back(std::move(worker));
        }
    } catch (const std::exception& e) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QString::fromLocal8Bit(e.what()));
        releaseWorkers(workers);
        endRefresh();
        return;
    }
    runPass(workers);
    releaseWorkers(workers);
    endRefresh();
}

void StationDirectory::getServerList(StationList& list) {
    // Read once, so both servers are asked for the same genre.
    const int genre = host_.currentGenre();
    setAddress(genreListAddress(serverSetting("listserver1"), genre));
    setFallbackAddress(genreListAddress(serverSetting("listserver2"), genre));
    ListDownloadBase::getServerList(list);
}

void StationDirectory::parseList(StationList& list, const QByteArray& document) {
    // The qualified name reaches the free function, which this member would otherwise hide. The
    // totals are taken whatever the status, so they are replaced even when the list is cleared
    // below.
    const ListParseResult result = tunemark::parseList(document, list, &host_);
    listenerTotal_ = result.listenerTotal;
    stationCount_ = result.stationCount;
    // A list without fields cannot be used at all; the pass goes on as after a failed download.
    if (result.status == ListParseStatus::ZeroFieldCount)
        list.clear();
}

void StationDirectory::freeListObjects(StationList& list) {
    list.clear();
}

QString StationDirectory::playlistPath(const PlayerConfig& config) const {
#ifdef Q_OS_WIN
    return joinPlayerPath(QFile::decodeName(config.playerFolder),
                          QString::fromLatin1(PlaylistFileName));
#else
    // Program folders are not writable here; the playlist lives with the user's data.
    (void)config;
    return QDir(dataFolder()).filePath(QString::fromLatin1(PlaylistFileName));
#endif
}

// A rejected address or a failed write returns early: launchArgument_ keeps its earlier value and
// the base class is not called.
void StationDirectory::launch(const QByteArray& address, const PlayerConfig& config) {
    // The address becomes a line of the playlist; anything but a station key could add lines.
    if (!isAddressText(address)) {
        qWarning().noquote() << "Not a station address:" << displayText(address);
        return;
    }
    const QString path = playlistPath(config);
#ifndef Q_OS_WIN
    // Creates missing parent folders too, and succeeds when the folder is already there.
    QDir().mkpath(dataFolder());
#endif
    QByteArray content = "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://";
    content.append(address).append("\r\n");
    if (const auto error = writeWholeFile(path, content)) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Cannot write %1: %2").arg(path, *error));
        return;
    }
    launchArgument_ = path;
    StationDirectoryBase::launch(address, config);
}

} // namespace tunemark
