#include "query/stationdirectory.h"

#include "model/favouritelist.h"
#include "model/netutils.h"
#include "model/settings.h"
#include "model/stationgridmodel.h"
#include "platform/echoscheduler.h"
#include "platform/echotransport.h"
#include "platform/namelookup.h"
#include "platform/verboselog.h"
#include "query/directoryparse.h"
#include "query/listdownload.h"
#include "query/listformat.h"
#include "query/playcounter.h"
#include "query/stationqueries.h"

#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>

namespace tunemark {
namespace {

const QString Querying = QStringLiteral("Querying Servers");

} // namespace

StationDirectory::StationDirectory(StationGridModel& grid, const FavouriteList& favourites,
                                   QObject* parent)
    : QObject(parent), grid_(grid), favourites_(favourites),
      download_(std::make_unique<ListDownload>(access_)),
      playCounter_(std::make_unique<PlayCounter>(access_)) {
    access_.setUserAgent(directoryUserAgent());
    rowBatch_.setSingleShot(true);
    rowBatch_.setInterval(RowBatchMs);
    connect(&rowBatch_, &QTimer::timeout, this, &StationDirectory::writeRows);
    connect(download_.get(), &ListDownload::statusMessage, this, &StationDirectory::statusMessage);
    connect(download_.get(), &ListDownload::progressChanged, this, &StationDirectory::setGauge);
    connect(download_.get(), &ListDownload::finished, this, &StationDirectory::listArrived);
}

StationDirectory::~StationDirectory() {
    // Nothing of a pass that ends here may reach a window that is going away: no signals.
    download_->disconnect(this);
    download_.reset();
    queries_.reset();
    echoes_.reset();
    list_.reset();
    // The grid outlives the directory and may still be shown.
    grid_.setSortLocked(false);
}

void StationDirectory::setProxy(const HttpProxy& proxy) {
    proxyInUse_ = proxy.inUse();
    access_.setProxy(proxy);
}

void StationDirectory::setDocumentLimit(qint64 bytes) {
    download_->setDocumentLimit(bytes);
}

int StationDirectory::echoesSent() const {
    return queries_ ? queries_->echoes().sentEchoes() : echoesSent_;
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
    // The echo facility is there before the download, so a machine without one learns it before
    // waiting for a list it cannot use.
    std::unique_ptr<EchoTransport> transport = echoNetwork().openTransport();
    if (!transport) {
        emit finished(false, ListError::make(ListError::Kind::NoEchoFacility,
                                             QStringLiteral("No echo facility")));
        return;
    }
    echoes_ = std::make_unique<EchoScheduler>(std::move(transport));
    qCInfo(verboseLog).noquote() << "Station round trips measured by" << echoes_->methodName();
    busy_ = true;
    aborted_ = false;
    favouritesOnly_ = favouritesOnly;
    rowsWritten_ = 0;
    echoesSent_ = 0;
    if (!cutNotice_.isEmpty())
        emit statusMessage(std::exchange(cutNotice_, {}), false);
    grid_.resetGrid();
    emit statusMessage(Querying, true);
    emit started();
    // A handler of started() may have stopped the pass already.
    if (!aborted_)
        startFetch(genreTag);
}

void StationDirectory::startFetch(int genreTag) {
    passSource_ = readListSource();
    passGenre_ = genreTag;
    const int pass = ++passNumber_;
    list_ = std::make_unique<StationList>();
    passStationIds_.clear();
    switch (passSource_) {
    case ListSource::ListServers:
        download_->start(genreListAddress(readSetting(setting::ListServer1), genreTag),
                         genreListAddress(readSetting(setting::ListServer2), genreTag));
        return;
    case ListSource::IcecastDirectory: {
        const QString address = icecastDirectoryAddress();
        if (icecastStations_ && icecastAddress_ == address &&
            !icecastAge_.hasExpired(DirectoryKeepMs)) {
            // Every genre is a filter of the list already here; the pass goes on from the
            // event loop, as after a download.
            QMetaObject::invokeMethod(
                this,
                [this, pass] {
                    if (!busy_ || aborted_ || queries_ || pass != passNumber_)
                        return;
                    filterIcecastStations();
                    startQueries();
                },
                Qt::QueuedConnection);
            return;
        }
        icecastAddress_ = address;
        download_->start(address, {});
        return;
    }
    case ListSource::RadioBrowser: {
        pendingTags_ = radioBrowserTags(genreTag);
        if (pendingTags_.isEmpty())
            pendingTags_.append(QString()); // "All": the most clicked of every tag
        const QString chosen = radioBrowserBase(readSetting(setting::RadioBrowserServer));
        if (!chosen.isEmpty()) {
            startRadioBrowser({chosen});
        } else if (!radioBrowserServers_.isEmpty()) {
            startRadioBrowser(radioBrowserServers_);
        } else {
            // The servers are whatever the pool name stands for today.
            nameLookup().serverNames(
                QString::fromLatin1(RadioBrowserPool), this,
                [this, pass](const QStringList& names) {
                    if (!busy_ || aborted_ || queries_ || pass != passNumber_)
                        return;
                    for (const QString& name : names)
                        radioBrowserServers_.append(radioBrowserBase(name.toUtf8()));
                    if (radioBrowserServers_.isEmpty()) {
                        passError_ = ListError::make(
                            ListError::Kind::NoRadioBrowserServer,
                            QStringLiteral("No Radio Browser server found (%1 does not resolve). "
                                           "Set a server in Configure.")
                                .arg(QString::fromLatin1(RadioBrowserPool)));
                        windUpSoon();
                        return;
                    }
                    startRadioBrowser(radioBrowserServers_);
                });
        }
        return;
    }
    }
}

void StationDirectory::startRadioBrowser(const QStringList& servers) {
    // A server picked at random spreads the listeners over them, as the API asks; another is
    // tried when it gives nothing.
    const auto count = static_cast<quint32>(servers.size());
    const quint32 first = count > 1 ? QRandomGenerator::global()->bounded(count) : 0;
    radioBrowserBase_ = servers[qsizetype(first)];
    radioBrowserFallback_ = count > 1 ? servers[qsizetype((first + 1) % count)] : QString();
    fetchNextTag();
}

void StationDirectory::fetchNextTag() {
    if (pendingTags_.isEmpty())
        return;
    const QString tag = pendingTags_.takeFirst();
    download_->start(radioBrowserSearchAddress(radioBrowserBase_, tag),
                     radioBrowserFallback_.isEmpty()
                         ? QString()
                         : radioBrowserSearchAddress(radioBrowserFallback_, tag));
}

void StationDirectory::countPlay(const QByteArray& sourceId) {
    if (sourceId.isEmpty() || radioBrowserBase_.isEmpty())
        return;
    playCounter_->count(radioBrowserClickAddress(radioBrowserBase_, sourceId));
}

namespace {

ListError unusable(ListError::Kind kind, const QString& what, const QByteArray& document) {
    return ListError::make(kind,
                           QStringLiteral("Not %1: ").arg(what) + shortDisplayText(document.trimmed()));
}

} // namespace

bool StationDirectory::takeRadioBrowserList(const QByteArray& document) {
    StationList parsed;
    const DirectoryParseResult result = parseRadioBrowserStations(document, parsed);
    if (!result.usable) {
        passError_ = unusable(ListError::Kind::NotRadioBrowserList,
                              QStringLiteral("a Radio Browser station list"), document);
        return false;
    }
    // A station listed under two of the genre's tags is shown once.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const ListedStation& station = parsed[i];
        if (list_->size() >= std::size_t(MaxListStations))
            break;
        if (const QByteArray id = station.sourceId(); !id.isEmpty()) {
            if (passStationIds_.contains(id))
                continue;
            passStationIds_.insert(id);
        }
        list_->append(station);
    }
    return true;
}

