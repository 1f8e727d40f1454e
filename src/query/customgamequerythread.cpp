/*
 * Measures stations on a worker thread, from start signal to finished row. The thread waits at a
 * gate until start gives it a pass, then takes station numbers from the pass's queue until none is
 * left or a stop is asked for. For each it sends a query through the derived class, waits for the
 * answer, times echoes and queues a row that the GUI thread collects. The gate mutex guards the
 * start and cancel flags, the pass's own lock guards the queue position, and RowHandOver guards
 * the rows.
 */
#include "query/customgamequerythread.h"

#include "model/netutils.h"
#include "platform/seams.h"

#include <chrono>

namespace tunemark {

void RowHandOver::push(int gridRow, StationRow row) {
    std::lock_guard lock(mutex_);
    rows_.emplace_back(gridRow, std::move(row));
}

// Swapping with an empty vector keeps the lock short however many rows are waiting, so the worker
// is hardly held up.
std::vector<std::pair<int, StationRow>> RowHandOver::takeAll() {
    std::vector<std::pair<int, StationRow>> taken;
    std::lock_guard lock(mutex_);
    taken.swap(rows_);
    return taken;
}

PingWorkerBase::PingWorkerBase(std::unique_ptr<EchoService> echo) : echo_(std::move(echo)) {}

PingWorkerBase::~PingWorkerBase() {
    shutdown();
}

void PingWorkerBase::spawn() {
    thread_ = std::thread([this] { body(); });
}

void PingWorkerBase::waitUntilWaiting() {
    std::unique_lock lock(gateMutex_);
    gate_.wait(lock, [this] { return waiting_ || !thread_.joinable(); });
}

// The pass is stored under the gate lock before the flag is set, so the woken thread sees it;
// stopping() reads through that pointer and must not be called earlier.
void PingWorkerBase::start(PassShared& pass, bool pingLimit) {
    std::lock_guard lock(gateMutex_);
    pass_ = &pass;
    pingLimit_ = pingLimit;
    started_ = true;
    gate_.notify_all();
}

// Cancels a thread still at the gate. One that was started is not interrupted here: it ends when
// the queue runs out or the pass's stop flag is set, and the join blocks until then. A second call
// finds nothing to join.
void PingWorkerBase::shutdown() {
    {
        std::lock_guard lock(gateMutex_);
        if (!started_)
            cancelled_ = true;
        gate_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void PingWorkerBase::body() {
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
    // Pairs with the acquire load in finished(): whoever sees true also sees what the thread wrote
    // before.
    finished_.store(true, std::memory_order_release);
}

void PingWorkerBase::stationLoop() {
    for (;;) {
        if (stopping())
            return;
        {
            std::unique_lock lock(pass_->queueLock);
            // With lastIndex 3 the queue hands out 1, 2 and 3; then nextIndex is 4 and each
            // further caller gets -1, which ends its loop.
            if (pass_->nextIndex > pass_->lastIndex) {
                row_ = -1;
            } else {
                row_ = pass_->nextIndex;
                ++pass_->nextIndex;
            }
            releaseQueue(lock);
        }
        if (row_ < 0)
            return;
        // The list does not change during a pass, so the key is read outside the lock, which
        // is then held only for the hand-out itself.
        const QByteArray& key = (*pass_->work)[static_cast<std::size_t>(row_ - 1)].key;
        rec_.address = hostPart(key);
        rec_.port = portPart(key, DefaultStationPort);
        rec_.queryPort = rec_.port;
        if (pass_->applicationEnding && pass_->applicationEnding->load(std::memory_order_relaxed))
            return;
        queryStation();
    }
}

// Makes up to two attempts, each a query, a wait for the answer and two echoes. Answered_ is not
// set in this method until the end, so the wait relies on the derived class setting it while
// socket events are handled.
void PingWorkerBase::queryStation() {
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        answered_ = false;
        replyTime_ = 0;
        reply_.clear();
        if (openSocket() && socket_.isOpen())
            sendQuery();
        const std::uint32_t start = tickNow();
        while (!answered_) {
            if (ticksSince(start) >= static_cast<std::uint32_t>(AnswerWaitMs) || stopping())
                break;
            if (socket_.isOpen())
                socket_.handleEvents(AnswerPollMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(AnswerPollMs));
        }
        std::int64_t sum = 0;
        std::int32_t roundTrip = 0;
        for (int i = 0; i < EchoesPerAttempt; ++i) {
            roundTrip = echo(rec_.address);
            sum += roundTrip;
        }
        // The last echo is kept as the reply time, while the ping is the mean with its fraction
        // cut off: 40 and 61 give 50.
        replyTime_ = roundTrip;
        rec_.ping = static_cast<std::int32_t>(sum / EchoesPerAttempt);
        socket_.close();
        if (answered_ || stopping())
            break;
    }
    if (!answered_ || stopping()) {
        rec_.clear();
        rec_.hostName = NotResponding;
        rec_.ping = NoPing;
    } else {
        parseReply();
    }
    // Datagrams that still arrive belong to a station that is done with.
    answered_ = true;
    // A stopped pass publishes nothing, so the station keeps the row it had.
    if (!stopping())
        publishRow();
}

// With the limit on, failures add up over all stations of this worker and a success does not reset
// them. The sixth failure passes the limit of 5, and from then on NoPing is returned without
// sending anything.
std::int32_t PingWorkerBase::echo(const QByteArray& host) {
    if (pingLimit_ && failedEchoes_ > FailedEchoLimit)
        return NoPing;
    const std::int32_t result = echo_->echo(host, rec_.port).value_or(NoPing);
    if (result == NoPing && pingLimit_)
        ++failedEchoes_;
    return result;
}

void PingWorkerBase::releaseQueue(std::unique_lock<std::mutex>& queueLock) {
    queueLock.unlock();
}

void PingWorkerBase::publishRow() {
    StationRow row;
    row.cells[ColAddress] = rec_.address + ':' + rec_.port;
    row.cells[ColName] = rec_.hostName;
    row.cells[ColPing] = QByteArray::number(rec_.ping);
    row.namePicture = pingPicture(rec_.ping);
    row.cells[ColListeners] =
        QByteArray::number(rec_.numPlayers) + '/' + QByteArray::number(rec_.maxPlayers);
    row.listenersPicture = fullnessPicture(rec_.numPlayers, rec_.maxPlayers);
    rows_.push(row_, std::move(row));
}

} // namespace tunemark
