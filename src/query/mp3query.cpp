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

TMp3Query::TMp3Query(QueryHost& host, QString dataFolder)
    : TCustomHTTPQuery(host, std::move(dataFolder)),
      echoFactory_([] { return std::make_unique<EchoRequester>(); }) {}

TMp3Query::~TMp3Query() = default;

void TMp3Query::Refresh(StationGridModel& grid, ProgressGauge& gauge, bool favouritesOnly) {
    // A handler that runs inside a pass's wait must not start a second pass.
    if (!Idle())
        return;
    BeginRefresh(grid, gauge, favouritesOnly);
    std::vector<std::unique_ptr<TCustomGameQueryThread>> workers;
    try {
        for (int i = 0; i < WorkerCount; ++i) {
            std::unique_ptr<EchoService> echo = echoFactory_();
            if (!echo)
                throw std::runtime_error("No echo facility");
            if (i == 0)
                qInfo().noquote() << "Station round trips measured by" << echo->MethodName();
            auto worker = std::make_unique<TMp3QueryThread>(std::move(echo));
            worker->Spawn();
            workers.push_back(std::move(worker));
        }
    } catch (const std::exception& e) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QString::fromLocal8Bit(e.what()));
        ReleaseWorkers(workers);
        EndRefresh();
        return;
    }
    RunPass(workers);
    ReleaseWorkers(workers);
    EndRefresh();
}

void TMp3Query::GetServerList(StationList& list) {
    const int genre = host_.CurrentGenre();
    SetAddress(GenreListAddress(ServerSetting("listserver1"), genre));
    SetFallbackAddress(GenreListAddress(ServerSetting("listserver2"), genre));
    TCustomHTTPQuery::GetServerList(list);
}

void TMp3Query::ParseList(StationList& list, const QByteArray& document) {
    const ListParseResult result = tunemark::ParseList(document, list, &host_);
    listenerTotal_ = result.listenerTotal;
    stationCount_ = result.stationCount;
    // A list without fields cannot be used at all; the pass goes on as after a failed download.
    if (result.status == ListParseStatus::ZeroFieldCount)
        list.clear();
}

void TMp3Query::FreeListObjects(StationList& list) {
    list.clear();
}

QString TMp3Query::PlaylistPath(const TConfig& config) const {
#ifdef Q_OS_WIN
    return JoinPlayerPath(QFile::decodeName(config.GameDir), QString::fromLatin1(PlaylistFileName));
#else
    // Program folders are not writable here; the playlist lives with the user's data.
    (void)config;
    return QDir(DataFolder()).filePath(QString::fromLatin1(PlaylistFileName));
#endif
}

void TMp3Query::Launch(const QByteArray& address, const TConfig& config) {
    // The address becomes a line of the playlist; anything but a station key could add lines.
    if (!IsAddressText(address)) {
        qWarning().noquote() << "Not a station address:" << DisplayText(address);
        return;
    }
    const QString path = PlaylistPath(config);
#ifndef Q_OS_WIN
    QDir().mkpath(DataFolder());
#endif
    QByteArray content = "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://";
    content.append(address).append("\r\n");
    if (const auto error = WriteWholeFile(path, content)) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    QStringLiteral("Cannot write %1: %2").arg(path, *error));
        return;
    }
    launchArgument_ = path;
    TCustomGameQuery::Launch(address, config);
}

} // namespace tunemark
