#pragma once

#include "query/customgamequerythread.h"

namespace tunemark {

// The station variant: a station counts as answering once its datagram socket is open (nothing
// is sent to it); what the listener sees is the second echo's round trip and the station's row
// as the list described it.
class PingWorker final : public PingWorkerBase {
public:
    using PingWorkerBase::PingWorkerBase;
    ~PingWorker() override;

protected:
    void publishRow() override;
    void releaseQueue(std::unique_lock<std::mutex>& queueLock) override;
    bool openSocket() override;
    void sendQuery() override;
    void parseReply() override;

private:
    const Station* station_ = nullptr;
};

} // namespace tunemark
