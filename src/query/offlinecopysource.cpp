#include "query/offlinecopysource.h"

#include "model/station.h"
#include "query/listcopies.h"
#include "query/listformat.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

#include <utility>

namespace tunemark {

OfflineCopySource::OfflineCopySource(ListSource of, ListCopies& copies, QObject* parent)
    : StationSource(parent), of_(of), copies_(copies) {}

void OfflineCopySource::fetch(int genreTag, StationList& list) {
    list_ = &list;
    genre_ = genreTag;
    // The answer comes from the event loop like any source's.
    QTimer::singleShot(0, this, [this, fetch = ++fetchNumber_] {
        if (list_ && fetch == fetchNumber_)
            read();
    });
}

void OfflineCopySource::abort() {
    list_ = nullptr;
    ++fetchNumber_;
}

void OfflineCopySource::read() {
    StationList& list = *std::exchange(list_, nullptr);
    FetchResult result;
    const QString name = listCopyName(of_, genre_);
    if (const std::optional<ListCopies::Copy> copy = copies_.read(name)) {
        // The file is outside input like any document: it may have been cut short or changed.
        const ListParseResult parsed = parseList(copy->document, list);
        if (parsed.status == ListParseStatus::Parsed && !parsed.error) {
            result.totals = ListTotals{parsed.listenerTotal, parsed.stationCount};
            result.notice = offlineCopyNotice(copy->written);
        } else {
            list.clear();
            copies_.drop(name);
        }
    }
    emit fetched(result);
}

QString offlineCopyNotice(const QDateTime& written) {
    return QStringLiteral("Offline copy from %1")
        .arg(QLocale().toString(written.toLocalTime(), QLocale::ShortFormat));
}

} // namespace tunemark
