// Chat server lines and the file offers inside them on any bytes. Besides the sanitizers'
// checks: a valid message keeps within the parameter and tag limits and holds no line end, a
// server time reads as UTC, an offer never claims a size below "unknown", what is shown holds
// nothing that breaks a line, a nickname shows every character that cannot be seen written
// out, an announcement leaves sane capabilities, and a channel name from any bytes is one
// servers take.
#include "chat/channelname.h"
#include "chat/ircmessage.h"
#include "chat/servercapabilities.h"
#include "model/singlelinetext.h"

#include <algorithm>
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
        if (message.tags.size() > maxIrcTags)
            std::abort();
        for (const IrcTag& tag : message.tags) {
            if (tag.key.isEmpty() || tag.value.size() > text.size())
                std::abort();
        }
        if (const QDateTime when = serverTime(message);
            when.isValid() && when.timeSpec() != Qt::UTC)
            std::abort();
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

    const QString shown = shownText(text);
    for (const QChar c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
            c.unicode() == 0x85 || c.unicode() == 0x202E)
            std::abort();
    }
    if (withoutFormatting(text).size() > text.size())
        std::abort();
    // A nickname shows nothing that cannot be seen, and the same one with a hidden mark added
    // never looks like it.
    const QString nick = shownNickname(text);
    if (singleLineText(nick) != nick || nick.contains(QChar(0x200B)) ||
        nick.contains(QChar(0x200D)) || nick.contains(QChar(0xA0)) ||
        shownNickname(text.toByteArray() + "\xe2\x80\x8b") == nick)
        std::abort();

    ServerCapabilities capabilities;
    capabilities.apply(message);
    if (capabilities.channelLength() < 16 || capabilities.channelLength() > 200)
        std::abort();
    const QByteArray wire = channelWireName(text, capabilities.channelLength());
    if (wire.size() > std::max<qsizetype>(capabilities.channelLength(), 1 + 1 + 8) ||
        !buildLine("JOIN", {wire}).has_value() || wire.contains(':'))
        std::abort();
    (void)foldCase(text, CaseMapping::Rfc1459);
    return 0;
}
