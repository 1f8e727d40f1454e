#include "chat/channelname.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tunemark {

namespace {

// Bytes no server takes in a channel name, and those that would make a name look like (or, as
// servers fold case, equal) one with a ':' in it.
bool needsDigest(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f || c == ' ' || c == ',' || c == channelColonStandIn || c == '\\' ||
           c == '{' || c == '}' || c == '^';
}

constexpr qsizetype digestLength = 8;

} // namespace

QByteArray channelWireName(QByteArrayView programName, qsizetype maxLength) {
    QByteArray wire;
    wire.reserve(programName.size() + 1);
    if (!programName.startsWith('#'))
        wire.append('#');
    bool refused = false;
    for (const char c : programName) {
        if (c == ':') {
            wire.append(channelColonStandIn);
        } else if (needsDigest(c)) {
            refused = true;
        } else {
            wire.append(c);
        }
    }
    if (!refused && wire.size() <= maxLength)
        return wire;
    // Room for '~' and the digest, cut between UTF-8 characters.
    qsizetype keep = std::max<qsizetype>(1, std::min(wire.size(), maxLength - 1 - digestLength));
    while (keep > 1 && keep < wire.size() &&
           (static_cast<unsigned char>(wire[keep]) & 0xC0) == 0x80)
        --keep;
    wire.truncate(keep);
    wire.append('~');
    wire.append(QCryptographicHash::hash(programName, QCryptographicHash::Sha256)
                    .toHex()
                    .left(digestLength));
    return wire;
}

} // namespace tunemark
