// Chat server lines and the file offers inside them on any bytes. Besides the sanitizers'
// checks: a valid message keeps within the parameter limit and holds no line end, and an offer
// never claims a size below "unknown".
#include "chat/ircmessage.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));

    const IrcMessage message = parseLine(text);
    if (message.isValid()) {
        if (message.params.size() > maxIrcParams)
            std::abort();
        for (const QByteArray& p : message.params) {
            if (p.contains('\r') || p.contains('\n') || p.contains('\0'))
                std::abort();
        }
        (void)message.numeric();
        const QByteArray last =
            message.params.isEmpty() ? QByteArray() : message.params.constLast();
        if (isCtcp(last)) {
            const QByteArrayView body = ctcpBody(last);
            (void)ctcpCommand(body);
            (void)ctcpArgument(body);
            (void)parseDccSend(body);
        }
    }

    if (const auto offer = parseDccSend(text)) {
        if (offer->size < -1)
            std::abort();
    }
    const QByteArray framed = ctcpFrame(text);
    if (framed.count('\x01') != 2 || framed.contains('\r') || framed.contains('\n'))
        std::abort();
    (void)sanitizeText(text);
    (void)foldCase(text, CaseMapping::Rfc1459);
    return 0;
}
