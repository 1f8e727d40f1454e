#pragma once

// The program's own list servers: a genre is the list document "info-<word>" of list server 1,
// or of list server 2 when the first gives none (the settings "listserver1", "listserver2").
#include "query/stationsource.h"

#include <memory>

namespace tunemark {

class ListDownload;
class ListParser;

class ListServerSource final : public StationSource {
    Q_OBJECT
public:
    // Lists come through `download`, which must outlive the source.
    explicit ListServerSource(ListDownload& download, QObject* parent = nullptr);
    ~ListServerSource() override;

    void fetch(int genreTag, StationList& list) override;
    void abort() override;

private:
    void blockArrived(const QByteArray& block, bool first);
    void arrived(const QByteArray& document, const QString& failure, const ListError& error);

    ListDownload& download_;
    StationList* list_ = nullptr; // while a fetch runs
    // The list is parsed as it arrives, so the document is never held whole; stations of an
    // attempt that failed are dropped.
    std::unique_ptr<ListParser> parser_;
};

} // namespace tunemark
