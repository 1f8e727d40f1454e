#include "query/customgamequerythread.h"

#include "model/netutils.h"
#include "platform/seams.h"

#include <chrono>

namespace tunemark {

void RowHandOver::Push(int gridRow, StationRow row) {
    std::lock_guard lock(mutex_);
    rows_.emplace_back(gridRow, std::move(row));
}

std::vector<std::pair<int, StationRow>> RowHandOver::TakeAll() {
    std::vector<std::pair<int, StationRow>> taken;
    std::lock_guard lock(mutex_);
    taken.swap(rows_);
    return taken;
}

TCustomGameQueryThread::TCustomGameQueryThread(std::unique_ptr<EchoService> echo)
    : echo_(std::move(echo)) {}

TCustomGameQueryThread::~TCustomGameQueryThread() {
    Shutdown();
}

void TCustomGameQueryThread::Spawn() {
    thread_ = std::thread([this] { Body(); });
}

void TCustomGameQueryThread::WaitUntilWaiting() {
    std::unique_lock lock(gateMutex_);
    gate_.wait(lock, [this] { return waiting_ || !thread_.joinable(); });
}

void TCustomGameQueryThread::Start(PassShared& pass, bool pingLimit) {
    std::lock_guard lock(gateMutex_);
    pass_ = &pass;
    pingLimit_ = pingLimit;
    started_ = true;
    gate_.notify_all();
}

void TCustomGameQueryThread::Shutdown() {
    {
        std::lock_guard lock(gateMutex_);
        if (!started_)
            cancelled_ = true;
        gate_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void TCustomGameQueryThread::Body() {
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
    StationLoop();
    finished_.store(true, std::memory_order_release);
}

void TCustomGameQueryThread::StationLoop() {
    for (;;) {
        if (Stopping())
            return;
        {
            std::unique_lock lock(pass_->queueLock);
            if (pass_->nextIndex > pass_->lastIndex) {
                row_ = -1;
            } else {
                row_ = pass_->nextIndex;
                ++pass_->nextIndex;
            }
            ReleaseQueue(lock);
        }
        if (row_ < 0)
            return;
        // The list does not change during a pass, so the key is read outside the lock, which
        // is then held only for the hand-out itself.
        const QByteArray& key = (*pass_->work)[static_cast<std::size_t>(row_ - 1)].key;
        rec_.Address = HostPart(key);
        rec_.Port = PortPart(key, DefaultStationPort);
        rec_.QueryPort = rec_.Port;
        if (pass_->applicationEnding && pass_->applicationEnding->load(std::memory_order_relaxed))
            return;
        QueryStation();
    }
}

void TCustomGameQueryThread::QueryStation() {
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        answered_ = false;
        replyTime_ = 0;
        reply_.clear();
        if (OpenSocket() && socket_.IsOpen())
            SendQuery();
        const std::uint32_t start = TickNow();
        while (!answered_) {
            if (TicksSince(start) >= static_cast<std::uint32_t>(AnswerWaitMs) || Stopping())
                break;
            if (socket_.IsOpen())
                socket_.HandleEvents(AnswerPollMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(AnswerPollMs));
        }
        std::int64_t sum = 0;
        std::int32_t echo = 0;
        for (int i = 0; i < EchoesPerAttempt; ++i) {
            echo = Echo(rec_.Address);
            sum += echo;
        }
        replyTime_ = echo;
        rec_.Ping = static_cast<std::int32_t>(sum / EchoesPerAttempt);
        socket_.Close();
        if (answered_ || Stopping())
            break;
    }
    if (!answered_ || Stopping()) {
        rec_.clear();
        rec_.HostName = NotResponding;
        rec_.Ping = NoPing;
    } else {
        ParseReply();
    }
    // Datagrams that still arrive belong to a station that is done with.
    answered_ = true;
    if (!Stopping())
        PublishRow();
}

std::int32_t TCustomGameQueryThread::Echo(const QByteArray& host) {
    if (pingLimit_ && failedEchoes_ > FailedEchoLimit)
        return NoPing;
    const std::int32_t result = echo_->Echo(host, rec_.Port).value_or(NoPing);
    if (result == NoPing && pingLimit_)
        ++failedEchoes_;
    return result;
}

void TCustomGameQueryThread::ReleaseQueue(std::unique_lock<std::mutex>& queueLock) {
    queueLock.unlock();
}

void TCustomGameQueryThread::PublishRow() {
    StationRow row;
    row.cells[ColAddress] = rec_.Address + ':' + rec_.Port;
    row.cells[ColName] = rec_.HostName;
    row.cells[ColPing] = QByteArray::number(rec_.Ping);
    row.namePicture = PingPicture(rec_.Ping);
    row.cells[ColListeners] =
        QByteArray::number(rec_.NumPlayers) + '/' + QByteArray::number(rec_.MaxPlayers);
    row.listenersPicture = FullnessPicture(rec_.NumPlayers, rec_.MaxPlayers);
    rows_.Push(row_, std::move(row));
}

} // namespace tunemark
