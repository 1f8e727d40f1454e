#pragma once

// Votes for Radio Browser stations. The API asks its clients to vote for a station at most once
// in ten minutes; when each station was last voted for is kept in the setting "votes", so
// neither a second click nor a restart sends another vote within that time.
#include "query/stationsource.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tunemark {

class NetworkAccess;

class StationVoter final : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeLimitMs = 15000;
    static constexpr qint64 WaitSeconds = 10 * 60;
    // Stations remembered at most; the oldest vote goes first.
    static constexpr int MaxRemembered = 500;

    // Votes go out through `access`, which must outlive the voter.
    explicit StationVoter(NetworkAccess& access, QObject* parent = nullptr);

    // Votes for the station `uuid` on the server at `base`. voted() follows from the event loop;
    // a station voted for in the last ten minutes is refused here, and nothing is sent.
    void vote(const QString& base, const QByteArray& uuid);
    // Whether a vote for the station now would be refused here.
    static bool votedRecently(const QByteArray& uuid);

signals:
    void voted(const VoteResult& result);

private:
    NetworkAccess& access_;
};

} // namespace tunemark
