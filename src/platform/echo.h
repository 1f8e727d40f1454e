#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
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

inline constexpr int EchoPayloadSize = 64;
inline constexpr int EchoTimeToLive = 64;
inline constexpr int EchoTimeoutMs = 1500;

// A non-blocking socket for the method with the time to live set: the ICMP socket every request
// goes out on, or for the TCP connect one fresh socket per request (closed with a reset, so
// thousands of stations leave nothing in TIME_WAIT). A raw socket lets only echo replies
// carrying the identifier through. -1 when the system refuses.
int openEchoSocket(EchoMethod method, std::uint16_t identifier);
// Identifiers and tokens that differ between the requesters of the process.
std::uint16_t newEchoIdentifier();
std::uint64_t newEchoToken();

// What an echo reply says about the request it answers. The token is the first eight bytes of
// the payload, as the requester wrote them.
struct EchoReply {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::uint64_t token = 0;
};

// Reads an ICMP echo reply from a datagram as a socket delivers it: a raw socket's datagram
// begins with the IPv4 header, a ping socket's with the ICMP header. Nothing when it is anything
// else or too short. Pure; reads only within the given bytes.
std::optional<EchoReply> parseEchoReply(const unsigned char* data, std::size_t size,
                                        bool withIpHeader);

// An ICMP echo request of EchoPayloadSize bytes of payload carrying the token, checksum filled in.
QByteArray echoRequestPacket(std::uint16_t identifier, std::uint16_t sequence, std::uint64_t token);

} // namespace tunemark
