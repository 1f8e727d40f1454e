#include "query/offlinecopysource.h"

#include "model/station.h"
#include "query/listcopies.h"
#include "query/listformat.h"

#include <QDateTime>
#include <QLocale>

#include <memory>
#include <utility>

namespace tunemark {

// What the worker found: the copy's stations, parsed, with their totals and time.
struct OfflineCopySource::Found {
    StationList list;
    std::optional<ListTotals> totals;
    QDateTime written;
};

OfflineCopySource::OfflineCopySource(ListSource of, ListCopies& copies, QObject* parent)
    : StationSource(parent), of_(of), copies_(copies) {}

OfflineCopySource::~OfflineCopySource() {
    // A read under way hands its answer to this object; it is done before the object goes.
    copies_.waitForWork();
}

void OfflineCopySource::fetch(int genreTag, StationList& list) {
    list_ = &list;
    const int fetch = ++fetchNumber_;
    // The file is read and parsed on the copies' worker, so a large copy keeps nothing of the
    // window waiting; the answer comes back through the event loop like any source's.
    copies_.runLater([this, fetch, name = listCopyName(of_, genreTag)] {
        auto found = std::make_shared<Found>();
        if (const std::optional<ListCopies::Copy> copy = copies_.read(name)) {
            // The file is outside input like any document: it may have been cut or changed.
            const ListParseResult parsed = parseList(copy->document, found->list);
            if (parsed.status == ListParseStatus::Parsed && !parsed.error) {
                found->totals = ListTotals{parsed.listenerTotal, parsed.stationCount};
                found->written = copy->written;
            } else {
                found->list.clear();
                copies_.drop(name);
            }
        }
        // The worker keeps no hold on the list: the event loop's thread alone touches it next.
        QMetaObject::invokeMethod(
            this, [this, fetch, found = std::move(found)] { arrived(fetch, *found); },
            Qt::QueuedConnection);
    });
}

void OfflineCopySource::abort() {
    list_ = nullptr;
    ++fetchNumber_;
}

void OfflineCopySource::arrived(int fetch, const Found& found) {
    if (!list_ || fetch != fetchNumber_)
        return;
    StationList& list = *std::exchange(list_, nullptr);
    for (std::size_t i = 0; i < found.list.size(); ++i)
        list.append(found.list[i]);
    FetchResult result;
    result.totals = found.totals;
    if (found.totals)
        result.notice = offlineCopyNotice(found.written);
    emit fetched(result);
}

QString offlineCopyNotice(const QDateTime& written) {
    return QStringLiteral("Offline copy from %1")
        .arg(QLocale().toString(written.toLocalTime(), QLocale::ShortFormat));
}

} // namespace tunemark
