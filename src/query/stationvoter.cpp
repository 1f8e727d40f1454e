#include "query/stationvoter.h"

#include "model/networkaccess.h"
#include "model/settings.h"
#include "query/directoryparse.h"
#include "query/listsource.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <utility>
#include <vector>

namespace tunemark {
namespace {

struct CastVote {
    QByteArray uuid; // percent-encoded, so it holds neither a blank nor '='
    qint64 at = 0;   // seconds since 1970
};

// The votes of the setting that still count: those of the last ten minutes. A time ahead of
// the clock by more than that (the clock was put back) counts no longer either.
std::vector<CastVote> recentVotes(qint64 now) {
    std::vector<CastVote> votes;
    const QByteArray stored = readSetting(setting::Votes);
    for (const QByteArray& item : stored.split(' ')) {
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0)
            continue;
        bool ok = false;
        const qint64 at = item.sliced(eq + 1).toLongLong(&ok);
        if (ok && now - at < StationVoter::WaitSeconds && at - now < StationVoter::WaitSeconds)
            votes.push_back({item.first(eq), at});
    }
    return votes;
}

void storeVotes(const std::vector<CastVote>& votes) {
    QByteArray text;
    for (const CastVote& v : votes) {
        if (!text.isEmpty())
            text.append(' ');
        text.append(v.uuid).append('=').append(QByteArray::number(v.at));
    }
    writeSetting(setting::Votes, text);
}

QByteArray encoded(const QByteArray& uuid) {
    return QUrl::toPercentEncoding(QString::fromUtf8(uuid));
}

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

// Remembers (or forgets) a vote for the station, dropping those that no longer count.
void remember(const QByteArray& uuid, bool cast) {
    std::vector<CastVote> votes = recentVotes(now());
    const QByteArray key = encoded(uuid);
    std::erase_if(votes, [&key](const CastVote& v) { return v.uuid == key; });
    if (cast) {
        votes.push_back({key, now()});
        if (votes.size() > std::size_t(StationVoter::MaxRemembered))
            votes.erase(votes.begin(), votes.end() - StationVoter::MaxRemembered);
    }
    storeVotes(votes);
}

} // namespace

StationVoter::StationVoter(NetworkAccess& access, QObject* parent)
    : QObject(parent), access_(access) {}

bool StationVoter::votedRecently(const QByteArray& uuid) {
    const QByteArray key = encoded(uuid);
    const std::vector<CastVote> votes = recentVotes(now());
    return std::any_of(votes.begin(), votes.end(),
                       [&key](const CastVote& v) { return v.uuid == key; });
}

void StationVoter::vote(const QString& base, const QByteArray& uuid) {
    if (uuid.isEmpty() || base.isEmpty() || votedRecently(uuid)) {
        const auto outcome = uuid.isEmpty() || base.isEmpty() ? VoteResult::Outcome::NotTaken
                                                              : VoteResult::Outcome::TooSoon;
        QTimer::singleShot(0, this, [this, uuid, outcome] { emit voted({uuid, outcome, {}}); });
        return;
    }
    // Remembered as it goes out, so a second click while the first waits sends nothing.
    remember(uuid, true);
    QNetworkReply* reply =
        access_.get({QUrl(radioBrowserVoteAddress(base, uuid)), false, false, TimeLimitMs});
    reply->setReadBufferSize(MaxVoteAnswerBytes + 1);
    connect(reply, &QNetworkReply::finished, this, [this, reply, uuid] {
        reply->deleteLater();
        VoteResult result{uuid, VoteResult::Outcome::Failed, {}};
        if (reply->error() == QNetworkReply::NoError) {
            const VoteAnswer answer = parseVoteAnswer(reply->read(MaxVoteAnswerBytes + 1));
            result.outcome =
                answer.ok ? VoteResult::Outcome::Counted : VoteResult::Outcome::Refused;
            result.message = answer.message;
        } else {
            // Not counted: the person may try again at once.
            remember(uuid, false);
        }
        emit voted(result);
    });
}

} // namespace tunemark
