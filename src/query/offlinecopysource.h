#pragma once

// The stations of a genre as they were when its list was last fetched: the offline copy a
// source's pass kept (ListCopies). The directory asks it at the start of a pass, so the genre
// shows at once, and goes on with it when the source cannot give a fresh list.
#include "query/listsource.h"
#include "query/stationsource.h"

#include <QDateTime>
#include <QString>

namespace tunemark {

class ListCopies;

class OfflineCopySource final : public StationSource {
    Q_OBJECT
public:
    // Reads the copies `of` kept in `copies`, which must outlive the source.
    OfflineCopySource(ListSource of, ListCopies& copies, QObject* parent = nullptr);
    ~OfflineCopySource() override;

    // fetched() has the copy's totals and, as its notice, "Offline copy from <time>"; without a
    // usable copy, no totals and an empty list. A copy the parse cannot use (a damaged file) is
    // dropped without a word: the person is told about the directory, not about the cache.
    void fetch(int genreTag, StationList& list) override;
    void abort() override;

private:
    struct Found;
    void arrived(int fetch, const Found& found);

    ListSource of_;
    ListCopies& copies_;
    StationList* list_ = nullptr;
    int fetchNumber_ = 0;
};

// "Offline copy from <time>", the time in the person's own locale.
QString offlineCopyNotice(const QDateTime& written);

} // namespace tunemark
