#pragma once

#include "query/customgamequerythread.h"

namespace tunemark {

// The station variant: a station counts as answering once its datagram socket is open (nothing
// is sent to it); what the listener sees is the second echo's round trip and the station's row
// as the list described it.
class TMp3QueryThread final : public TCustomGameQueryThread {
public:
    using TCustomGameQueryThread::TCustomGameQueryThread;
    ~TMp3QueryThread() override;

protected:
    void PublishRow() override;
    void ReleaseQueue(std::unique_lock<std::mutex>& queueLock) override;
    bool OpenSocket() override;
    void SendQuery() override;
    void ParseReply() override;

private:
    const TMp3Server* station_ = nullptr;
};

} // namespace tunemark
