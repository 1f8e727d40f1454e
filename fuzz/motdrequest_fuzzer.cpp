// The message server's datagram classifier on any bytes: besides the sanitizers' checks, only
// short "MOTD|" datagrams are ever answered.
#include "motdrequest.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    if (classifyDatagram(datagram) == DatagramKind::MotdRequest &&
        (datagram.size() > MaxRequestBytes || !datagram.startsWith("MOTD|") ||
         !datagram.endsWith('|')))
        std::abort();
    return 0;
}
