#include "chat/channelname.h"

#include <QCryptographicHash>

namespace tunemark {

namespace {

bool isPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

void appendEscaped(QByteArray& out, QByteArrayView bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : bytes) {
        if (isPlain(c)) {
            out.append(c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            out.append('=').append(hex[b >> 4]).append(hex[b & 0xf]);
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray channelWireName(QByteArrayView programName) {
    QByteArray wire("#");
    if (programName.startsWith('#')) {
        appendEscaped(wire, programName.sliced(1));
    } else {
        wire.append("=-");
        appendEscaped(wire, programName);
    }
    if (wire.size() <= maxWireChannelLength)
        return wire;
    const QByteArray digest =
        QCryptographicHash::hash(programName, QCryptographicHash::Sha256).toHex().left(40);
    return QByteArray("#=h") + digest;
}

std::optional<QByteArray> channelProgramName(QByteArrayView wireName) {
    if (!wireName.startsWith('#') || wireName.size() > maxWireChannelLength)
        return std::nullopt;
    QByteArrayView rest = wireName.sliced(1);
    QByteArray name;
    if (rest.startsWith("=-"))
        rest = rest.sliced(2);
    else
        name.append('#');
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (isPlain(c)) {
            name.append(c);
            continue;
        }
        if (c != '=' || i + 2 >= rest.size())
            return std::nullopt;
        const int high = hexValue(rest[i + 1]);
        const int low = hexValue(rest[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char decoded = char((high << 4) | low);
        name.append(decoded);
        i += 2;
    }
    // Catches what the encoder never writes: an escaped plain byte, or a name so long that it
    // would have gone as a digest.
    if (channelWireName(name) != wireName)
        return std::nullopt;
    return name;
}

} // namespace tunemark
