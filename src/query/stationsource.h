#pragma once

// One place the genre lists come from: the program's list servers, a Radio Browser server, an
// Icecast directory. The refresh pass asks its source for a genre's stations and goes on with
// the result; each source keeps whatever it needs between passes (a server, a cached document).
// Which source a pass asks is decided by makeStationSource (listsource.h) alone.
#include "query/listerror.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tunemark {

class StationList;

struct ListTotals {
    std::int64_t listeners = 0; // negative: the source does not count listeners
    std::int32_t stations = 0;
};

// How a fetch ended.
struct FetchResult {
    ListError error;
    // For the totals panel; none when the source had no list to count.
    std::optional<ListTotals> totals;
    // A status text that stays until the next pass (the list was cut at a bound); empty: none.
    QString notice;
};

// How a vote for a station ended.
struct VoteResult {
    enum class Outcome {
        Counted,  // the directory took it
        TooSoon,  // voted for within the last ten minutes; not sent
        Refused,  // the directory said no
        Failed,   // no answer, or one that is not a vote's
        NotTaken, // the source takes no votes
    };
    QByteArray sourceId;
    Outcome outcome = Outcome::Failed;
    QString message; // the directory's own words, when it gave some
};

class StationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Appends the genre's stations to `list`, which must live until fetched() or abort().
    // Returns at once; fetched() follows from the event loop, exactly once.
    virtual void fetch(int genreTag, StationList& list) = 0;
    // Ends a running fetch at once; fetched() does not follow. Nothing while none runs.
    virtual void abort() = 0;
    // The person played a station this source listed under `sourceId`; a directory that counts
    // plays is told. The program's list servers and Icecast directories count none.
    virtual void countPlay(const QByteArray& sourceId) { Q_UNUSED(sourceId) }
    // Whether the person may vote for this source's stations.
    virtual bool takesVotes() const { return false; }
    // A vote for the station listed under `sourceId`; voted() follows from the event loop.
    virtual void vote(const QByteArray& sourceId);

signals:
    void fetched(const FetchResult& result);
    void voted(const VoteResult& result);
};

} // namespace tunemark

Q_DECLARE_METATYPE(tunemark::FetchResult)
Q_DECLARE_METATYPE(tunemark::VoteResult)
