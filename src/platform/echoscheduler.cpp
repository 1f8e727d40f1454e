#include "platform/echoscheduler.h"

#include "platform/seams.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunemark {

EchoScheduler::EchoScheduler(EchoMethod method, int timeoutMs, QObject* parent)
    : QObject(parent), method_(method), timeoutMs_(timeoutMs), identifier_(newEchoIdentifier()),
      token_(newEchoToken()) {
    if (method_ != EchoMethod::TcpConnect) {
        fd_ = openEchoSocket(method_, identifier_);
        if (fd_ < 0) {
            method_ = EchoMethod::TcpConnect;
        } else {
            readNotifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            connect(readNotifier_.get(), &QSocketNotifier::activated, this,
                    &EchoScheduler::readReplies);
        }
    }
    sweepTimer_.setTimerType(Qt::PreciseTimer);
    sweepTimer_.setInterval(SweepMs);
    connect(&sweepTimer_, &QTimer::timeout, this, &EchoScheduler::sweep);
}

EchoScheduler::~EchoScheduler() {
    for (auto& [sequence, flight] : flights_) {
        flight.notifier.reset();
        if (flight.fd >= 0)
            ::close(flight.fd);
    }
    readNotifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void EchoScheduler::submit(Job job) {
    std::lock_guard lock(submitMutex_);
    submitted_.push_back(std::move(job));
    if (!std::exchange(wakeQueued_, true))
        QMetaObject::invokeMethod(this, &EchoScheduler::pump, Qt::QueuedConnection);
}

bool EchoScheduler::idle() const {
    std::lock_guard lock(submitMutex_);
    return submitted_.empty() && waiting_.empty() && flights_.empty();
}

bool EchoScheduler::windowOpen() const {
    if (failureLimit_) {
        // Past the limit nothing is sent any more, so nothing needs to wait.
        if (failed_ > *failureLimit_)
            return true;
        if (static_cast<int>(flights_.size()) >= *failureLimit_ + 1 - failed_)
            return false;
    }
    return live_ < LiveWindow;
}

void EchoScheduler::pump() {
    {
        std::lock_guard lock(submitMutex_);
        wakeQueued_ = false;
        for (Job& job : submitted_)
            waiting_.push_back(Pending{std::move(job)});
        submitted_.clear();
    }
    while (!waiting_.empty() && windowOpen()) {
        Pending next = std::move(waiting_.front());
        waiting_.pop_front();
        startEcho(std::move(next));
    }
    if (flights_.empty() && waiting_.empty())
        sweepTimer_.stop();
    else if (!sweepTimer_.isActive())
        sweepTimer_.start();
}

std::uint16_t EchoScheduler::freeSequence() {
    do {
        ++nextSequence_;
    } while (flights_.count(nextSequence_));
    return nextSequence_;
}

void EchoScheduler::startEcho(Pending pending) {
    if (failureLimit_ && failed_ > *failureLimit_) {
        echoOver(std::move(pending), std::nullopt);
        return;
    }
    if (!pending.job.address) {
        echoOver(std::move(pending), std::nullopt);
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = *pending.job.address;
    const std::uint16_t sequence = freeSequence();
    Flight flight;
    flight.sentAt = tickNow();

    if (method_ == EchoMethod::TcpConnect) {
        const int fd = pending.job.port ? openEchoSocket(EchoMethod::TcpConnect, 0) : -1;
        if (fd < 0) {
            echoOver(std::move(pending), std::nullopt);
            return;
        }
        to.sin_port = htons(*pending.job.port);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        const int error = rc == 0 ? 0 : errno;
        ++sent_;
        if (error != EINPROGRESS) {
            ::close(fd);
            // A refusal is an answer from the station's host all the same.
            std::optional<std::int32_t> result;
            if (error == 0 || error == ECONNREFUSED)
                result = static_cast<std::int32_t>(ticksSince(flight.sentAt));
            echoOver(std::move(pending), result);
            return;
        }
        flight.fd = fd;
        flight.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connect(flight.notifier.get(), &QSocketNotifier::activated, this,
                [this, sequence] { connectDone(sequence); });
    } else {
        const QByteArray packet = echoRequestPacket(identifier_, sequence, token_);
        if (sendto(fd_, packet.constData(), static_cast<std::size_t>(packet.size()), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
            echoOver(std::move(pending), std::nullopt);
            return;
        }
        ++sent_;
    }
    flight.pending = std::move(pending);
    ++live_;
    flights_.emplace(sequence, std::move(flight));
}

void EchoScheduler::readReplies() {
    unsigned char buffer[1500];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0)
            break;
        const auto reply =
            parseEchoReply(buffer, static_cast<std::size_t>(got), method_ == EchoMethod::RawSocket);
        if (!reply)
            continue;
        const auto it = flights_.find(reply->sequence);
        if (it == flights_.end())
            continue;
        // A ping socket's identifier is assigned by the kernel, which already routes only our
        // replies here; the raw socket must check it.
        const bool idMatches =
            method_ == EchoMethod::PingSocket || reply->identifier == identifier_;
        if (idMatches && reply->token == token_ &&
            from.sin_addr.s_addr == *it->second.pending.job.address)
            finishFlight(it, static_cast<std::int32_t>(ticksSince(it->second.sentAt)));
    }
    pump();
}

void EchoScheduler::connectDone(std::uint16_t sequence) {
    const auto it = flights_.find(sequence);
    if (it == flights_.end())
        return;
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(it->second.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    std::optional<std::int32_t> result;
    if (error == 0 || error == ECONNREFUSED)
        result = static_cast<std::int32_t>(ticksSince(it->second.sentAt));
    finishFlight(it, result);
    pump();
}

void EchoScheduler::sweep() {
    std::vector<std::uint16_t> expired;
    for (auto& [sequence, flight] : flights_) {
        const std::uint32_t age = ticksSince(flight.sentAt);
        if (flight.live && age >= static_cast<std::uint32_t>(LiveMs)) {
            flight.live = false;
            --live_;
        }
        if (age >= static_cast<std::uint32_t>(timeoutMs_))
            expired.push_back(sequence);
    }
    for (std::uint16_t sequence : expired) {
        const auto it = flights_.find(sequence);
        if (it != flights_.end())
            finishFlight(it, std::nullopt);
    }
    pump();
}

void EchoScheduler::finishFlight(std::map<std::uint16_t, Flight>::iterator it,
                                 std::optional<std::int32_t> result) {
    Flight& flight = it->second;
    if (flight.live)
        --live_;
    flight.notifier.reset();
    if (flight.fd >= 0)
        ::close(flight.fd);
    Pending pending = std::move(flight.pending);
    flights_.erase(it);
    echoOver(std::move(pending), result);
}

void EchoScheduler::echoOver(Pending pending, std::optional<std::int32_t> result) {
    if (!result && failureLimit_)
        ++failed_;
    if (--pending.job.echoes > 0) {
        waiting_.push_front(std::move(pending));
        return;
    }
    if (Done done = std::move(pending.job.done))
        done(result);
}

} // namespace tunemark
