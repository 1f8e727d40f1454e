#include "query/pingworker.h"

#include "model/netutils.h"
#include "platform/seams.h"

#include <chrono>

namespace tunemark {

void RowHandOver::push(int gridRow, StationRow row) {
    std::lock_guard lock(mutex_);
    rows_.emplace_back(gridRow, std::move(row));
}

std::vector<std::pair<int, StationRow>> RowHandOver::takeAll() {
    std::vector<std::pair<int, StationRow>> taken;
    std::lock_guard lock(mutex_);
    taken.swap(rows_);
    return taken;
}

PingWorker::PingWorker(std::unique_ptr<EchoService> echo) : echo_(std::move(echo)) {}

PingWorker::~PingWorker() {
    shutdown();
}

void PingWorker::spawn() {
    thread_ = std::thread([this] { body(); });
}

void PingWorker::waitUntilWaiting() {
    std::unique_lock lock(gateMutex_);
    gate_.wait(lock, [this] { return waiting_ || !thread_.joinable(); });
}

void PingWorker::start(PassShared& pass, bool pingLimit) {
    std::lock_guard lock(gateMutex_);
    pass_ = &pass;
    pingLimit_ = pingLimit;
    started_ = true;
    gate_.notify_all();
}

void PingWorker::shutdown() {
    {
        std::lock_guard lock(gateMutex_);
        if (!started_)
            cancelled_ = true;
        gate_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void PingWorker::body() {
    {
        std::unique_lock lock(gateMutex_);
        // Announced only now, right before waiting, so a start signal cannot be missed.
        waiting_ = true;
        gate_.notify_all();
        gate_.wait(lock, [this] { return started_ || cancelled_; });
        if (!started_) {
            finished_.store(true, std::memory_order_release);
            return;
        }
    }
    stationLoop();
    finished_.store(true, std::memory_order_release);
}

void PingWorker::stationLoop() {
    for (;;) {
        if (stopping())
            return;
        int gridRow = -1;
        {
            std::lock_guard lock(pass_->queueLock);
            if (pass_->nextIndex <= pass_->lastIndex)
                gridRow = pass_->nextIndex++;
        }
        if (gridRow < 0)
            return;
        // The list does not change during a pass, so the entry is read outside the lock, which
        // is then held only for the hand-out itself.
        queryStation(gridRow, *(*pass_->work)[static_cast<std::size_t>(gridRow - 1)].station);
    }
}

void PingWorker::queryStation(int gridRow, const Station& station) {
    const QByteArray& key = (*pass_->work)[static_cast<std::size_t>(gridRow - 1)].key;
    const QByteArray host = hostPart(key);
    const QByteArray port = portPart(key, DefaultStationPort);
    bool answered = false;
    std::int32_t secondEcho = NoPing;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        // Opening the socket is the station's answer; whatever it sends is read and dropped.
        answered = socket_.open(host, port);
        if (answered) {
            socket_.handleEvents(0);
        } else {
            const std::uint32_t start = tickNow();
            while (ticksSince(start) < static_cast<std::uint32_t>(AnswerWaitMs) && !stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(AnswerPollMs));
        }
        for (int i = 0; i < EchoesPerAttempt; ++i) {
            // A closing program does not wait for echoes nobody will see.
            if (closing())
                break;
            secondEcho = echo(host, port);
        }
        socket_.close();
        if (answered || stopping())
            break;
    }
    if (stopping())
        return;
    rows_.push(gridRow, publishedRow(station, answered ? secondEcho : NoPing));
}

std::int32_t PingWorker::echo(const QByteArray& host, const QByteArray& port) {
    if (pingLimit_ && failedEchoes_ > FailedEchoLimit)
        return NoPing;
    const std::int32_t result = echo_->echo(host, port).value_or(NoPing);
    if (result == NoPing && pingLimit_)
        ++failedEchoes_;
    return result;
}

} // namespace tunemark
