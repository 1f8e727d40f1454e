/*
 * Takes backslash key/value text and host:port addresses apart, decodes and shortens outside bytes
 * for display, and passes web addresses and programs to the desktop. The address functions rest on
 * hostEnd and addressParts, so they agree on where a host stops. For long input, shortDisplayText
 * cuts the bytes before displayText decodes them, and shortenedText places the ellipsis. Only
 * nextField and nextPair change their argument, which is how a caller walks through a record.
 */
#include "model/netutils.h"

#include "platform/seams.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tunemark {

// Drops everything through the first backslash and returns what precedes the next one, which stays
// in the text to open the following field. "\a\1" gives "a" and leaves "\1". An empty result can
// be an empty field or the end of the text, so a loop has to test the text itself.
QByteArray nextField(QByteArray& text) {
    const qsizetype first = text.indexOf('\\');
    if (first >= 0)
        text.remove(0, first + 1);
    if (text.isEmpty())
        return {};
    const qsizetype next = text.indexOf('\\');
    if (next >= 0) {
        QByteArray field = text.left(next);
        text.remove(0, next);
        return field;
    }
    QByteArray field = text;
    text.clear();
    return field;
}

std::pair<QByteArray, QByteArray> nextPair(QByteArray& text) {
    // Both calls consume the same text, so the key must be read in a statement of its own before
    // the value.
    QByteArray key = nextField(text);
    QByteArray value = nextField(text);
    return {std::move(key), std::move(value)};
}

QByteArray valueOf(QByteArrayView record, QByteArrayView name) {
    QByteArray pattern;
    pattern.reserve(name.size() + 2);
    // The closing backslash keeps "id" from matching "\id2\".
    pattern.append('\\').append(name).append('\\');
    const qsizetype at = record.indexOf(pattern);
    if (at < 0)
        return {};
    const qsizetype start = at + pattern.size();
    qsizetype end = start;
    while (end < record.size()) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character, cutting the value short.
        const auto c = static_cast<unsigned char>(record[end]);
        if (c == '\\' || c < 32)
            break;
        ++end;
    }
    return record.sliced(start, end - start).toByteArray();
}

QByteArrayView hostPartView(QByteArrayView address) {
    return address.first(hostEnd(address));
}

// The result may point into either argument, so both must outlive it.
QByteArrayView portPartView(QByteArrayView address, QByteArrayView defaultPort) {
    return addressParts(address, defaultPort).port;
}

QByteArrayView keyPathView(QByteArrayView key) {
    const qsizetype end = hostEnd(key);
    // Starting at the end of the host skips any slash inside brackets. In "host:8000/live" the
    // host ends at 4 and the slash is found at 9.
    const qsizetype slash = key.indexOf('/', end);
    return slash < 0 ? QByteArrayView() : key.sliced(slash);
}

QByteArrayView unbracketedHost(QByteArrayView host) {
    if (host.size() >= 2 && host.startsWith('[') && host.endsWith(']'))
        return host.sliced(1, host.size() - 2);
    return host;
}

QByteArray hostPart(QByteArrayView address) {
    return hostPartView(address).toByteArray();
}

QByteArray portPart(QByteArrayView address, QByteArrayView defaultPort) {
    return portPartView(address, defaultPort).toByteArray();
}

// Looks at the characters and the number of dots, not at the size of the numbers. Colons pass, so
// a port may follow; letters, brackets or a leading '0' do not.
bool isAddressText(QByteArrayView text) {
    if (text.isEmpty() || text.front() == '0')
        return false;
    int dots = 0;
    for (const char c : text) {
        if (c == '.')
            ++dots;
        else if (c != ':' && (c < '0' || c > '9'))
            return false;
    }
    return dots == 3;
}