bool StationDirectory::takeIcecastDirectory(const QByteArray& document) {
    auto parsed = std::make_unique<StationList>();
    const DirectoryParseResult result = parseYpDirectory(document, *parsed);
    if (!result.usable) {
        passError_ = unusable(ListError::Kind::NotIcecastDirectory,
                              QStringLiteral("an Icecast directory"), document);
        icecastStations_.reset();
        return false;
    }
    icecastGenres_.assign(parsed->size(), 0);
    for (std::size_t i = 0; i < parsed->size(); ++i)
        icecastGenres_[i] = genresOfText((*parsed)[i].genre());
    icecastStations_ = std::move(parsed);
    icecastAge_.start();
    if (result.stationsCut) {
        cutNotice_ = QStringLiteral("List cut at %1 stations").arg(MaxListStations);
        emit statusMessage(cutNotice_, true);
    }
    return true;
}

void StationDirectory::filterIcecastStations() {
    list_ = std::make_unique<StationList>();
    if (!icecastStations_)
        return;
    const GenreMask wanted = genreBit(passGenre_);
    for (std::size_t i = 0; i < icecastStations_->size(); ++i) {
        if (wanted != 0 && (icecastGenres_[i] & wanted) == 0)
            continue;
        list_->append((*icecastStations_)[i]);
    }
    // Listeners add up only when every station counts them.
    qint64 listeners = 0;
    for (std::size_t i = 0; i < list_->size() && listeners >= 0; ++i) {
        const ListedStation& station = (*list_)[i];
        listeners = station.listenersKnown ? listeners + station.listeners : -1;
    }
    listenerTotal_ = listeners;
    stationCount_ = static_cast<int>(list_->size());
    emit totalsChanged(listenerTotal_, stationCount_);
}

void StationDirectory::abort() {
    restartPending_ = false;
    stop();
}

void StationDirectory::restart(int genreTag, bool favouritesOnly) {
    if (!busy_) {
        refresh(genreTag, favouritesOnly);
        return;
    }
    restartPending_ = true;
    restartGenre_ = genreTag;
    restartFavouritesOnly_ = favouritesOnly;
    stop();
}

