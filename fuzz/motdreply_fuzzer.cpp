// Message-of-the-day replies on any bytes. Besides the sanitizers' checks: a message text holds
// no NUL, and merging the steered settings twice adds nothing new.
#include "motd/motdreply.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    const MotdReply reply = parseMotdReply(datagram);
    if (reply.marker == MotdMarker::None && !reply.messageLines.isEmpty())
        std::abort();
    if (motdMessageText(reply.messageLines).contains(QChar(0)))
        std::abort();

    QList<SteeredSetting> pending;
    mergeSteeredSettings(pending, reply.settingLines);
    const QList<SteeredSetting> once = pending;
    mergeSteeredSettings(pending, reply.settingLines);
    if (pending != once)
        std::abort();
    for (const SteeredSetting& s : pending) {
        if (steeredSettingName(s.name) != std::optional<QByteArray>(s.name))
            std::abort();
    }
    return 0;
}