std::int32_t roundByTenths(long double x) {
    if (std::isnan(x))
        return 0;
    if (x > 2147483647.0L)
        return std::numeric_limits<std::int32_t>::max();
    // Negative numbers end here too, so the result is never below 0.
    if (x < 0.5L)
        return 0;
    const long double whole = std::trunc(x);
    // Only the first decimal decides: 2.59 gives 5 and stays 2, while 2.75 gives 7 and becomes 3.
    const long double firstDecimal = std::trunc(10.0L * x - 10.0L * whole);
    auto result = static_cast<std::int64_t>(whole);
    if (firstDecimal > 5.0L)
        ++result;
    if (result > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(result);
}

std::int32_t textChecksum(QByteArrayView text) {
    // Wraps like 32-bit signed arithmetic; unsigned arithmetic keeps that well defined.
    std::uint32_t sum = 0;
    std::uint32_t position = 0;
    for (const char c : text) {
        ++position;
        // Positions count from 1, so "ab" gives (97 + 1) + (98 + 2) = 198. The 256th byte adds
        // nothing for its position.
        sum += static_cast<unsigned char>(c) + (position % 256u);
    }
    return static_cast<std::int32_t>(sum);
}

void openUrl(QByteArrayView text) {
    const bool webAddress =
        text.size() >= 7 &&
        QByteArrayView(text.first(7)).compare("http://", Qt::CaseInsensitive) == 0;
    const QString address = QString::fromLatin1(text);
    // The scheme is tested first, so other text never reaches the desktop.
    if (webAddress && systemServices().openUrl(address))
        return;
    QString message = QStringLiteral("Unable to launch web browser");
    // Without a browser the person can still open the page elsewhere: the address is shown
    // so it can be copied. Only web addresses are offered; anything else was refused.
    if (webAddress)
        message += QStringLiteral("\n\nTo visit the page, copy this address into a web "
                                  "browser:\n") +
                   address;
    userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"), message);
}

std::optional<QString> runProgram(const QString& program, const QStringList& arguments,
                                  const QString& workingDirectory) {
    int errorCode = 0;
    if (systemServices().startDetached(program, arguments, workingDirectory, errorCode))
        return std::nullopt;
    return QStringLiteral("Failed to execute program.  Error Code %1").arg(errorCode);
}

QString displayText(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    static const char16_t cp1252High[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString result;
    result.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside 0x80 to 0x9F the byte is its own code point. Byte 0x93 takes entry 19 of the
        // table.
        result.append(b >= 0x80 && b < 0xA0 ? QChar(cp1252High[b - 0x80]) : QChar(b));
    }
    return result;
}

QString shortenedText(const QString& text, qsizetype limit) {
    limit = std::max<qsizetype>(limit, 1);
    if (text.size() <= limit)
        return text;
    // One place is for the ellipsis: with a limit of 5, four characters stay. A limit of 1 leaves
    // the ellipsis alone.
    qsizetype keep = limit - 1;
    // Never leave half of a surrogate pair before the ellipsis.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.first(keep) + QChar(0x2026);
}

QString shortDisplayText(QByteArrayView bytes, qsizetype limit) {
    limit = std::max<qsizetype>(limit, 1);
    // A character takes at most four bytes, so this prefix holds more than can be shown.
    const qsizetype enough = limit * 4 + 4;
    if (bytes.size() <= enough)
        return shortenedText(displayText(bytes), limit);
    QByteArrayView prefix = bytes.first(enough);
    // A UTF-8 sequence cut at the end of the prefix would make the whole prefix read as
    // Windows-1252; drop it.
    qsizetype end = prefix.size();
    int continuation = 0;
    // A UTF-8 sequence has at most three continuation bytes; stepping back over them finds its
    // lead byte.
    while (continuation < 3 && end > 0 &&
           (static_cast<unsigned char>(prefix[end - 1]) & 0xC0) == 0x80) {
        --end;
        ++continuation;
    }
    if (end > 0) {
        const auto lead = static_cast<unsigned char>(prefix[end - 1]);
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A lead byte that announces three bytes with one continuation after it has 1 + 1 < 3, so
        // it goes with its tail. A complete sequence stays.
        if (length > 1 && continuation + 1 < length)
            prefix = prefix.first(end - 1);
    }
    QString text = displayText(prefix);
    text.truncate(limit); // the prefix always holds more than the limit
    // The added ellipsis makes the text one longer than the limit, so shortenedText has to cut and
    // the reader sees that something is missing.
    return shortenedText(text + QChar(0x2026), limit);
}

} // namespace tunemark
