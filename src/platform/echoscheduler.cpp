/*
 * Sends queued jobs through the transport and times the answers. submit() queues a job, pump()
 * sends while the window is open, and a request that must wait stays in flights_ until outcome()
 * or sweep() ends it. Both then pass through finishFlight() to echoOver(), which requeues the job
 * for its next echo or calls its done. Nothing is locked, so calls belong on the scheduler's own
 * thread.
 */
#include "platform/echoscheduler.h"

#include "platform/seams.h"

namespace tunemark {

EchoScheduler::EchoScheduler(std::unique_ptr<EchoTransport> transport, int timeoutMs,
                             QObject* parent)
    : QObject(parent), transport_(std::move(transport)), timeoutMs_(timeoutMs) {
    transport_->setHandler([this](std::uint16_t sequence, std::optional<std::uint32_t> source) {
        outcome(sequence, source);
    });
    sweepTimer_.setTimerType(Qt::PreciseTimer);
    sweepTimer_.setInterval(SweepMs);
    connect(&sweepTimer_, &QTimer::timeout, this, &EchoScheduler::sweep);
}

EchoScheduler::~EchoScheduler() {
    // Whatever is still out is dropped: no job hears of it.
    transport_->setHandler({});
}

void EchoScheduler::submit(Job job) {
    waiting_.push_back(std::move(job));
    schedulePump();
}

void EchoScheduler::schedulePump() {
    // The queued call keeps done from running inside submit(), and the flag lets a burst of
    // submissions share one pump.
    if (!std::exchange(pumpQueued_, true))
        QMetaObject::invokeMethod(this, &EchoScheduler::pump, Qt::QueuedConnection);
}

bool EchoScheduler::windowOpen() const {
    if (failureLimit_) {
        // Past the limit nothing is sent any more, so nothing needs to wait.
        if (failed_ > *failureLimit_)
            return true;
        // With a limit of 3 and 1 failure, 3 + 1 - 1 = 3 requests may be out. If all of them fail,
        // failed_ reaches 4 and the limit is crossed.
        if (static_cast<int>(flights_.size()) >= *failureLimit_ + 1 - failed_)
            return false;
    }
    return live_ < LiveWindow;
}

void EchoScheduler::pump() {
    pumpQueued_ = false;
    while (!waiting_.empty() && windowOpen()) {
        Job next = std::move(waiting_.front());
        waiting_.pop_front();
        startEcho(std::move(next));
    }
    if (flights_.empty() && waiting_.empty())
        sweepTimer_.stop();
    else if (!sweepTimer_.isActive())
        sweepTimer_.start();
}

std::uint16_t EchoScheduler::freeSequence() {
    // The number wraps from 65535 to 0, so one still in flight has to be skipped.
    do {
        ++nextSequence_;
    } while (flights_.count(nextSequence_));
    return nextSequence_;
}

void EchoScheduler::startEcho(Job job) {
    if ((failureLimit_ && failed_ > *failureLimit_) || !job.address) {
        echoOver(std::move(job), std::nullopt);
        return;
    }
    const std::uint16_t sequence = freeSequence();
    const std::uint32_t sentAt = tickNow();
    switch (transport_->send(sequence, *job.address, job.port)) {
    case EchoTransport::Sent::NotSent:
        echoOver(std::move(job), std::nullopt);
        return;
    case EchoTransport::Sent::Failed:
        ++sent_;
        echoOver(std::move(job), std::nullopt);
        return;
    case EchoTransport::Sent::Answered:
        ++sent_;
        echoOver(std::move(job), static_cast<std::int32_t>(ticksSince(sentAt)));
        return;
    case EchoTransport::Sent::Waiting:
        break;
    }
    ++sent_;
    ++live_;
    // Entered only after send() returned: an outcome reported from inside send() would find no
    // flight and be lost.
    flights_.emplace(sequence, Flight{std::move(job), sentAt, true});
}

void EchoScheduler::outcome(std::uint16_t sequence, std::optional<std::uint32_t> source) {
    const auto it = flights_.find(sequence);
    if (it == flights_.end())
        return;
    if (!source) {
        finishFlight(it, std::nullopt);
    } else if (*source == *it->second.job.address) {
        finishFlight(it, static_cast<std::int32_t>(ticksSince(it->second.sentAt)));
    } else {
        return; // someone else's reply with our numbers; the request still waits for its own
    }
    pump();
}

void EchoScheduler::sweep() {
    // Collected first because finishFlight() erases from the map being walked and may run a
    // callback.
    std::vector<std::uint16_t> expired;
    for (auto& [sequence, flight] : flights_) {
        const std::uint32_t age = ticksSince(flight.sentAt);
        if (flight.live && age >= static_cast<std::uint32_t>(LiveMs)) {
            flight.live = false;
            --live_;
        }
        if (age >= static_cast<std::uint32_t>(timeoutMs_))
            expired.push_back(sequence);
    }
    for (std::uint16_t sequence : expired) {
        const auto it = flights_.find(sequence);
        if (it == flights_.end())
            continue;
        transport_->forget(sequence);
        finishFlight(it, std::nullopt);
    }
    pump();
}

void EchoScheduler::finishFlight(std::map<std::uint16_t, Flight>::iterator it,
                                 std::optional<std::int32_t> result) {
    // sweep() may already have taken this flight out of the window; the flag prevents counting it
    // twice.
    if (it->second.live)
        --live_;
    Job job = std::move(it->second.job);
    // The entry goes before echoOver() runs, so a callback no longer sees this request in flight.
    flights_.erase(it);
    echoOver(std::move(job), result);
}

void EchoScheduler::echoOver(Job job, std::optional<std::int32_t> result) {
    // Failures are counted only while a limit is set.
    if (!result && failureLimit_)
        ++failed_;
    // A job with 3 echoes returns to the front twice and ends on the third; the results of the
    // first two are discarded.
    if (--job.echoes > 0) {
        waiting_.push_front(std::move(job));
        return;
    }
    if (Done done = std::move(job.done))
        done(result);
}

} // namespace tunemark
