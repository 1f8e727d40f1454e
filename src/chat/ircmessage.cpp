/*
 * Takes a line from a chat server apart into tags, prefix, command and parameters, and puts
 * outgoing lines together so that no parameter can spill into a second command. Parsing cuts or
 * skips what it cannot use, while building refuses the whole line. The other functions work on the
 * pieces: the server's time, folded names, text made fit to show, and CTCP. A CTCP text goes
 * through ctcpBody first, since ctcpCommand, ctcpArgument and parseDccSend expect the body without
 * its \x01 frame. Nothing is kept between calls.
 */
#include "chat/ircmessage.h"

#include "model/netutils.h"
#include "model/singlelinetext.h"

#include <algorithm>

namespace tunemark {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLineBreakOrNul(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// Accepts exactly three digits or letters alone, so "001" and "JOIN" pass while "00A" and an empty
// word fail. Reading and building share this test.
bool isCommandWord(QByteArrayView word) {
    if (word.isEmpty())
        return false;
    if (word.size() == 3 && isDigit(word[0]) && isDigit(word[1]) && isDigit(word[2]))
        return true;
    for (const char c : word) {
        if (!isLetter(c))
            return false;
    }
    return true;
}

// A tag value with its escapes undone: \: is ';', \s a blank, \\ a backslash, \r and \n
// CR and LF; any other escaped character stands for itself and a lone final backslash goes.
QByteArray unescapedTagValue(QByteArrayView value) {
    QByteArray result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            result.append(value[i]);
            continue;
        }
        if (++i >= value.size())
            break;
        switch (value[i]) {
        case ':':
            result.append(';');
            break;
        case 's':
            result.append(' ');
            break;
        case 'r':
            result.append('\r');
            break;
        case 'n':
            result.append('\n');
            break;
        default:
            result.append(value[i]);
        }
    }
    return result;
}

// Stops after maxIrcTags tags and ignores the rest. Items without a key do not count: "a=1;;b"
// gives a with the value "1" and b with an empty value.
void parseTags(QByteArrayView text, QList<IrcTag>& tags) {
    qsizetype pos = 0;
    while (pos < text.size() && tags.size() < maxIrcTags) {
        qsizetype end = text.indexOf(';', pos);
        if (end < 0)
            end = text.size();
        const QByteArrayView item = text.sliced(pos, end - pos);
        // Moved on before the empty-key test, so that a skipped item is not read again for ever.
        // After the last item this lies one past the end, which stops the loop.
        pos = end + 1;
        const qsizetype equals = item.indexOf('=');
        const QByteArrayView key = equals < 0 ? item : item.first(equals);
        if (key.isEmpty())
            continue;
        tags.append({key.toByteArray(),
                     equals < 0 ? QByteArray() : unescapedTagValue(item.sliced(equals + 1))});
    }
}

} // namespace

// Searches from the back, so the last of several tags with the same key wins. A missing tag and a
// tag without a value both come back empty; hasTag tells them apart.
QByteArray IrcMessage::tag(QByteArrayView key) const {
    for (auto it = tags.crbegin(); it != tags.crend(); ++it) {
        if (it->key == key)
            return it->value;
    }
    return {};
}

bool IrcMessage::hasTag(QByteArrayView key) const {
    return std::any_of(tags.cbegin(), tags.cend(), [key](const IrcTag& t) { return t.key == key; });
}

QDateTime serverTime(const IrcMessage& message) {
    const QByteArray value = message.tag("time");
    // Nothing but the one form servers send: digits, '-', ':', 'T', '.', and a final 'Z'.
    if (value.size() < 20 || value.size() > 30 || !value.endsWith('Z') || value[10] != 'T')
        return {};
    QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
    if (!when.isValid())
        return {};
    return when.toUTC();
}

// For a command from parseLine, a leading digit means all three are digits, so the first is enough
// to test. "001" gives 1 and "JOIN" gives -1.
int IrcMessage::numeric() const {
    if (command.size() != 3 || !isDigit(command[0]))
        return -1;
    return command.toInt();
}

