#pragma once

#include "platform/echo.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace tunemark {

// Many echo requests in flight at once from the thread that owns the scheduler, driven by its
// event loop: one ICMP socket carries every request (or, for the TCP connect time, one
// connecting socket per request), and replies are matched by identifier, sequence, source and a
// token in the payload.
//
// Send rate. At most LiveWindow requests may be waiting for their first LiveMs at once; a
// request that has had no reply by then keeps waiting for its time-out outside that window.
// Stations that answer within LiveMs are therefore measured as fast as ten threads that each
// wait for their own reply would measure them, and silence never makes the scheduler send more
// than LiveWindow / LiveMs = 400 requests a second, nor have more than 600 requests out.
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
        // Only the TCP connect time needs a port; nothing fails that method's echoes.
        std::optional<std::uint16_t> port;
        // Echoes sent one after the other, each once the one before was answered or timed out.
        int echoes = 1;
        // Runs on the scheduler's thread once the last echo is over; never after destruction.
        Done done;
    };

    explicit EchoScheduler(EchoMethod method = preferredEchoMethod(), int timeoutMs = EchoTimeoutMs,
                           QObject* parent = nullptr);
    ~EchoScheduler() override;
    EchoScheduler(const EchoScheduler&) = delete;
    EchoScheduler& operator=(const EchoScheduler&) = delete;

    EchoMethod method() const { return method_; }
    QString methodName() const { return QString::fromLatin1(echoMethodName(method_)); }

    // Any thread. The job waits its turn behind those submitted before it.
    void submit(Job job);
    // Once more than `limit` echoes have failed, every further echo fails without being sent.
    // While the limit holds, no more requests are out than could still fail before it is
    // crossed, so an unreachable network costs exactly limit + 1 requests, as when sent one by
    // one.
    void setFailureLimit(std::optional<int> limit) { failureLimit_ = limit; }
    int failedEchoes() const { return failed_; }
    // Requests that went out on the network so far.
    int sentEchoes() const { return sent_; }
    // No job waiting, none submitted and none in flight.
    bool idle() const;

private:
    struct Pending {
        Job job;
    };
    struct Flight {
        Pending pending;
        std::uint32_t sentAt = 0;
        bool live = true;
        int fd = -1; // TCP connect only
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void pump();
    void sweep();
    void readReplies();
    void connectDone(std::uint16_t sequence);
    // Sends the next echo of the job or, when it cannot go out, finishes that echo at once.
    void startEcho(Pending pending);
    void echoOver(Pending pending, std::optional<std::int32_t> result);
    void finishFlight(std::map<std::uint16_t, Flight>::iterator it,
                      std::optional<std::int32_t> result);
    bool windowOpen() const;
    void scheduleWake();
    std::uint16_t freeSequence();

    EchoMethod method_;
    int timeoutMs_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::uint16_t identifier_;
    std::uint64_t token_;
    std::uint16_t nextSequence_ = 0;

    mutable std::mutex submitMutex_;
    std::vector<Job> submitted_; // guarded by submitMutex_
    bool wakeQueued_ = false;    // guarded by submitMutex_

    // A job's next echo goes out before new jobs, so each station finishes soon after it began.
    std::deque<Pending> waiting_;
    std::map<std::uint16_t, Flight> flights_; // by sequence
    int live_ = 0;
    std::optional<int> failureLimit_;
    int failed_ = 0;
    int sent_ = 0;
    QTimer sweepTimer_;
};

} // namespace tunemark
