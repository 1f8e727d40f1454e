#include "query/radiobrowsersource.h"

#include "model/netutils.h"
#include "model/settings.h"
#include "model/station.h"
#include "platform/namelookup.h"
#include "query/directoryparse.h"
#include "query/listdownload.h"
#include "query/listformat.h"
#include "query/listsource.h"
#include "query/playcounter.h"
#include "query/stationvoter.h"

#include <QRandomGenerator>

#include <utility>

namespace tunemark {

RadioBrowserSource::RadioBrowserSource(ListDownload& download, QObject* parent)
    : StationSource(parent), download_(download),
      counter_(new PlayCounter(download.access(), this)),
      voter_(new StationVoter(download.access(), this)) {
    connect(&download_, &ListDownload::finished, this, &RadioBrowserSource::arrived);
    connect(voter_, &StationVoter::voted, this, &StationSource::voted);
}

RadioBrowserSource::~RadioBrowserSource() = default;

void RadioBrowserSource::fetch(int genreTag, StationList& list) {
    list_ = &list;
    const int fetch = ++fetchNumber_;
    seenIds_.clear();
    error_ = {};
    pendingTags_ = radioBrowserTags(genreTag);
    // Every tag of the fetch asks for the same place, as the settings say when it begins.
    place_ = radioBrowserPlace();
    if (pendingTags_.isEmpty())
        pendingTags_.append(QString()); // "All": the most clicked of every tag
    const QString chosen = radioBrowserBase(readSetting(setting::RadioBrowserServer));
    if (!chosen.isEmpty()) {
        startWith({chosen});
        return;
    }
    if (!poolServers_.isEmpty()) {
        startWith(poolServers_);
        return;
    }
    // The servers are whatever the pool name stands for today.
    nameLookup().serverNames(
        QString::fromLatin1(RadioBrowserPool), this, [this, fetch](const QStringList& names) {
            if (!list_ || fetch != fetchNumber_)
                return;
            for (const QString& name : names)
                poolServers_.append(radioBrowserBase(name.toUtf8()));
            if (poolServers_.isEmpty()) {
                error_ = ListError::make(
                    ListError::Kind::NoRadioBrowserServer,
                    QStringLiteral("No Radio Browser server found (%1 does not resolve). "
                                   "Set a server in Configure.")
                        .arg(QString::fromLatin1(RadioBrowserPool)));
                finish(false);
                return;
            }
            startWith(poolServers_);
        });
}

void RadioBrowserSource::abort() {
    if (!std::exchange(list_, nullptr))
        return;
    pendingTags_.clear();
    download_.abort();
}

void RadioBrowserSource::countPlay(const QByteArray& sourceId) {
    if (sourceId.isEmpty() || base_.isEmpty())
        return;
    counter_->count(radioBrowserClickAddress(base_, sourceId));
}

void RadioBrowserSource::vote(const QByteArray& sourceId) {
    voter_->vote(base_, sourceId);
}

void RadioBrowserSource::startWith(const QStringList& servers) {
    // A server picked at random spreads the listeners over them, as the API asks; another is
    // tried when it gives nothing.
    const auto count = static_cast<quint32>(servers.size());
    const quint32 first = count > 1 ? QRandomGenerator::global()->bounded(count) : 0;
    base_ = servers[qsizetype(first)];
    fallback_ = count > 1 ? servers[qsizetype((first + 1) % count)] : QString();
    fetchNextTag();
}

void RadioBrowserSource::fetchNextTag() {
    const QString tag = pendingTags_.takeFirst();
    download_.start(radioBrowserSearchAddress(base_, tag, place_),
                    fallback_.isEmpty() ? QString()
                                        : radioBrowserSearchAddress(fallback_, tag, place_));
}

void RadioBrowserSource::arrived(const QByteArray& document, const QString&,
                                 const ListError& error) {
    if (!list_)
        return;
    // A tag that got no list from either server ends the fetch; the genre's other tags would
    // only fail the same way.
    if (error)
        error_ = error;
    if (document.isEmpty() || !take(document))
        pendingTags_.clear();
    if (!pendingTags_.isEmpty()) {
        fetchNextTag();
        return;
    }
    finish(true);
}

bool RadioBrowserSource::take(const QByteArray& document) {
    StationList parsed;
    const DirectoryParseResult result = parseRadioBrowserStations(document, parsed);
    if (!result.usable) {
        error_ = ListError::make(ListError::Kind::NotRadioBrowserList,
                                 QStringLiteral("Not a Radio Browser station list: ") +
                                     shortDisplayText(document.trimmed()));
        return false;
    }
    // A station listed under two of the genre's tags is shown once.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const ListedStation& station = parsed[i];
        if (list_->size() >= std::size_t(MaxListStations))
            break;
        if (const QByteArray id = station.sourceId(); !id.isEmpty()) {
            if (seenIds_.contains(id))
                continue;
            seenIds_.insert(id);
        }
        list_->append(station);
    }
    return true;
}

void RadioBrowserSource::finish(bool asked) {
    StationList& list = *std::exchange(list_, nullptr);
    FetchResult result;
    result.error = std::exchange(error_, {});
    // Radio Browser counts no listeners. Without a server to ask there is no list to count.
    if (asked)
        result.totals = ListTotals{-1, static_cast<std::int32_t>(list.size())};
    emit fetched(result);
}

} // namespace tunemark
