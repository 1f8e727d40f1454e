// Echo replies on any bytes, as a raw socket (IPv4 header first) and as a ping socket delivers
// them. Besides the sanitizers' checks: a reply is only ever read from a datagram long enough to
// hold it, and a request packet built from what was read reads back the same.
#include "platform/echo.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (bool withIpHeader : {false, true}) {
        const auto reply = parseEchoReply(data, size, withIpHeader);
        if (!reply)
            continue;
        if (size < (withIpHeader ? 20u : 0u) + 16u)
            std::abort();
        QByteArray packet = echoRequestPacket(reply->identifier, reply->sequence, reply->token);
        packet[0] = 0; // the same packet as a reply
        const auto again =
            parseEchoReply(reinterpret_cast<const unsigned char*>(packet.constData()),
                           std::size_t(packet.size()), false);
        if (!again || again->identifier != reply->identifier ||
            again->sequence != reply->sequence || again->token != reply->token)
            std::abort();
    }
    return 0;
}
