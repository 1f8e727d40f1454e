#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// IRC lines both ways (RFC 1459/2812): the one parser for everything a chat server sends, the
// builder that keeps outgoing parameters from splitting a command, and the CTCP framing that
// carries actions and file offers inside PRIVMSG.
namespace tunemark {

// Lines longer than this are cut before parsing. 512 bytes is the RFC limit for a plain line;
// servers that add IRCv3 message tags may send up to 8191 bytes of tags in front of it, so a
// buffer of this size holds any line a real server sends, and nothing larger is ever kept.
inline constexpr qsizetype maxIrcLineLength = 8191;
// RFC 2812 allows at most 15 parameters: 14 middle ones and the trailing one.
inline constexpr qsizetype maxIrcParams = 15;
// What we send: 512 bytes including CR LF.
inline constexpr qsizetype maxOutgoingLineLength = 510;

// An IRCv3 message tag: "key=value" in the "@..." part in front of a line, the value with
// its escapes undone.
struct IrcTag {
    QByteArray key; // with its vendor and client prefix ("+example.org/typing")
    QByteArray value;
};

// Tags kept from one line; any further ones are dropped.
inline constexpr qsizetype maxIrcTags = 64;

struct IrcMessage {
    QList<IrcTag> tags; // in the order sent
    QByteArray prefix;  // without the leading ':'
    // The prefix split as nick!user@host. A server name (no '!' or '@', contains '.') leaves
    // nick and user empty and goes to host.
    QByteArray nick;
    QByteArray user;
    QByteArray host;
    QByteArray command; // upper case; a numeric reply keeps its three digits
    // Every parameter in order, the trailing one last.
    QList<QByteArray> params;
    // The last parameter was written after " :" (or was the 15th, which takes the rest).
    bool hasTrailing = false;

    bool isValid() const { return !command.isEmpty(); }
    // The reply number, or -1 for a command word.
    int numeric() const;
    QByteArray param(qsizetype index) const { return params.value(index); }
    QByteArray trailing() const { return hasTrailing ? params.constLast() : QByteArray(); }
    // The value of the tag (the last one sent under that key); empty when absent or empty.
    QByteArray tag(QByteArrayView key) const;
    bool hasTag(QByteArrayView key) const;
};

// Parses one received line, with or without its CR LF. The line ends at the first CR, LF or NUL;
// message tags ("@...") are read into `tags` (at most maxIrcTags, the value's \: \s \\ \r \n
// escapes undone, a key without a value keeps an empty one); repeated blanks between
// parameters are tolerated. A line whose command is neither a word of letters nor three digits
// gives an invalid message.
IrcMessage parseLine(QByteArrayView line);

// When the server says the line happened (the "time" tag of server-time, UTC, in the form
// 2011-10-19T16:40:51.620Z); null when there is none or it does not read.
QDateTime serverTime(const IrcMessage& message);

// The same text with CR, LF and NUL each replaced by a blank: what may go into a trailing
// parameter from a typed line or a list server.
QByteArray sanitizeText(QByteArrayView text);

// The text without mIRC formatting: bold, italics, underline, strike-through, monospace,
// reverse, reset, and colours with their numbers ("\x03" "4,12") or hex values ("\x04" "ff0000").
QByteArray withoutFormatting(QByteArrayView text);
// Received bytes as a person sees them: formatting removed, UTF-8 or else Windows-1252, and on
// one line (singleLineText).
QString shownText(QByteArrayView bytes);
// Text on one line as it is shown: the blanks that would break it (tabs, line ends, NEL, the
// line and paragraph separators) become a space each, so the words they part stay apart, and
// then singleLineText.
QString oneLineText(QStringView text);
// A nickname as it is shown: decoded as shownText decodes, with every character that cannot be
// seen (controls, format and zero-width characters, bidirectional marks, blanks other than the
// ASCII space, fillers, variation selectors) written as \u and its hex code ("tmB\u200B"), and a
// backslash doubled, so no two nicknames look alike.
QString shownNickname(QByteArrayView bytes);

// Builds "COMMAND p1 p2 :last" without CR LF. Every parameter but the last must be non-empty,
// must not start with ':' and must hold no blank; the last gets a ':' when it needs one. Any CR,
// LF or NUL anywhere, a bad command word, more than 15 parameters or a line longer than 510
// bytes gives nothing, so a caller can never send a line the server would read differently.
std::optional<QByteArray> buildLine(QByteArrayView command, const QList<QByteArrayView>& params);

// A nickname we are willing to send: no byte below 0x21 or 0x7f, none of ",:!@*?" and not
// starting with a channel prefix, '$' or '-'. Servers add their own rules (length, a leading
// digit) and answer those with 432.
bool isSendableNickname(QByteArrayView nickname);

// Case folding of nicknames and channel names as the server announces it in CASEMAPPING.
enum class CaseMapping { Ascii, Rfc1459, StrictRfc1459 };
CaseMapping caseMappingFromToken(QByteArrayView value);
QByteArray foldCase(QByteArrayView text, CaseMapping mapping);

// CTCP: a PRIVMSG or NOTICE text framed by \x01. Some clients leave out the closing \x01.
bool isCtcp(QByteArrayView text);
// The text between the framing; the text itself when it is not CTCP.
QByteArrayView ctcpBody(QByteArrayView text);
// The first word of the body, upper case ("ACTION", "DCC", "VERSION").
QByteArray ctcpCommand(QByteArrayView body);
// What follows the first word and its blank.
QByteArrayView ctcpArgument(QByteArrayView body);
// \x01 + body + \x01, with any \x01, CR, LF or NUL in the body made a blank so that the frame
// cannot be closed early or the line split.
QByteArray ctcpFrame(QByteArrayView body);

// "DCC SEND name address port [size]" as other IRC clients write it. The name may be in double
// quotes when it holds blanks; the address is kept as written (usually an IPv4 address as one
// decimal number).
struct DccSendOffer {
    QByteArray fileName;
    QByteArray address;
    quint16 port = 0;
    qint64 size = -1; // -1 when the offer leaves it out
};
std::optional<DccSendOffer> parseDccSend(QByteArrayView ctcpBody);

} // namespace tunemark
