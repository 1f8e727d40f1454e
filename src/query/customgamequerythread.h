#pragma once

#include "model/station.h"
#include "platform/echo.h"
#include "platform/stationsocket.h"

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
class RowHandOver {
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
    std::atomic<bool> stop{false};
    const std::atomic<bool>* applicationEnding = nullptr;
};

// A status worker: takes stations from the pass's queue one after the other, measures each with
// two echo requests and hands its row over. The variant decides how a station is asked and how
// its row looks. The thread is started by Spawn() once the object is complete, and ended by
// Shutdown(), which every owner must call before destroying it.
class PingWorkerBase {
public:
    static constexpr int AnswerWaitMs = 2000;
    static constexpr int Attempts = 2;
    static constexpr int EchoesPerAttempt = 2;
    static constexpr int AnswerPollMs = 5;
    static constexpr int FailedEchoLimit = 5;

    explicit PingWorkerBase(std::unique_ptr<EchoService> echo);
    virtual ~PingWorkerBase();
    PingWorkerBase(const PingWorkerBase&) = delete;
    PingWorkerBase& operator=(const PingWorkerBase&) = delete;

    // Starts the thread; it announces that it is waiting and waits for its start signal.
    void spawn();
    // Blocks until the thread waits for its start signal.
    void waitUntilWaiting();
    // The start signal: the thread begins taking stations from the pass.
    void start(PassShared& pass, bool pingLimit);
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Ends a thread that was never started and waits for the thread to end.
    void shutdown();

    std::int32_t failedEchoes() const { return failedEchoes_; }
    // The rows this worker finished since the last call.
    std::vector<std::pair<int, StationRow>> takeRows() { return rows_.takeAll(); }

protected:
    // Hands the current row over to the grid.
    virtual void publishRow();
    // Called with the queue lock held; must release it.
    virtual void releaseQueue(std::unique_lock<std::mutex>& queueLock);
    virtual bool openSocket() = 0;
    virtual void sendQuery() = 0;
    virtual void parseReply() = 0;

    std::int32_t echo(const QByteArray& host);
    bool stopping() const { return pass_->stop.load(std::memory_order_relaxed); }

    PassShared* pass_ = nullptr;
    int row_ = -1;
    WorkerRecord rec_;
    StationSocket socket_;
    RowHandOver rows_;
    bool answered_ = true;
    std::int32_t replyTime_ = 0;
    QByteArray reply_;

private:
    void body();
    void stationLoop();
    void queryStation();

    std::atomic<bool> finished_{false};
    bool pingLimit_ = false;
    std::int32_t failedEchoes_ = 0;
    std::unique_ptr<EchoService> echo_;

    std::thread thread_;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool waiting_ = false;
    bool started_ = false;
    bool cancelled_ = false;
};

} // namespace tunemark
