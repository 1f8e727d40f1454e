#pragma once

// What carries the echo requests of an echo scheduler: one ICMP socket for all of them, or a TCP
// connect each where the system allows no ICMP socket. Tests put a scripted network in its place.
#include "platform/echo.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tunemark {

// Sends requests and reports their outcomes on the thread that made it, from its event loop.
// Matching a reply to its request by packet contents is the transport's work; the scheduler then
// checks that it came from where the request went.
class EchoTransport {
public:
    enum class Sent {
        Waiting,  // out on the network; the outcome follows through the handler
        Answered, // went out and the station answered at once (a connect completed or refused)
        Failed,   // went out and failed at once
        NotSent,  // could not go out
    };
    // A reply to request `sequence` came from `source` (network byte order); no source: the
    // request failed for good and nothing more will come for it.
    using Handler =
        std::function<void(std::uint16_t sequence, std::optional<std::uint32_t> source)>;

    virtual ~EchoTransport() = default;
    // For the log: how the round trips are measured.
    virtual QString name() const = 0;
    // `address` in network byte order; the port only matters to the TCP connect.
    virtual Sent send(std::uint16_t sequence, std::uint32_t address,
                      std::optional<std::uint16_t> port) = 0;
    // The scheduler gave up on the request; nothing is reported for it any more.
    virtual void forget(std::uint16_t sequence) = 0;

    void setHandler(Handler handler) { handler_ = std::move(handler); }

protected:
    void report(std::uint16_t sequence, std::optional<std::uint32_t> source) {
        if (handler_)
            handler_(sequence, source);
    }

private:
    Handler handler_;
};

// The real network: an ICMP socket of the method, else (the system refused it, or the method is
// the TCP connect) a TCP connect per request, which works everywhere.
std::unique_ptr<EchoTransport> openEchoTransport(EchoMethod method = preferredEchoMethod());

// Where a refresh pass gets its transport from: the real network unless a test installed a
// script. Installing does not take ownership; nullptr restores the real network.
class EchoNetwork {
public:
    virtual ~EchoNetwork() = default;
    // Nothing when no echo can be sent at all.
    virtual std::unique_ptr<EchoTransport> openTransport() = 0;
};
EchoNetwork& echoNetwork();
void installEchoNetwork(EchoNetwork* network);

} // namespace tunemark
