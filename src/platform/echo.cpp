/*
 * Builds and reads ICMP echo packets, opens the sockets that requests travel on and finds out
 * which kind the system grants. echoRequestPacket() writes identifier, sequence and token at the
 * offsets where parseEchoReply() looks for them, so the two must change together. A method is
 * probed by opening its socket and closing it again, and preferredEchoMethod() keeps its choice
 * for the life of the process.
 */
#include "platform/echo.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>

namespace tunemark {
namespace {

constexpr std::size_t HeaderSize = 8; // ICMP echo header: type, code, checksum, id, sequence

// Adds big-endian 16-bit words and returns the complement of the folded sum. Words 0x0800 and
// 0xF900 give 0x10100, folded to 0x0101, so the result is 0xFEFE.
std::uint16_t internetChecksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    // One fold can carry again: 0x1FFFF becomes 0x10000 and only then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// The kernel lets a process open a ping socket only when one of its groups lies in this range;
// reading it first spares a failing socket call and explains the choice in the log.
bool pingGroupAllowed() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> parts = file.readAll().simplified().split(' ');
    if (parts.size() != 2)
        return false;
    bool okLow = false, okHigh = false;
    const qulonglong low = parts[0].toULongLong(&okLow);
    const qulonglong high = parts[1].toULongLong(&okHigh);
    // The kernel's default "1 0" is an empty range, so low > high means that no group is allowed.
    if (!okLow || !okHigh || low > high)
        return false;
    auto inRange = [&](gid_t g) { return g >= low && g <= high; };
    if (inRange(getegid()))
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i) {
        if (inRange(groups[i]))
            return true;
    }
    return false;
}

int openSocketFor(EchoMethod method) {
    switch (method) {
    case EchoMethod::PingSocket:
        return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    case EchoMethod::RawSocket:
        return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    case EchoMethod::TcpConnect:
        return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    return -1;
}

} // namespace

std::uint16_t newEchoIdentifier() {
    // The factor sets neighbouring process numbers apart: process 10 starts at 79190 mod 65536 =
    // 13654, process 11 at 21573. The count wraps to 0 after 65535.
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(getpid() * 7919u)};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t newEchoToken() {
    static std::atomic<std::uint64_t> counter{0};
    // A generator per thread needs no lock; the atomic counter is the only state the threads
    // share.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator() ^ counter.fetch_add(1, std::memory_order_relaxed);
}

int openEchoSocket(EchoMethod method, std::uint16_t identifier) {
    const int fd = openSocketFor(method);
    if (fd < 0)
        return -1;
    const int ttl = EchoTimeToLive;
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (method == EchoMethod::TcpConnect) {
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else if (method == EchoMethod::RawSocket) {
        // A raw socket sees every ICMP packet of the machine. Let the kernel drop all but echo
        // replies carrying our identifier, so requesters do not wade through each other's
        // traffic or overflow their buffers with it.
        sock_filter code[] = {
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 3),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        // The filter puts the IP header length in X, tests the type at X + 0 and the identifier at
        // X + 4, then returns all bytes or 0, which drops the packet. Jump offsets count skipped
        // instructions, so inserting one means adjusting them. The kernel copies the program, so
        // the local array may go.
        sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    }
    return fd;
}

std::optional<EchoReply> parseEchoReply(const unsigned char* data, std::size_t size,
                                        bool withIpHeader) {
    std::size_t offset = 0;
    if (withIpHeader) {
        if (size < 20)
            return std::nullopt;
        // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and
        // IP options raise it to at most 60.
        offset = static_cast<std::size_t>(data[0] & 0x0F) * 4;
        if ((data[0] >> 4) != 4 || offset < 20)
            return std::nullopt;
    }
    // The offset comes from the packet itself, so it is compared with the size first; otherwise
    // the unsigned subtraction would wrap. After a 20-byte IP header at least 36 bytes are needed.
    if (size < offset || size - offset < HeaderSize + sizeof(std::uint64_t))
        return std::nullopt;
    const unsigned char* icmp = data + offset;
    if (icmp[0] != ICMP_ECHOREPLY || icmp[1] != 0)
        return std::nullopt;
    EchoReply reply;
    reply.identifier = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
    reply.sequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
    // Copied in host byte order, as echoRequestPacket() wrote it; the copy also avoids an
    // unaligned read.
    std::memcpy(&reply.token, icmp + HeaderSize, sizeof reply.token);
    return reply;
}

QByteArray echoRequestPacket(std::uint16_t identifier, std::uint16_t sequence,
                             std::uint64_t token) {
    unsigned char packet[HeaderSize + EchoPayloadSize] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<unsigned char>(identifier >> 8);
    packet[5] = static_cast<unsigned char>(identifier & 0xFF);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence & 0xFF);
    std::memcpy(packet + HeaderSize, &token, sizeof token);
    for (std::size_t i = HeaderSize + sizeof token; i < sizeof packet; ++i)
        packet[i] = static_cast<unsigned char>(i);
    // Must come after all other fields are filled and while bytes 2 and 3 are still zero.
    const std::uint16_t sum = internetChecksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum & 0xFF);
    return QByteArray(reinterpret_cast<const char*>(packet), sizeof packet);
}

const char* echoMethodName(EchoMethod method) {
    switch (method) {
    case EchoMethod::PingSocket:
        return "ICMP ping socket";
    case EchoMethod::RawSocket:
        return "raw ICMP socket";
    case EchoMethod::TcpConnect:
        return "TCP connect time";
    }
    return "?";
}

bool echoMethodUsable(EchoMethod method) {
    if (method == EchoMethod::PingSocket && !pingGroupAllowed())
        return false;
    const int fd = openSocketFor(method);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

EchoMethod preferredEchoMethod() {
    // A local static is initialised once even when several threads arrive together. Permissions
    // granted later are not noticed before the next start.
    static const EchoMethod preferred = [] {
        if (echoMethodUsable(EchoMethod::PingSocket))
            return EchoMethod::PingSocket;
        if (echoMethodUsable(EchoMethod::RawSocket))
            return EchoMethod::RawSocket;
        return EchoMethod::TcpConnect;
    }();
    return preferred;
}

} // namespace tunemark
