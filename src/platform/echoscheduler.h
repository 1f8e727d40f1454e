#pragma once

#include "platform/echo.h"
#include "platform/echotransport.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tunemark {

// Many echo requests in flight at once, driven by the event loop of the thread that owns the
// scheduler: one transport carries every request, and a reply counts only for the request of its
// sequence number and only when it comes from the address that request went to.
//
// Send rate. At most LiveWindow requests may be waiting for their first LiveMs at once; a
// request that has had no reply by then keeps waiting for its time-out outside that window.
// Stations that answer within LiveMs are therefore measured as fast as ten threads that each
// wait for their own reply would measure them, and silence never makes the scheduler send more
// than LiveWindow / LiveMs = 400 requests a second, nor have more than 600 requests out.
//
// Time is the tick seam's, so a test's clock moves the time-outs too.
class EchoScheduler final : public QObject {
    Q_OBJECT
public:
    static constexpr int LiveWindow = 10;
    static constexpr int LiveMs = 25;
    // Housekeeping interval for time-outs and the window while requests are out.
    static constexpr int SweepMs = 5;

    // Round trip of the last echo of a job in milliseconds, or nothing.
    using Done = std::function<void(std::optional<std::int32_t>)>;

    struct Job {
        // Network byte order; nothing when the host did not resolve (every echo fails).
        std::optional<std::uint32_t> address;
        // Only the TCP connect needs a port; without one, that transport fails the echoes.
        std::optional<std::uint16_t> port;
        // Echoes sent one after the other, each once the one before was answered or timed out.
        int echoes = 1;
        // Runs from the event loop once the last echo is over, never from submit() and never
        // after the scheduler was destroyed. It must not destroy the scheduler.
        Done done;
    };

    explicit EchoScheduler(std::unique_ptr<EchoTransport> transport, int timeoutMs = EchoTimeoutMs,
                           QObject* parent = nullptr);
    ~EchoScheduler() override;
    EchoScheduler(const EchoScheduler&) = delete;
    EchoScheduler& operator=(const EchoScheduler&) = delete;

    // For the log: how the round trips are measured.
    QString methodName() const { return transport_->name(); }

    // The job waits its turn behind those submitted before it.
    void submit(Job job);
    // Once more than `limit` echoes have failed, every further echo fails without being sent.
    // While the limit holds, no more requests are out than could still fail before it is
    // crossed, so an unreachable network costs exactly limit + 1 requests, as when sent one by
    // one.
    void setFailureLimit(std::optional<int> limit) { failureLimit_ = limit; }
    int failedEchoes() const { return failed_; }
    // Requests that went out on the network so far.
    int sentEchoes() const { return sent_; }
    // No job waiting and none in flight.
    bool idle() const { return waiting_.empty() && flights_.empty(); }

private:
    struct Flight {
        Job job;
        std::uint32_t sentAt = 0;
        bool live = true;
    };

    void pump();
    void schedulePump();
    void sweep();
    void outcome(std::uint16_t sequence, std::optional<std::uint32_t> source);
    // Sends the next echo of the job or, when it cannot go out, finishes that echo at once.
    void startEcho(Job job);
    void echoOver(Job job, std::optional<std::int32_t> result);
    void finishFlight(std::map<std::uint16_t, Flight>::iterator it,
                      std::optional<std::int32_t> result);
    bool windowOpen() const;
    std::uint16_t freeSequence();

    std::unique_ptr<EchoTransport> transport_;
    int timeoutMs_;
    std::uint16_t nextSequence_ = 0;
    bool pumpQueued_ = false;

    // A job's next echo goes out before new jobs, so each station finishes soon after it began.
    std::deque<Job> waiting_;
    std::map<std::uint16_t, Flight> flights_; // by sequence
    int live_ = 0;
    std::optional<int> failureLimit_;
    int failed_ = 0;
    int sent_ = 0;
    QTimer sweepTimer_;
};

} // namespace tunemark
