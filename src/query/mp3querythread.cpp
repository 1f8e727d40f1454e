#include "query/mp3querythread.h"

namespace tunemark {

// The thread runs this object's overrides; it must have ended before they go away.
TMp3QueryThread::~TMp3QueryThread() {
    Shutdown();
}

void TMp3QueryThread::ReleaseQueue(std::unique_lock<std::mutex>& queueLock) {
    if (row_ > 0)
        station_ = &*(*pass_->work)[static_cast<std::size_t>(row_ - 1)].station;
    TCustomGameQueryThread::ReleaseQueue(queueLock);
}

bool TMp3QueryThread::OpenSocket() {
    return socket_.Open(rec_.Address, rec_.QueryPort);
}

void TMp3QueryThread::SendQuery() {
    answered_ = true;
    socket_.HandleEvents(0);
}

void TMp3QueryThread::ParseReply() {
    rec_.Ping = replyTime_;
}

void TMp3QueryThread::PublishRow() {
    if (station_)
        rows_.Push(row_, PublishedRow(*station_, rec_.Ping));
}

} // namespace tunemark
