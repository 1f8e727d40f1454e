#pragma once

// The status workers of a refresh pass: ten threads that take stations from the pass's queue,
// measure each with two echo requests and hand its finished row to the GUI thread. With the
// pass's echo scheduler a worker only opens the station's socket and hands the two echoes over;
// the row follows from the scheduler, so a station that never answers holds no thread.
#include "model/station.h"
#include "platform/echo.h"
#include "platform/echoscheduler.h"
#include "platform/stationsocket.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tunemark {

// Finished rows of one worker on their way to the thread that owns the grid. Rows are only
// ever written into the grid there, so the grid never meets a half-written row. Each worker has
// its own, so workers never wait for one another to hand a row over.
class RowHandOver final {
public:
    void push(int gridRow, StationRow row);
    std::vector<std::pair<int, StationRow>> takeAll();

private:
    std::mutex mutex_;
    std::vector<std::pair<int, StationRow>> rows_;
};

// State that the workers of one refresh pass share with the pass.
struct PassShared {
    std::mutex queueLock;
    int nextIndex = 1; // 1-based number of the next station to hand out; guarded by queueLock
    int lastIndex = 0;
    const StationList* work = nullptr;
    // Abort: each worker finishes the station it is on without writing it, and takes no more.
    std::atomic<bool> stop{false};
    // The program is closing: as stop, and the current station skips its remaining echoes.
    std::atomic<bool> closing{false};
    // When set, every echo of the pass goes through it (it lives on the pass's thread, and
    // outlives the workers); the rows of its stations arrive in echoedRows. Without it, each
    // worker waits for its own echoes from its own service.
    EchoScheduler* echoes = nullptr;
    RowHandOver echoedRows;
};

// A status worker. A station counts as answering once its datagram socket is open (nothing is
// sent to it); its row shows the list's texts and the second echo's round trip. The thread is
// started by spawn() and waits for start(); shutdown() (also run by the destructor) ends and
// joins it.
class PingWorker final {
public:
    static constexpr int AnswerWaitMs = 2000;
    static constexpr int Attempts = 2;
    static constexpr int EchoesPerAttempt = 2;
    static constexpr int AnswerPollMs = 5;
    static constexpr int FailedEchoLimit = 5;

    // The service may be null when the pass has an echo scheduler.
    explicit PingWorker(std::unique_ptr<EchoService> echo);
    ~PingWorker();
    PingWorker(const PingWorker&) = delete;
    PingWorker& operator=(const PingWorker&) = delete;

    // Starts the thread; it announces that it is waiting and waits for its start signal.
    void spawn();
    // Blocks until the thread waits for its start signal (a thread start, not a station).
    void waitUntilWaiting();
    // The start signal: the thread begins taking stations from the pass. With the ping limit
    // (a proxy is in use) echoes stop after more than FailedEchoLimit have failed: this
    // worker's own, or with the pass's echo scheduler those of the whole pass (the scheduler
    // keeps that count).
    void start(PassShared& pass, bool pingLimit);
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Ends a thread that was never started and waits for the thread to end.
    void shutdown();

    std::int32_t failedEchoes() const { return failedEchoes_; }
    // The rows this worker finished since the last call.
    std::vector<std::pair<int, StationRow>> takeRows() { return rows_.takeAll(); }

private:
    void body();
    void stationLoop();
    void queryStation(int gridRow, const Station& station);
    void handOverStation(int gridRow, const Station& station);
    // Waits the answer time of a station whose socket did not open; false when stopped.
    bool waitForAnswer();
    std::int32_t echo(const QByteArray& host, const QByteArray& port);
    bool stopping() const { return pass_->stop.load(std::memory_order_relaxed); }
    bool closing() const { return pass_->closing.load(std::memory_order_relaxed); }

    PassShared* pass_ = nullptr;
    StationSocket socket_;
    RowHandOver rows_;
    std::unique_ptr<EchoService> echo_;
    bool pingLimit_ = false;
    std::int32_t failedEchoes_ = 0;
    std::atomic<bool> finished_{false};

    std::thread thread_;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool waiting_ = false;
    bool started_ = false;
    bool cancelled_ = false;
};

} // namespace tunemark
