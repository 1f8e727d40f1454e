#include "query/listserversource.h"

#include "model/settings.h"
#include "query/listdownload.h"
#include "query/listformat.h"

#include <utility>

namespace tunemark {

ListServerSource::ListServerSource(ListDownload& download, QObject* parent)
    : StationSource(parent), download_(download) {
    connect(&download_, &ListDownload::finished, this, &ListServerSource::arrived);
}

void ListServerSource::fetch(int genreTag, StationList& list) {
    list_ = &list;
    download_.start(genreListAddress(readSetting(setting::ListServer1), genreTag),
                    genreListAddress(readSetting(setting::ListServer2), genreTag));
}

void ListServerSource::abort() {
    if (std::exchange(list_, nullptr))
        download_.abort();
}

void ListServerSource::arrived(const QByteArray& document, const QString&, const ListError& error) {
    if (!list_)
        return;
    StationList& list = *std::exchange(list_, nullptr);
    FetchResult result;
    result.error = error;
    if (!document.isEmpty()) {
        const ListParseResult parsed = parseList(document, list);
        result.error = parsed.error;
        if (parsed.status == ListParseStatus::Parsed)
            result.totals = ListTotals{parsed.listenerTotal, parsed.stationCount};
        // Stays in the status line until the next pass, so the person knows the grid is not
        // the whole list.
        result.notice = listCutNotice(parsed);
        // A list without fields cannot be used at all; the pass goes on as after a failed
        // download.
        if (parsed.status == ListParseStatus::ZeroFieldCount)
            list.clear();
    }
    emit fetched(result);
}

} // namespace tunemark