// Walks the line once, with pos shared by the two lambdas. "@id=7 :ann!a@host PRIVMSG #room :hi
// there" gives the tag id, nick "ann", user "a", host "host", the command, and the parameters
// "#room" and "hi there".
IrcMessage parseLine(QByteArrayView line) {
    line = line.first(std::min(line.size(), maxIrcLineLength));
    // Cutting at the first CR, LF or NUL keeps them out of the prefix and the parameters. A tag
    // value can still hold CR or LF, because its escapes are undone later.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (isLineBreakOrNul(line[i])) {
            line = line.first(i);
            break;
        }
    }

    IrcMessage message;
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
    };
    const auto word = [&] {
        const qsizetype start = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        return line.sliced(start, pos - start);
    };

    skipBlanks();
    if (pos < line.size() && line[pos] == '@') {
        ++pos;
        parseTags(word(), message.tags);
        skipBlanks();
    }
    if (pos < line.size() && line[pos] == ':') {
        ++pos;
        message.prefix = word().toByteArray();
        skipBlanks();
        const qsizetype bang = message.prefix.indexOf('!');
        // The @ is looked for from the ! onwards, so an earlier one stays in the nickname:
        // "a@b!u@h" gives nick "a@b", user "u" and host "h". With neither mark, a dot makes the
        // prefix a server name, and nick stays empty.
        const qsizetype at = message.prefix.indexOf('@', bang < 0 ? 0 : bang);
        if (bang < 0 && at < 0 && message.prefix.contains('.')) {
            message.host = message.prefix;
        } else {
            const qsizetype nickEnd = bang >= 0 ? bang : (at >= 0 ? at : message.prefix.size());
            message.nick = message.prefix.left(nickEnd);
            if (bang >= 0)
                message.user =
                    message.prefix.mid(bang + 1, (at >= 0 ? at : message.prefix.size()) - bang - 1);
            if (at >= 0)
                message.host = message.prefix.mid(at + 1);
        }
    }

    const QByteArrayView command = word();
    // Without a usable command the tags and prefix are thrown away too, so an empty command marks
    // a line that could not be parsed.
    if (!isCommandWord(command)) {
        message = {};
        return message;
    }
    message.command = command.toByteArray().toUpper();

    for (;;) {
        skipBlanks();
        if (pos >= line.size())
            break;
        // A colon, or reaching the last allowed parameter, takes the rest of the line with its
        // blanks. A colon at the very end gives an empty parameter, whereas trailing blanks alone
        // give none.
        if (line[pos] == ':' || message.params.size() == maxIrcParams - 1) {
            if (line[pos] == ':')
                ++pos;
            message.params.append(line.sliced(pos).toByteArray());
            message.hasTrailing = true;
            break;
        }
        message.params.append(word().toByteArray());
    }
    return message;
}

// Each line break or NUL becomes one blank, so the length stays the same and buildLine will not
// refuse the text for those characters.
QByteArray sanitizeText(QByteArrayView text) {
    QByteArray result = text.toByteArray();
    for (char& c : result) {
        if (isLineBreakOrNul(c))
            c = ' ';
    }
    return result;
}

QByteArray withoutFormatting(QByteArrayView text) {
    const auto isHex = [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    const auto isCode = [](char c) {
        return c == '\x02' || c == '\x03' || c == '\x04' || c == '\x0f' || c == '\x11' ||
               c == '\x16' || c == '\x1d' || c == '\x1e' || c == '\x1f';
    };
    if (std::none_of(text.cbegin(), text.cend(), isCode))
        return text.toByteArray();
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\x02': // bold
        case '\x0f': // reset
        case '\x11': // monospace
        case '\x16': // reverse
        case '\x1d': // italics
        case '\x1e': // strike-through
        case '\x1f': // underline
            break;
        case '\x03':   // colour: up to two digits, then optionally a comma and up to two more
        case '\x04': { // hex colour: six hex digits, then optionally a comma and six more
            const bool hex = c == '\x04';
            const auto skipNumber = [&](qsizetype at) {
                qsizetype n = 0;
                const qsizetype most = hex ? 6 : 2;
                while (n < most && at + n < text.size() &&
                       (hex ? isHex(text[at + n]) : isDigit(text[at + n])))
                    ++n;
                // Fewer than six hex digits are no colour at all and stay in the text; a plain
                // colour may have one digit or two.
                return (hex && n != 6) ? 0 : n;
            };
            // i ends on the last character used up, since the loop steps past it. After \x03,
            // "4,12hi" leaves "hi", but "4,hi" leaves ",hi": a comma belongs to the code only when
            // a number follows it.
            const qsizetype first = skipNumber(i + 1);
            i += first;
            if (first > 0 && i + 1 < text.size() && text[i + 1] == ',') {
                const qsizetype second = skipNumber(i + 2);
                if (second > 0)
                    i += 1 + second;
            }
            break;
        }
        default:
            result.append(c);
        }
    }
    return result;
}

