/*
 * Answers a vote with NotTaken from the event loop, for sources without votes.
 */
#include "query/stationsource.h"

#include <QTimer>

namespace tunemark {

void StationSource::vote(const QByteArray& sourceId) {
    QTimer::singleShot(0, this, [this, sourceId] {
        emit voted({sourceId, VoteResult::Outcome::NotTaken, {}});
    });
}

} // namespace tunemark
