#include "query/stationdirectory.h"

#include "model/favouritelist.h"
#include "model/stationgridmodel.h"
#include "platform/echoscheduler.h"
#include "platform/echotransport.h"
#include "platform/verboselog.h"
#include "query/listdownload.h"
#include "query/stationqueries.h"
#include "query/stationsource.h"

#include <QDebug>

#include <algorithm>

namespace tunemark {
namespace {

const QString Querying = QStringLiteral("Querying Servers");

} // namespace

StationDirectory::StationDirectory(StationGridModel& grid, const FavouriteList& favourites,
                                   QObject* parent)
    : StationDirectory(grid, favourites, ListCopies(), parent) {}

StationDirectory::StationDirectory(StationGridModel& grid, const FavouriteList& favourites,
                                   ListCopies copies, QObject* parent)
    : QObject(parent), grid_(grid), favourites_(favourites),
      download_(std::make_unique<ListDownload>(access_)), copies_(std::move(copies)) {
    access_.setUserAgent(directoryUserAgent());
    rowBatch_.setSingleShot(true);
    rowBatch_.setInterval(RowBatchMs);
    connect(&rowBatch_, &QTimer::timeout, this, &StationDirectory::writeRows);
    connect(download_.get(), &ListDownload::statusMessage, this, &StationDirectory::statusMessage);
    connect(download_.get(), &ListDownload::progressChanged, this, &StationDirectory::setGauge);
}

StationDirectory::~StationDirectory() {
    // Nothing of a pass that ends here may reach a window that is going away: no signals.
    download_->disconnect(this);
    for (auto& [kind, source] : sources_)
        source->disconnect(this);
    sources_.clear();
    for (auto& [kind, source] : copySources_)
        source->disconnect(this);
    copySources_.clear();
    copy_.reset();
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

void StationDirectory::refresh(int genreTag) {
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
    passError_ = {};
    rowsWritten_ = 0;
    echoesSent_ = 0;
    if (!cutNotice_.isEmpty())
        emit statusMessage(std::exchange(cutNotice_, {}), false);
    grid_.resetGrid();
    emit statusMessage(Querying, true);
    emit started();
    // A handler of started() may have stopped the pass already.
    if (aborted_)
        return;
    passSource_ = readListSource();
    passGenre_ = genreTag;
    keepList_ = false;
    failedBeforeCopy_.reset();
    list_ = std::make_unique<StationList>();
    // The copy is read first, so the grid shows it at once while the fresh list loads.
    copy_ = std::make_unique<StationList>();
    copyPending_ = true;
    copyResult_ = {};
    copySourceFor(passSource_).fetch(genreTag, *copy_);
    sourceFor(passSource_).fetch(genreTag, *list_);
}

StationSource& StationDirectory::sourceFor(ListSource source) {
    std::unique_ptr<StationSource>& made = sources_[source];
    if (!made) {
        made = makeStationSource(source, *download_);
        connect(made.get(), &StationSource::fetched, this, &StationDirectory::listFetched);
        connect(made.get(), &StationSource::voted, this, &StationDirectory::voted);
    }
    return *made;
}

StationSource& StationDirectory::copySourceFor(ListSource source) {
    std::unique_ptr<StationSource>& made = copySources_[source];
    if (!made) {
        made = makeCopySource(source, copies_);
        connect(made.get(), &StationSource::fetched, this, &StationDirectory::copyFetched);
    }
    return *made;
}

void StationDirectory::countPlay(const QByteArray& sourceId) {
    // The grid shows the stations of the last pass, from its source.
    if (const auto it = sources_.find(passSource_); it != sources_.end())
        it->second->countPlay(sourceId);
}

bool StationDirectory::takesVotes() const {
    const auto it = sources_.find(passSource_);
    return it != sources_.end() && it->second->takesVotes();
}

void StationDirectory::vote(const QByteArray& sourceId) {
    // The grid's stations came from the last pass's source, which was made for it.
    sourceFor(passSource_).vote(sourceId);
}

void StationDirectory::abort() {
    restartPending_ = false;
    stop();
}

void StationDirectory::restart(int genreTag) {
    if (!busy_) {
        refresh(genreTag);
        return;
    }
    restartPending_ = true;
    restartGenre_ = genreTag;
    stop();
}

void StationDirectory::stop() {
    if (!busy_)
        return;
    aborted_ = true;
    // Ends the fetch at once; the station queries end with the pass.
    if (const auto it = sources_.find(passSource_); it != sources_.end())
        it->second->abort();
    if (const auto it = copySources_.find(passSource_); it != copySources_.end())
        it->second->abort();
    copyPending_ = false;
    windUpSoon();
}

void StationDirectory::copyFetched(const FetchResult& result) {
    if (!busy_ || aborted_ || !copyPending_)
        return;
    copyPending_ = false;
    if (!result.totals) {
        copy_.reset();
    } else {
        copyResult_ = result;
        if (!failedBeforeCopy_) {
            // Shown as its list gave it, unmeasured; the fresh list's rows replace these.
            std::vector<StationRow> rows;
            rows.reserve(copy_->size());
            for (std::size_t i = 0; i < copy_->size(); ++i) {
                rows.push_back(publishedRow((*copy_)[i], NoPing));
                rows.back().namePicture = PicNotQueried;
            }
            grid_.setRows(std::move(rows));
            grid_.markFavourites(static_cast<int>(copy_->size()), [this](QByteArrayView key) {
                return favourites_.contains(key);
            });
            grid_.sortByCurrentColumn();
            emit totalsChanged(result.totals->listeners, result.totals->stations);
        }
    }
    if (failedBeforeCopy_) {
        const FetchResult failed = *std::exchange(failedBeforeCopy_, std::nullopt);
        if (copy_)
            goOnWithCopy(failed.error);
        else
            goOnWithList(failed);
    }
}

void StationDirectory::goOnWithCopy(const ListError& error) {
    list_ = std::move(copy_);
    // The person sees why the list is old in the status line; a message box over the stations
    // they can still play would only be in the way.
    passError_ = {};
    QString notice = copyResult_.notice;
    if (error) {
        // A failed download's words after its "GET Failed !" line say which servers failed and
        // what to try; other errors are a sentence or two.
        const QString text = error.text.contains(QStringLiteral("\r\n\r\n"))
                                 ? error.text.section(QStringLiteral("\r\n\r\n"), 1)
                                 : error.text;
        if (const QString words = text.simplified(); !words.isEmpty())
            notice += QStringLiteral(". ") + words;
    }
    cutNotice_ = notice;
    emit statusMessage(cutNotice_, true);
    listenerTotal_ = copyResult_.totals->listeners;
    stationCount_ = copyResult_.totals->stations;
    emit totalsChanged(listenerTotal_, stationCount_);
    startQueries();
}

void StationDirectory::listFetched(const FetchResult& result) {
    if (!busy_ || aborted_)
        return;
    if (result.error && list_->size() == 0) {
        // Nothing fresh: the copy, when there is one, stands in for the list.
        if (copyPending_) {
            failedBeforeCopy_ = result;
            return;
        }
        if (copy_) {
            goOnWithCopy(result.error);
            return;
        }
    }
    // The fresh list replaces the copy; a source that answered faster than the copy was read
    // leaves it unread.
    if (std::exchange(copyPending_, false)) {
        if (const auto it = copySources_.find(passSource_); it != copySources_.end())
            it->second->abort();
    }
    copy_.reset();
    goOnWithList(result);
}

void StationDirectory::goOnWithList(const FetchResult& result) {
    keepList_ = !result.error;
    passError_ = result.error;
    if (result.totals) {
        listenerTotal_ = result.totals->listeners;
        stationCount_ = result.totals->stations;
        emit totalsChanged(listenerTotal_, stationCount_);
    }
    if (!result.notice.isEmpty()) {
        cutNotice_ = result.notice;
        emit statusMessage(cutNotice_, true);
    }
    startQueries();
}

void StationDirectory::startQueries() {
    // Rows are written by position until the pass is over; a sort in between would send them
    // to the wrong stations. The list lives only until the pass ends.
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
    const int written = static_cast<int>(finishedRows_.size());
    grid_.setRowBatch(std::exchange(finishedRows_, {}));
    rowsWritten_ += written;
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
        keepCopy();
        grid_.markFavourites(static_cast<int>(list_->size()),
                             [this](QByteArrayView key) { return favourites_.contains(key); });
        grid_.setSortLocked(false);
        grid_.sortByCurrentColumn();
        setGauge(0, gaugeMaximum_);
    }
    endPass();
}

void StationDirectory::keepCopy() {
    // Once the pass is over, so that nothing holds up the echoes it times; the file is written
    // on the copies' worker.
    if (std::exchange(keepList_, false) && list_)
        copies_.keepLater(listCopyName(passSource_, passGenre_), copies_.document(*list_));
}

void StationDirectory::endPass() {
    rowBatch_.stop();
    copy_.reset();
    copyPending_ = false;
    failedBeforeCopy_.reset();
    keepList_ = false;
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
        refresh(restartGenre_);
}

} // namespace tunemark