// Formatting codes are found in the raw bytes, so they go before displayText makes a QString of
// them.
QString shownText(QByteArrayView bytes) {
    return oneLineText(displayText(withoutFormatting(bytes)));
}

// Breaks become blanks before singleLineText sees them, which keeps the words on either side
// apart: "one" and "two" on two lines reach it as "one two".
QString oneLineText(QStringView text) {
    const auto breaksWords = [](QChar c) {
        const char16_t u = c.unicode();
        return u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r' || u == 0x85 ||
               u == 0x2028 || u == 0x2029;
    };
    if (std::none_of(text.cbegin(), text.cend(), breaksWords))
        return singleLineText(text);
    QString spaced = text.toString();
    for (QChar& c : spaced) {
        if (breaksWords(c))
            c = QLatin1Char(' ');
    }
    return singleLineText(spaced);
}

namespace {

bool isUnseen(char32_t c) {
    if (c == ' ')
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    // The category test lets letters, marks and symbols through, so those that show nothing of
    // themselves are listed here. U+2800, for one, counts as a symbol.
    return c == 0x034F                     // combining grapheme joiner
           || (c >= 0x115F && c <= 0x1160) // Hangul fillers
           || c == 0x3164 || c == 0xFFA0   //
           || (c >= 0x17B4 && c <= 0x17B5) // Khmer inherent vowels
           || (c >= 0x180B && c <= 0x180F) // Mongolian variation selectors and vowel separator
           || c == 0x2800                  // braille blank
           || (c >= 0xFE00 && c <= 0xFE0F) // variation selectors
           || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

QString shownNickname(QByteArrayView bytes) {
    const QString decoded = displayText(bytes);
    QString shown;
    shown.reserve(decoded.size());
    for (const char32_t c : decoded.toUcs4()) {
        if (c == '\\') {
            shown.append(QStringLiteral("\\\\"));
        } else if (isUnseen(c)) {
            shown.append(
                QStringLiteral("\\u") +
                QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        } else {
            shown.append(QString::fromUcs4(&c, 1));
        }
    }
    return shown;
}

// Gives nothing back when any part is unfit, instead of sending something altered. "PRIVMSG" with
// "#room" and "hi there" becomes "PRIVMSG #room :hi there".
std::optional<QByteArray> buildLine(QByteArrayView command, const QList<QByteArrayView>& params) {
    if (!isCommandWord(command) || qsizetype(params.size()) > maxIrcParams)
        return std::nullopt;
    QByteArray line = command.toByteArray();
    qsizetype index = 0;
    for (const QByteArrayView param : params) {
        for (const char c : param) {
            if (isLineBreakOrNul(c))
                return std::nullopt;
        }
        const bool last = ++index == qsizetype(params.size());
        // parseLine would lose or split such a parameter without a colon in front, and after a
        // colon everything belongs to one parameter, so only the last may need it. A final ":)"
        // goes out as "::)" and is read back as ":)".
        const bool needsColon = param.isEmpty() || param.startsWith(':') || param.contains(' ');
        if (needsColon && !last)
            return std::nullopt;
        line.append(' ');
        if (needsColon)
            line.append(':');
        line.append(param);
    }
    // No line ending has been added at this point, so the limit does not count one.
    if (line.size() > maxOutgoingLineLength)
        return std::nullopt;
    return line;
}

bool isSendableNickname(QByteArrayView nickname) {
    if (nickname.isEmpty())
        return false;
    // A ! or @ would split the prefix in the wrong place when it is parsed, a comma separates
    // names in IRC lists, and * and ? are wildcards.
    static constexpr QByteArrayView forbidden(",:!@*?");
    for (const char c : nickname) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would fail the test
        // for controls and blanks below.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || forbidden.contains(c))
            return false;
    }
    static constexpr QByteArrayView badFirst("#&+$-");
    return !badFirst.contains(nickname[0]);
}

// The match is exact, and an empty or unknown value falls back to the RFC 1459 mapping.
CaseMapping caseMappingFromToken(QByteArrayView value) {
    if (value == "ascii")
        return CaseMapping::Ascii;
    if (value == "strict-rfc1459")
        return CaseMapping::StrictRfc1459;
    return CaseMapping::Rfc1459;
}

QByteArray foldCase(QByteArrayView text, CaseMapping mapping) {
    QByteArray result = text.toByteArray();
    // RFC 1459 counts []\ as the upper case of {}|, and (not in the strict form) ~ of ^.
    const char lastUpper = mapping == CaseMapping::Ascii           ? 'Z'
                           : mapping == CaseMapping::StrictRfc1459 ? ']'
                                                                   : '^';
    for (char& c : result) {
        if (c >= 'A' && c <= lastUpper)
            c = char(c + ('a' - 'A'));
    }
    return result;
}

// The closing \x01 is not required, but a lone \x01 is not CTCP.
bool isCtcp(QByteArrayView text) {
    return text.size() >= 2 && text[0] == '\x01';
}

// The result is a view into the caller's bytes and must not outlive them. Text that is not CTCP
// comes back whole.
QByteArrayView ctcpBody(QByteArrayView text) {
    if (!isCtcp(text))
        return text;
    text = text.sliced(1);
    if (text.endsWith('\x01'))
        text.chop(1);
    return text;
}

QByteArray ctcpCommand(QByteArrayView body) {
    const qsizetype blank = body.indexOf(' ');
    return (blank < 0 ? body : body.first(blank)).toByteArray().toUpper();
}

// Only the first blank is taken away, so further ones stay at the front; parseDccSend trims them.
QByteArrayView ctcpArgument(QByteArrayView body) {
    const qsizetype blank = body.indexOf(' ');
    return blank < 0 ? QByteArrayView() : body.sliced(blank + 1);
}

// A \x01 inside the body would end the frame early, so it becomes a blank, as line breaks and NUL
// do.
QByteArray ctcpFrame(QByteArrayView body) {
    QByteArray framed;
    framed.reserve(body.size() + 2);
    framed.append('\x01');
    for (const char c : body)
        framed.append(c == '\x01' || isLineBreakOrNul(c) ? ' ' : c);
    framed.append('\x01');
    return framed;
}

// The body DCC SEND "my song.mp3" 167772165 5000 1024 gives the name without quotes, the address
// as the text it came in, port 5000 and size 1024. Both command words may be in either case,
// because ctcpCommand raises them.
std::optional<DccSendOffer> parseDccSend(QByteArrayView body) {
    if (ctcpCommand(body) != "DCC")
        return std::nullopt;
    QByteArrayView rest = ctcpArgument(body).trimmed();
    if (ctcpCommand(rest) != "SEND")
        return std::nullopt;
    rest = ctcpArgument(rest).trimmed();

    DccSendOffer offer;
    if (rest.startsWith('"')) {
        const qsizetype close = rest.indexOf('"', 1);
        if (close < 0)
            return std::nullopt;
        offer.fileName = rest.sliced(1, close - 1).toByteArray();
        rest = rest.sliced(close + 1);
    } else {
        const qsizetype blank = rest.indexOf(' ');
        if (blank < 0)
            return std::nullopt;
        offer.fileName = rest.first(blank).toByteArray();
        rest = rest.sliced(blank);
    }
    const QList<QByteArray> fields = rest.trimmed().toByteArray().split(' ');
    QList<QByteArray> words;
    // Several blanks in a row leave empty fields after the split; dropping them makes the count
    // below one of real words.
    for (const QByteArray& field : fields) {
        if (!field.isEmpty())
            words.append(field);
    }
    if (offer.fileName.isEmpty() || words.size() < 2 || words.size() > 3)
        return std::nullopt;
    offer.address = words[0];
    bool ok = false;
    const uint port = words[1].toUInt(&ok);
    // The range is tested before narrowing to quint16, where 65536 would turn into 0. Port 0, used
    // by passive DCC offers, is refused.
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    offer.port = quint16(port);
    // The size is optional: without it offer.size keeps its default, but one that is negative or
    // not a number refuses the offer.
    if (words.size() == 3) {
        offer.size = words[2].toLongLong(&ok);
        if (!ok || offer.size < 0)
            return std::nullopt;
    }
    return offer;
}

} // namespace tunemark
