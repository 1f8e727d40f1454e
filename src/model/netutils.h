#pragma once

#include "platform/numbertext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

// Small shared helpers for the backslash key/value text the list servers speak, host:port text,
// rounding and checksums, and the two calls that leave the program (browser, player).
namespace tunemark {

// Reads one field of a backslash-separated stream. The text is consumed in place.
QByteArray nextField(QByteArray& text);

// Key, then value, as two nextField calls.
std::pair<QByteArray, QByteArray> nextPair(QByteArray& text);

// Value that follows the first "\name\" anywhere in the record, up to the next backslash or
// control character. Case-sensitive; the first hit wins even when it lies inside a value.
QByteArray valueOf(QByteArrayView record, QByteArrayView name);

// The host of "host:port": the text before the first colon, or the whole text when it has none.
// A bracketed IPv6 literal ("[::1]:8000") is kept whole with its brackets, and a stream path
// ("host:port/path") is never part of the host or the port.
QByteArray hostPart(QByteArrayView address);
// The port after the host when it reads as a number, else the default.
QByteArray portPart(QByteArrayView address, QByteArrayView defaultPort);
// The same, as views into the address (or the default) without copying.
QByteArrayView hostPartView(QByteArrayView address);
QByteArrayView portPartView(QByteArrayView address, QByteArrayView defaultPort);
// Where the host of an address ends: after the closing bracket of an IPv6 literal, else at the
// first colon, or at the first slash of a path when there is no colon before it.
inline qsizetype hostEnd(QByteArrayView address) {
    if (address.startsWith('[')) {
        const qsizetype close = address.indexOf(']');
        if (close > 0)
            return close + 1;
    }
    qsizetype end = 0;
    while (end < address.size() && address[end] != ':' && address[end] != '/')
        ++end;
    return end;
}
// Host and port at once, looking for the end of the host once; inline, since a list parse
// splits every station's address.
struct AddressParts {
    QByteArrayView host;
    QByteArrayView port;
};
inline AddressParts addressParts(QByteArrayView address, QByteArrayView defaultPort) {
    const qsizetype end = hostEnd(address);
    AddressParts parts{address.first(end), defaultPort};
    if (end < address.size() && address[end] == ':') {
        // A key with a stream path ends its port at the path's slash.
        qsizetype portEnd = end + 1;
        while (portEnd < address.size() && address[portEnd] != '/')
            ++portEnd;
        const QByteArrayView port = address.sliced(end + 1, portEnd - end - 1);
        if (parseInt32(port))
            parts.port = port;
    }
    return parts;
}
// The stream path of a station key ("/live" of "host:8000/live"); empty when it has none.
QByteArrayView keyPathView(QByteArrayView key);
// "::1" of "[::1]": the host as a name lookup takes it.
QByteArrayView unbracketedHost(QByteArrayView host);
bool isAddressText(QByteArrayView text);

// Rounds to a whole number where a first decimal of exactly 5 rounds down.
std::int32_t roundByTenths(long double x);

inline std::int32_t intMin(std::int32_t a, std::int32_t b) {
    return a < b ? a : b;
}
inline std::int32_t intMax(std::int32_t a, std::int32_t b) {
    return a > b ? a : b;
}

std::int32_t textChecksum(QByteArrayView text);

// parseInt32 (platform/numbertext.h) with a value for "not a number".
inline std::int32_t intOr(QByteArrayView text, std::int32_t fallback) {
    return parseInt32(text).value_or(fallback);
}

// Opens a web address in the user's browser. Only "http://" addresses (any case) are handed
// over; anything else, or a refusal of the desktop, shows "Unable to launch web browser" (after
// a refusal with the address, so the person can copy it).
void openUrl(QByteArrayView text);

// Starts a program with its arguments directly (no shell) in the given working directory and
// returns at once. On failure the result holds "Failed to execute program.  Error Code N".
std::optional<QString> runProgram(const QString& program, const QStringList& arguments,
                                  const QString& workingDirectory);

// Text from protocol or file bytes for display: UTF-8 when valid, else Windows-1252.
QString displayText(QByteArrayView bytes);

// Outside text in a message box or label is cut to this many characters: enough to recognise
// what a server sent, short enough that a megabyte of it cannot freeze the layout.
inline constexpr qsizetype DisplayExcerptLength = 200;
// The text cut to `limit` characters, the last of them an ellipsis when anything was cut.
QString shortenedText(const QString& text, qsizetype limit = DisplayExcerptLength);
// displayText of outside bytes, cut the same way; decodes only the bytes it can show.
QString shortDisplayText(QByteArrayView bytes, qsizetype limit = DisplayExcerptLength);

} // namespace tunemark
