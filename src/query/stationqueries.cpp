/*
 * Turns a station list into finished rows, one per entry, without blocking the event loop. start()
 * sends IPv4 literals and empty hosts straight to measure() and queues names for lookup, whose
 * answers arrive there too. measure() then either submits echoes at once or parks the station in a
 * timed queue that answerTimeOver() drains. Both paths end in stationMeasured(), whose count
 * decides when the pass is finished, so each row must reach it exactly once.
 */
#include "query/stationqueries.h"

#include "model/netutils.h"
#include "platform/netaddress.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QtEndian>

namespace tunemark {

StationQueries::StationQueries(const StationList& list, std::unique_ptr<EchoScheduler> echoes,
                               bool pingLimit, QObject* parent)
    : QObject(parent), list_(list), echoes_(std::move(echoes)) {
    // One count for the pass: the scheduler sees every echo of every station.
    echoes_->setFailureLimit(pingLimit ? std::optional<int>(FailedEchoLimit) : std::nullopt);
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, &StationQueries::answerTimeOver);
}

StationQueries::~StationQueries() {
    // lookedUp() removes each id as its answer comes, so only lookups still out are aborted here.
    for (const int id : std::as_const(lookupIds_))
        QHostInfo::abortHostLookup(id);
}

void StationQueries::start() {
    if (list_.empty()) {
        // With no stations stationMeasured() never runs, so the end of the pass has to be
        // announced from here.
        QMetaObject::invokeMethod(this, &StationQueries::finished, Qt::QueuedConnection);
        return;
    }
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const int row = static_cast<int>(i);
        const QByteArray host = hostPart(list_[i].keyView());
        if (const auto address = ipv4Literal(host))
            measure(row, address);
        else if (host.isEmpty())
            measure(row, std::nullopt);
        else
            lookupQueue_.push_back(row);
    }
    startLookups();
}

void StationQueries::startLookups() {
    // With 25 names, ten lookups start at once; each answer then frees a slot and lookedUp() calls
    // back here for the next.
    while (lookupsInFlight_ < MaxLookups && nextLookup_ < lookupQueue_.size()) {
        const int row = lookupQueue_[nextLookup_++];
        ++lookupsInFlight_;
        // An IPv6 literal is looked up without its brackets; it has no IPv4 address to echo, so
        // its station waits out its answer time like one that does not resolve.
        const QString name =
            displayText(unbracketedHost(hostPart(list_[static_cast<std::size_t>(row)].keyView())));
        lookupIds_.insert(QHostInfo::lookupHost(
            name, this, [this, row](const QHostInfo& info) { lookedUp(row, info); }));
    }
}

void StationQueries::lookedUp(int row, const QHostInfo& info) {
    --lookupsInFlight_;
    lookupIds_.remove(info.lookupId());
    std::optional<std::uint32_t> address;
    if (info.error() == QHostInfo::NoError) {
        for (const QHostAddress& found : info.addresses()) {
            if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                // toIPv4Address() gives host byte order, while the job's address is kept in
                // network order.
                address = qToBigEndian(found.toIPv4Address());
                break;
            }
        }
    }
    // A failed lookup, or one with only IPv6 addresses, passes an empty address on, so the row is
    // still counted.
    measure(row, address);
    startLookups();
}

void StationQueries::measure(int row, std::optional<std::uint32_t> address) {
    const QByteArrayView key = list_[static_cast<std::size_t>(row)].keyView();
    EchoScheduler::Job job;
    job.address = address;
    job.port = portNumber(portPart(key, DefaultStationPort));
    job.echoes = EchoesPerAttempt;
    if (address && job.port) {
        job.done = [this, row](std::optional<std::int32_t> second) {
            stationMeasured(row, second.value_or(NoPing));
        };
        echoes_->submit(std::move(job));
        return;
    }
    waitForAnswer({QDeadlineTimer(AnswerWaitMs), row, 1, std::move(job)});
}

void StationQueries::waitForAnswer(Wait wait) {
    // Every wait lasts the same, so the queue stays in deadline order.
    waits_.push_back(std::move(wait));
    if (!waitTimer_.isActive())
        waitTimer_.start(static_cast<int>(waits_.front().deadline.remainingTime()));
}

// A station without an answer is parked at 0 ms with attempt 1. At about 2000 ms its first echoes
// go out and it queues again as attempt 2; at about 4000 ms the last echoes go out, and their
// completion reports the row.
void StationQueries::answerTimeOver() {
    while (!waits_.empty() && waits_.front().deadline.hasExpired()) {
        Wait wait = std::move(waits_.front());
        waits_.pop_front();
        if (wait.attempt < Attempts) {
            // This submits a copy without a done callback, since reporting now would count the row
            // twice.
            echoes_->submit(wait.echoes);
            wait.deadline = QDeadlineTimer(AnswerWaitMs);
            ++wait.attempt;
            waits_.push_back(std::move(wait));
            continue;
        }
        const int row = wait.row;
        wait.echoes.done = [this, row](std::optional<std::int32_t>) {
            stationMeasured(row, NoPing);
        };
        echoes_->submit(std::move(wait.echoes));
    }
    if (!waits_.empty())
        waitTimer_.start(static_cast<int>(waits_.front().deadline.remainingTime()));
}

void StationQueries::stationMeasured(int row, std::int32_t ping) {
    ++done_;
    emit stationDone(row, publishedRow(list_[static_cast<std::size_t>(row)], ping));
    // The last row's stationDone goes out before finished.
    if (done_ == static_cast<int>(list_.size()))
        emit finished();
}

} // namespace tunemark
