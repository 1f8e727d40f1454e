#include "platform/echotransport.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace tunemark {
namespace {

// A notifier may not be destroyed inside its own signal; it goes once control is back in the
// event loop.
void retire(std::unique_ptr<QSocketNotifier> notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

// Every request on one ICMP socket. Replies carry the socket's identifier (a ping socket's is
// the kernel's) and a token of this transport in their payload, so transports side by side never
// take each other's replies.
class IcmpTransport final : public EchoTransport {
public:
    IcmpTransport(EchoMethod method, int fd, std::uint16_t identifier)
        : method_(method), fd_(fd), identifier_(identifier), token_(newEchoToken()),
          notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readReplies(); });
    }
    ~IcmpTransport() override {
        notifier_.reset();
        ::close(fd_);
    }

    QString name() const override { return QString::fromLatin1(echoMethodName(method_)); }

    Sent send(std::uint16_t sequence, std::uint32_t address,
              std::optional<std::uint16_t>) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        const QByteArray packet = echoRequestPacket(identifier_, sequence, token_);
        if (sendto(fd_, packet.constData(), static_cast<std::size_t>(packet.size()), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            return Sent::NotSent;
        return Sent::Waiting;
    }

    // A late reply names a sequence the scheduler no longer waits for; it drops it.
    void forget(std::uint16_t) override {}

private:
    void readReplies() {
        unsigned char buffer[1500];
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (got < 0)
                return;
            const auto reply = parseEchoReply(buffer, static_cast<std::size_t>(got),
                                              method_ == EchoMethod::RawSocket);
            if (!reply || reply->token != token_)
                continue;
            // A ping socket's identifier is assigned by the kernel, which already routes only
            // our replies here; the raw socket must check it.
            if (method_ == EchoMethod::RawSocket && reply->identifier != identifier_)
                continue;
            report(reply->sequence, from.sin_addr.s_addr);
        }
    }

    EchoMethod method_;
    int fd_;
    std::uint16_t identifier_;
    std::uint64_t token_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// A non-blocking connect to the station's port per request: the handshake, or its refusal, is
// the answer.
class TcpConnectTransport final : public EchoTransport {
public:
    ~TcpConnectTransport() override {
        for (auto& [sequence, connect] : connects_) {
            connect.notifier.reset();
            ::close(connect.fd);
        }
    }

    QString name() const override {
        return QString::fromLatin1(echoMethodName(EchoMethod::TcpConnect));
    }

    Sent send(std::uint16_t sequence, std::uint32_t address,
              std::optional<std::uint16_t> port) override {
        if (!port)
            return Sent::NotSent;
        const int fd = openEchoSocket(EchoMethod::TcpConnect, 0);
        if (fd < 0)
            return Sent::NotSent;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        to.sin_port = htons(*port);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        const int error = rc == 0 ? 0 : errno;
        if (error != EINPROGRESS) {
            ::close(fd);
            return answered(error) ? Sent::Answered : Sent::Failed;
        }
        Connect& connect = connects_[sequence];
        connect.fd = fd;
        connect.address = address;
        connect.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(connect.notifier.get(), &QSocketNotifier::activated,
                         connect.notifier.get(), [this, sequence] { connectDone(sequence); });
        return Sent::Waiting;
    }

    void forget(std::uint16_t sequence) override {
        const auto it = connects_.find(sequence);
        if (it == connects_.end())
            return;
        retire(std::move(it->second.notifier));
        ::close(it->second.fd);
        connects_.erase(it);
    }

private:
    struct Connect {
        int fd = -1;
        std::uint32_t address = 0;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    // A refusal is an answer from the station's host all the same.
    static bool answered(int error) { return error == 0 || error == ECONNREFUSED; }

    void connectDone(std::uint16_t sequence) {
        const auto it = connects_.find(sequence);
        if (it == connects_.end())
            return;
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(it->second.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        const std::uint32_t address = it->second.address;
        forget(sequence);
        report(sequence, answered(error) ? std::optional<std::uint32_t>(address) : std::nullopt);
    }

    std::map<std::uint16_t, Connect> connects_;
};

class RealNetwork final : public EchoNetwork {
public:
    std::unique_ptr<EchoTransport> openTransport() override { return openEchoTransport(); }
};

RealNetwork realNetwork;
EchoNetwork* currentNetwork = &realNetwork;

} // namespace

std::unique_ptr<EchoTransport> openEchoTransport(EchoMethod method) {
    if (method != EchoMethod::TcpConnect) {
        const std::uint16_t identifier = newEchoIdentifier();
        const int fd = openEchoSocket(method, identifier);
        if (fd >= 0)
            return std::make_unique<IcmpTransport>(method, fd, identifier);
    }
    return std::make_unique<TcpConnectTransport>();
}

EchoNetwork& echoNetwork() {
    return *currentNetwork;
}

void installEchoNetwork(EchoNetwork* network) {
    currentNetwork = network ? network : &realNetwork;
}

} // namespace tunemark
