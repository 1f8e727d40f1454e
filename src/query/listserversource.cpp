#include "query/listserversource.h"

#include "model/settings.h"
#include "query/listdownload.h"
#include "query/listformat.h"

#include <utility>

namespace tunemark {

ListServerSource::ListServerSource(ListDownload& download, QObject* parent)
    : StationSource(parent), download_(download) {
    connect(&download_, &ListDownload::blockArrived, this, &ListServerSource::blockArrived);
    connect(&download_, &ListDownload::finished, this, &ListServerSource::arrived);
}

ListServerSource::~ListServerSource() = default;

// The pass hands each fetch a list of its own, so what an attempt put there is all it holds.
void ListServerSource::fetch(int genreTag, StationList& list) {
    list_ = &list;
    parser_.reset();
    download_.start(genreListAddress(readSetting(setting::ListServer1), genreTag),
                    genreListAddress(readSetting(setting::ListServer2), genreTag),
                    ListDownload::Body::Streamed);
}

void ListServerSource::abort() {
    StationList* list = std::exchange(list_, nullptr);
    if (!list)
        return;
    download_.abort();
    parser_.reset();
    list->clear();
}

void ListServerSource::blockArrived(const QByteArray& block, bool first) {
    if (!list_)
        return;
    if (first || !parser_) {
        parser_.reset();
        list_->clear();
        parser_ = std::make_unique<ListParser>(*list_);
    }
    parser_->feed(block);
}

void ListServerSource::arrived(const QByteArray&, const QString& failure, const ListError& error) {
    if (!list_)
        return;
    StationList& list = *std::exchange(list_, nullptr);
    std::unique_ptr<ListParser> parser = std::exchange(parser_, {});
    FetchResult result;
    result.error = error;
    if (failure.isEmpty() && parser) {
        ListParseResult parsed = parser->finish();
        // Its names and what it kept back go before the pass starts its lookups.
        parser.reset();
        parsed.error = listParseError(parsed);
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
    } else {
        // A body that broke off is not the station list: its last record could carry half an
        // address, and the records before it belong to no document.
        list.clear();
    }
    emit fetched(result);
}

} // namespace tunemark
