#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tunemark {

// How round-trip times are measured, best first. The ping socket needs the kernel's permission
// (net.ipv4.ping_group_range), the raw socket root or CAP_NET_RAW; the TCP connect works
// everywhere and times the handshake (or its refusal) with the station's own port.
enum class EchoMethod { PingSocket, RawSocket, TcpConnect };

const char* echoMethodName(EchoMethod method);
bool echoMethodUsable(EchoMethod method);
// The best usable method; probed once per process.
EchoMethod preferredEchoMethod();

// One echo: what a status worker needs of the facility. Tests substitute scripted answers.
class EchoService {
public:
    virtual ~EchoService() = default;
    // Round trip in milliseconds, or nothing when no reply came in time or the host does not
    // resolve. The port is only used when the method needs one.
    virtual std::optional<std::int32_t> echo(const QByteArray& host, const QByteArray& port) = 0;
    // For the log: how the round trips are measured.
    virtual QString methodName() const = 0;
};

// Sends ICMP echo requests (64 bytes of payload, TTL 64) and waits up to the time-out for the
// matching reply. Replies are matched by identifier, sequence, source and a per-requester token
// in the payload, so requesters running side by side never take each other's replies. Not
// thread-safe: each thread owns its own requester.
class EchoRequester final : public EchoService {
public:
    static constexpr int PayloadSize = 64;
    static constexpr int TimeToLive = 64;
    static constexpr int DefaultTimeoutMs = 1500;

    explicit EchoRequester(EchoMethod method = preferredEchoMethod(),
                           int timeoutMs = DefaultTimeoutMs);
    ~EchoRequester() override;
    EchoRequester(const EchoRequester&) = delete;
    EchoRequester& operator=(const EchoRequester&) = delete;

    EchoMethod method() const { return method_; }
    QString methodName() const override { return QString::fromLatin1(echoMethodName(method_)); }
    std::optional<std::int32_t> echo(const QByteArray& host, const QByteArray& port) override;

private:
    bool resolve(const QByteArray& host);
    bool openIcmpSocket();
    std::optional<std::int32_t> icmpEcho();
    std::optional<std::int32_t> tcpEcho(const QByteArray& port);

    EchoMethod method_;
    int timeoutMs_;
    int fd_ = -1;
    QByteArray lastHost_;
    bool lastResolved_ = false;
    std::uint32_t address_ = 0; // network byte order
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint64_t token_ = 0;
};

} // namespace tunemark
