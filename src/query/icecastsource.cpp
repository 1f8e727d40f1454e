/*
 * Serves station lists by genre from one downloaded directory held in memory. A fetch either
 * queues an answer from the stations kept or starts a download, whose result passes through
 * arrived and take; both ways end in finish, which filters the stations into the caller's list and
 * emits fetched. The list pointer is set only while a fetch is open, so clearing it silences an
 * answer still to come.
 */
#include "query/icecastsource.h"

#include "model/netutils.h"
#include "model/station.h"
#include "query/directoryparse.h"
#include "query/listdownload.h"
#include "query/listformat.h"
#include "query/listsource.h"

#include <utility>

namespace tunemark {

IcecastSource::IcecastSource(ListDownload& download, QObject* parent)
    : StationSource(parent), download_(download) {
    connect(&download_, &ListDownload::finished, this, &IcecastSource::arrived);
}

IcecastSource::~IcecastSource() = default;

void IcecastSource::fetch(int genreTag, StationList& list) {
    list_ = &list;
    genre_ = genreTag;
    const int fetch = ++fetchNumber_;
    const QString address = icecastDirectoryAddress();
    if (stations_ && address_ == address && !age_.hasExpired(KeepMs)) {
        // Every genre is a filter of the directory already here; the answer comes from the
        // event loop, as after a download.
        QMetaObject::invokeMethod(
            this,
            [this, fetch] {
                // After an abort and a new fetch list_ is set again, so the number decides: a call
                // queued as fetch 1 finds fetchNumber_ at 2 and does nothing.
                if (list_ && fetch == fetchNumber_)
                    finish({});
            },
            Qt::QueuedConnection);
        return;
    }
    address_ = address;
    download_.start(address, {});
}

void IcecastSource::abort() {
    // Cleared first, because the download can emit finished from within its abort, and arrived
    // must then find no fetch open.
    if (std::exchange(list_, nullptr))
        download_.abort();
}

void IcecastSource::arrived(const QByteArray& document, const QString&, const ListError& error) {
    if (!list_)
        return;
    FetchResult result;
    result.error = error;
    // A failed download shows no stations, never those of an earlier one.
    if (document.isEmpty() || !take(document, result))
        stations_.reset();
    finish(std::move(result));
}

bool IcecastSource::take(const QByteArray& document, FetchResult& result) {
    auto parsed = std::make_unique<StationList>();
    const DirectoryParseResult parse = parseYpDirectory(document, *parsed);
    if (!parse.usable) {
        result.error = ListError::make(ListError::Kind::NotIcecastDirectory,
                                       QStringLiteral("Not an Icecast directory: ") +
                                           shortDisplayText(document.trimmed()));
        return false;
    }
    // genres_ runs parallel to the stations, one mask per index, and is filled before the move
    // below empties parsed.
    genres_.assign(parsed->size(), 0);
    for (std::size_t i = 0; i < parsed->size(); ++i)
        genres_[i] = genresOfText((*parsed)[i].genre());
    stations_ = std::move(parsed);
    age_.start();
    if (parse.stationsCut)
        result.notice = QStringLiteral("List cut at %1 stations").arg(MaxListStations);
    return true;
}

void IcecastSource::finish(FetchResult result) {
    // Needs an open fetch, which both callers check. Clearing list_ before fetched is emitted lets
    // a slot start the next fetch.
    StationList& list = *std::exchange(list_, nullptr);
    if (stations_) {
        // Tag 3 gives mask 4 and keeps the stations with that bit; tag 1 gives 0, which lets every
        // station through.
        const GenreMask wanted = genreBit(genre_);
        for (std::size_t i = 0; i < stations_->size(); ++i) {
            if (wanted != 0 && (genres_[i] & wanted) == 0)
                continue;
            list.append((*stations_)[i]);
        }
    }
    // Listeners add up only when every station counts them.
    std::int64_t listeners = 0;
    // Counts of 5, unknown and 7 give -1, and the loop stops at the unknown one; an empty list
    // gives 0.
    for (std::size_t i = 0; i < list.size() && listeners >= 0; ++i) {
        const ListedStation& station = list[i];
        listeners = station.listenersKnown ? listeners + station.listeners : -1;
    }
    result.totals = ListTotals{listeners, static_cast<std::int32_t>(list.size())};
    emit fetched(result);
}

} // namespace tunemark
