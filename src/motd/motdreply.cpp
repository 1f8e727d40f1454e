// Parsing the message server's reply and filtering the settings it steers.

#include "motd/motdreply.h"

#include "model/netutils.h"
#include "model/settings.h"

#include <algorithm>

namespace tunemark {
namespace {

// Turns a raw datagram into setting lines, a marker and message lines, then lets through only
// settings on a fixed list. parseMotdReply cuts the bytes with splitLines and sorts the lines
// around the first marker. Its message lines suit motdMessageText; its setting lines suit
// mergeSteeredSettings, which passes each name through steeredSettingName. Nothing is kept between
// calls: the pending list belongs to the caller.
QList<QByteArray> splitLines(QByteArrayView text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines.append(text.sliced(start, end - start).toByteArray());
        if (end < size && text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')
            ++end;
        // A line end that closes the text adds no empty last line: "a\n" moves start to 2, the
        // size, and the loop ends.
        start = end + 1;
    }
    return lines;
}

} // namespace

MotdReply parseMotdReply(QByteArrayView datagram) {
    MotdReply reply;
    reply.checksum = textChecksum(datagram);
    QList<QByteArray> lines = splitLines(datagram);
    qsizetype i = 0;
    for (; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line == "MOTD-EXPIRED") {
            reply.marker = MotdMarker::Expired;
            break;
        }
        if (line == "MOTD") {
            reply.marker = MotdMarker::Message;
            break;
        }
        reply.settingLines.append(line);
    }
    // i still points at the marker, so a marker on the last line gives i + 1 == size and an empty
    // message.
    if (reply.marker != MotdMarker::None)
        reply.messageLines = lines.sliced(i + 1);
    return reply;
}

QString motdMessageText(const QList<QByteArray>& messageLines) {
    QString text = displayText(messageLines.join('\n'));
    text.replace(QChar(0), QLatin1Char(' '));
    return text;
}

std::optional<QByteArray> steeredSettingName(QByteArrayView name) {
    if (name.size() > 14) // longer than any steered name; spares lower-casing a huge line
        return std::nullopt;
    const QByteArray lower = name.toByteArray().toLower();
    const auto is = [&lower](const char* stored) { return lower == stored; };
    if (is(setting::ChatOff.name) || is(setting::BannerUrl.name) ||
        is(setting::BannerImageUrl.name) || is(setting::BannerInterval.name))
        return lower;
    for (const LinkButtonSettings& button : setting::LinkButtons) {
        if (is(button.caption.name) || is(button.hint.name) || is(button.address.name))
            return lower;
    }
    return std::nullopt;
}

void mergeSteeredSettings(QList<SteeredSetting>& pending, const QList<QByteArray>& settingLines) {
    for (const QByteArray& line : settingLines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const std::optional<QByteArray> name = steeredSettingName(QByteArrayView(line).first(eq));
        if (!name)
            continue;
        const bool known = std::any_of(pending.cbegin(), pending.cend(),
                                       [&](const SteeredSetting& s) { return s.name == *name; });
        // Only the first "=" splits, and nothing is trimmed: "lb1text=a=b" gives the value "a=b",
        // while "lb1text =a" fails the name check because of its blank.
        if (!known)
            pending.append({*name, line.mid(eq + 1)});
    }
}

} // namespace tunemark