void StationDirectory::stop() {
    if (!busy_)
        return;
    aborted_ = true;
    // Ends the download at once; the station queries end with the pass.
    download_->abort();
    windUpSoon();
}

void StationDirectory::listArrived(const QByteArray& document, const QString&,
                                   const ListError& error) {
    if (error)
        passError_ = error;
    if (!busy_ || aborted_) {
        windUpSoon();
        return;
    }
    if (passSource_ == ListSource::RadioBrowser) {
        // A tag that got no list from either server was reported once; the genre's other tags
        // would only fail the same way, each with its own message.
        if (document.isEmpty() || !takeRadioBrowserList(document))
            pendingTags_.clear();
        if (!pendingTags_.isEmpty()) {
            fetchNextTag();
            return;
        }
        listenerTotal_ = -1; // Radio Browser counts no listeners
        stationCount_ = static_cast<int>(list_->size());
        emit totalsChanged(listenerTotal_, stationCount_);
        startQueries();
        return;
    }
    if (passSource_ == ListSource::IcecastDirectory) {
        // A failed download shows no stations, never those of an earlier one.
        if (document.isEmpty())
            icecastStations_.reset();
        else
            takeIcecastDirectory(document);
        filterIcecastStations();
        startQueries();
        return;
    }
    list_ = std::make_unique<StationList>();
    if (!document.isEmpty()) {
        const ListParseResult result = parseList(document, *list_);
        if (result.error)
            passError_ = result.error;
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
    startQueries();
}

void StationDirectory::startQueries() {
    // Rows are written by position until the pass is over; a sort in between would send them
    // to the wrong stations.
    grid_.setSortLocked(true);
    std::vector<StationRow> placeholders;
    placeholders.reserve(list_->size());
    for (std::size_t i = 0; i < list_->size(); ++i)
        placeholders.push_back(placeholderRow((*list_)[i].keyView(), &(*list_)[i]));
    grid_.setRows(std::move(placeholders));
    setGauge(0, static_cast<int>(list_->size()));

    queries_ = std::make_unique<StationQueries>(*list_, std::move(echoes_), proxyInUse_);
    connect(queries_.get(), &StationQueries::stationDone, this, &StationDirectory::stationDone);
    connect(queries_.get(), &StationQueries::finished, this, &StationDirectory::windUpSoon);
    queries_->start();
}

void StationDirectory::stationDone(int row, const StationRow& stationRow) {
    // An abort came while the station's echoes were out: its row stays unwritten.
    if (aborted_)
        return;
    finishedRows_.emplace_back(row, stationRow);
    if (finishedRows_.size() == 1) {
        batchAge_.start();
        rowBatch_.start();
    } else if (batchAge_.hasExpired(RowBatchMs)) {
        // While replies keep the event loop busy, Qt runs timers only once it is idle; the
        // batch is written here instead of waiting behind them.
        rowBatch_.stop();
        writeRows();
    }
}

void StationDirectory::writeRows() {
    if (finishedRows_.empty())
        return;
    const std::vector<std::pair<int, StationRow>> rows = std::exchange(finishedRows_, {});
    for (const auto& [row, stationRow] : rows)
        grid_.setRow(row, stationRow);
    rowsWritten_ += static_cast<int>(rows.size());
    emit rowsWritten();
    if (!aborted_)
        setGauge(rowsWritten_, gaugeMaximum_);
}

void StationDirectory::windUpSoon() {
    if (!busy_ || std::exchange(windUpQueued_, true))
        return;
    QMetaObject::invokeMethod(this, &StationDirectory::windUp, Qt::QueuedConnection);
}

void StationDirectory::windUp() {
    windUpQueued_ = false;
    if (!busy_)
        return;
    if (queries_) {
        // Stopped or not, a pass that reached its stations writes the rows measured so far,
        // ticks the favourites and sorts; echoes still out are dropped.
        rowBatch_.stop();
        writeRows();
        echoesSent_ = queries_->echoes().sentEchoes();
        queries_.reset();
        grid_.markFavourites(static_cast<int>(list_->size()),
                             [this](QByteArrayView key) { return favourites_.contains(key); });
        grid_.setSortLocked(false);
        grid_.sortByCurrentColumn();
        setGauge(0, gaugeMaximum_);
    }
    endPass();
}

void StationDirectory::endPass() {
    rowBatch_.stop();
    finishedRows_.clear();
    queries_.reset();
    echoes_.reset();
    list_.reset();
    grid_.setSortLocked(false);
    emit statusMessage(Querying, false);
    const bool aborted = std::exchange(aborted_, false);
    busy_ = false;
    emit finished(aborted, std::exchange(passError_, {}));
    if (std::exchange(restartPending_, false))
        refresh(restartGenre_, restartFavouritesOnly_);
}

} // namespace tunemark
