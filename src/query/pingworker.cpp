#include "query/pingworker.h"

#include "model/netutils.h"
#include "platform/netaddress.h"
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
    if (pass_->echoes) {
        handOverStation(gridRow, station);
        return;
    }
    const QByteArray& key = (*pass_->work)[static_cast<std::size_t>(gridRow - 1)].key;
    const QByteArray host = hostPart(key);
    const QByteArray port = portPart(key, DefaultStationPort);
    bool answered = false;
    std::int32_t secondEcho = NoPing;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        // Opening the socket is the station's answer; whatever it sends is read and dropped.
        answered = socket_.open(host, port);
        if (answered)
            socket_.handleEvents(0);
        else
            waitForAnswer();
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

bool PingWorker::waitForAnswer() {
    const std::uint32_t start = tickNow();
    while (ticksSince(start) < static_cast<std::uint32_t>(AnswerWaitMs) && !stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(AnswerPollMs));
    return !stopping();
}

// The station's attempts run here as above, but its echoes go to the pass's scheduler and the
// worker goes on to the next station at once; the scheduler writes the row (into the pass's
// hand-over) when the last echo is over.
void PingWorker::handOverStation(int gridRow, const Station& station) {
    const QByteArray& key = (*pass_->work)[static_cast<std::size_t>(gridRow - 1)].key;
    const QByteArray host = hostPart(key);
    const QByteArray port = portPart(key, DefaultStationPort);
    EchoScheduler::Job echoes;
    echoes.address = resolveIPv4(host);
    echoes.port = portNumber(port);
    echoes.echoes = EchoesPerAttempt;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        const bool answered = socket_.open(host, port);
        if (answered)
            socket_.handleEvents(0);
        else if (!waitForAnswer())
            return;
        socket_.close();
        if (closing())
            return;
        if (!answered && attempt < Attempts) {
            // Only the ping limit's count sees these echoes; the station is not answering.
            pass_->echoes->submit(echoes);
            continue;
        }
        PassShared* pass = pass_;
        echoes.done = [pass, gridRow, &station, answered](std::optional<std::int32_t> second) {
            // An abort may have come while the echoes were out; the row stays unwritten.
            if (pass->stop.load(std::memory_order_relaxed))
                return;
            pass->echoedRows.push(
                gridRow, publishedRow(station, answered ? second.value_or(NoPing) : NoPing));
        };
        pass_->echoes->submit(std::move(echoes));
        return;
    }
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
