#include "query/mp3querythread.h"

namespace tunemark {

// The thread runs this object's overrides; it must have ended before they go away.
PingWorker::~PingWorker() {
    shutdown();
}

void PingWorker::releaseQueue(std::unique_lock<std::mutex>& queueLock) {
    if (row_ > 0)
        station_ = &*(*pass_->work)[static_cast<std::size_t>(row_ - 1)].station;
    PingWorkerBase::releaseQueue(queueLock);
}

bool PingWorker::openSocket() {
    return socket_.open(rec_.address, rec_.queryPort);
}

void PingWorker::sendQuery() {
    answered_ = true;
    socket_.handleEvents(0);
}

void PingWorker::parseReply() {
    rec_.ping = replyTime_;
}

void PingWorker::publishRow() {
    if (station_)
        rows_.push(row_, publishedRow(*station_, rec_.ping));
}

} // namespace tunemark
