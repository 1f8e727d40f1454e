/*
 * Turns the form-encoded body of a directory announcement into a YpRequest, with its text cut to
 * fixed lengths and its numbers held in range. parseYpRequest splits the body into pairs,
 * formDecode undoes the escapes, and Fields collects the known names; text(), number() and the URL
 * helpers then shape the values the action needs. Bad input is reported in `problem`, not thrown,
 * and other members may be filled in by then, so a caller has to look at `problem` first. No state
 * is kept between calls.
 */
#include "yprequest.h"

#include "model/singlelinetext.h"

#include <QUrl>

#include <algorithm>
#include <array>

namespace tunemark::server {
namespace {

// Pairs with unknown names count as well, so this bounds the work for a body of many tiny pairs;
// what follows the 64th is ignored.
constexpr int MaxPairs = 64;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// UTF-8 text with control characters as blanks and without what would break its line or
// reorder it on a listener's screen (singleLineText), blanks around it trimmed, cut to
// `maxChars` characters (never inside a surrogate pair).
QString text(const QByteArray& bytes, qsizetype maxChars) {
    QString s = QString::fromUtf8(bytes);
    for (QChar& c : s) {
        // Done before singleLineText, so "Artist\nTitle" keeps a blank between its words.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
            (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            c = QLatin1Char(' ');
    }
    s = singleLineText(s).trimmed();
    if (s.size() > maxChars) {
        // With maxChars 5 and an emoji's first half at index 4, the cut moves to 4 and the whole
        // emoji goes. The look at cut - 1 needs maxChars to be at least 1.
        qsizetype cut = maxChars;
        if (s.at(cut - 1).isHighSurrogate())
            --cut;
        s.truncate(cut);
    }
    return s;
}

// A whole number from the start of the text ("128", "128 kbps"); 0 when there is none, and
// kept within 0..10,000,000.
int number(QByteArrayView bytes) {
    bytes = bytes.trimmed();
    qint64 n = 0;
    qsizetype i = 0;
    // The cap applies at each digit, so a long run of digits cannot overflow: "99999999" reaches
    // 9,999,999 and then stops at 10,000,000. A sign ends the loop at once, so "-5" gives 0.
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        n = std::min<qint64>(n * 10 + (bytes[i] - '0'), 10'000'000);
    return int(n);
}

bool validStreamUrl(const QString& address) {
    if (address.isEmpty())
        return false;
    // Strict mode refuses malformed text that QUrl would otherwise repair. Port 0 gets through
    // here, and parseYpRequest answers it with a message of its own.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.userInfo().isEmpty() && url.port(0) >= 0;
}

// The address of a valid stream URL in one spelling per stream: scheme and host in lower case
// (an IPv6 host in its shortest form), the scheme's own port left out, an empty path as "/";
// the path, query and fragment exactly as written, since servers tell their case apart.
QString normalStreamUrl(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    QString out = scheme + QLatin1String("://");
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        out += QLatin1Char('[') + host + QLatin1Char(']');
    else
        out += host;
    const int port = url.port();
    if (port >= 0 && port != (scheme == QLatin1String("https") ? 443 : 80))
        out += QLatin1Char(':') + QString::number(port);
    // What follows the authority, as it stands in the text (no user part: it is refused).
    const qsizetype authority = address.indexOf(QLatin1String("//")) + 2;
    qsizetype rest = authority;
    while (rest < address.size() && address[rest] != QLatin1Char('/') &&
           address[rest] != QLatin1Char('?') && address[rest] != QLatin1Char('#'))
        ++rest;
    if (rest == address.size() || address[rest] != QLatin1Char('/'))
        out += QLatin1Char('/');
    out += QStringView(address).sliced(rest);
    return out;
}

struct Fields {
    // Indices into `values`, in the order of `names`.
    static constexpr std::array<const char*, 16> names{
        "action",        "sn",       "genre",      "desc",    "url", "listenurl",
        "type",          "stype",    "b",          "sid",     "st",  "listeners",
        "max_listeners", "channels", "samplerate", "bitrate",
    };
    std::array<QByteArray, names.size()> values;
    // Tells a field sent empty from one not sent, which `values` alone cannot; parseYpRequest also
    // uses it to hold on to the first of several equal names.
    std::array<bool, names.size()> seen{};

    const QByteArray& get(const char* name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (qstrcmp(names[i], name) == 0)
                return values[i];
        }
        // Reaching this is undefined behaviour, so get() may be called just with a name from the
        // table; a new field has to be added there first.
        Q_UNREACHABLE();
    }
    bool has(const char* name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (qstrcmp(names[i], name) == 0)
                return seen[i];
        }
        return false;
    }
};

} // namespace

QByteArray streamHostPort(const QString& listenUrl) {
    if (!validStreamUrl(listenUrl))
        return {};
    const QUrl url(listenUrl);
    const int defaultPort = url.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return (host + QLatin1Char(':') + QString::number(url.port(defaultPort))).toUtf8();
}

QByteArray formDecode(QByteArrayView text, qsizetype maxBytes) {
    QByteArray out;
    out.reserve(std::min(text.size(), maxBytes));
    // The limit counts decoded bytes, so "%41" uses up one, not three.
    for (qsizetype i = 0; i < text.size() && out.size() < maxBytes; ++i) {
        const char c = text[i];
        if (c == '+') {
            // A percent sign without two hex digits after it is kept as it stands: "100%" stays
            // "100%", while "%2F" becomes 2 * 16 + 15 = 47, a slash.
            out.append(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

YpRequest parseYpRequest(QByteArrayView form) {
    form = form.first(std::min(form.size(), MaxYpFormBytes));
    Fields f;
    int pairs = 0;
    qsizetype start = 0;
    // start may equal the size, as after a closing '&'; that last pair is empty, and start then
    // moves past the end.
    while (start <= form.size() && pairs < MaxPairs) {
        qsizetype end = form.indexOf('&', start);
        if (end < 0)
            end = form.size();
        const QByteArrayView pair = form.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty())
            continue;
        ++pairs;
        // Split at the first '=' and decoded afterwards, so a value may hold further '=' signs,
        // and an escaped "%26" or "%3D" in it separates nothing.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = formDecode(eq < 0 ? pair : pair.first(eq));
        for (std::size_t i = 0; i < Fields::names.size(); ++i) {
            if (!f.seen[i] && name == Fields::names[i]) {
                f.seen[i] = true;
                f.values[i] = eq < 0 ? QByteArray() : formDecode(pair.sliced(eq + 1));
            }
        }
        if (end == form.size())
            break;
    }

    YpRequest r;
    const QByteArray action = f.get("action").trimmed().toLower();
    if (action == "add")
        r.action = YpAction::Add;
    else if (action == "touch")
        r.action = YpAction::Touch;
    else if (action == "remove")
        r.action = YpAction::Remove;
    else {
        r.problem =
            f.has("action") ? QStringLiteral("Unknown action") : QStringLiteral("No action");
        return r;
    }

    if (r.action == YpAction::Add) {
        r.name = text(f.get("sn"), MaxYpNameChars);
        r.genre = text(f.get("genre"), MaxYpGenreChars);
        r.description = text(f.get("desc"), MaxYpDescriptionChars);
        r.url = text(f.get("url"), MaxYpUrlChars);
        r.contentType = text(f.get("type"), MaxYpTypeChars);
        r.codec = text(f.get("stype"), MaxYpTypeChars);
        // "b" wins by being present, even when empty: "b=&bitrate=128" gives 0.
        r.bitrate = number(f.has("b") ? f.get("b") : f.get("bitrate"));
        r.channels = number(f.get("channels"));
        r.samplerate = number(f.get("samplerate"));
        const QByteArray listen = f.get("listenurl").trimmed();
        // Each step works on what the one before left in listenUrl, so the order matters. The raw
        // length is tested first so that text() cannot cut a long address into a different one,
        // and the length is tested again after normalStreamUrl, which can make it longer, for
        // instance by adding a slash.
        if (listen.isEmpty())
            r.problem = QStringLiteral("Missing listenurl");
        else if (listen.size() > MaxYpUrlChars)
            r.problem = QStringLiteral("listenurl too long");
        else if (r.listenUrl = text(listen, MaxYpUrlChars); !validStreamUrl(r.listenUrl))
            r.problem = QStringLiteral("listenurl must be an http or https address");
        else if (QUrl(r.listenUrl).port() == 0)
            r.problem = QStringLiteral("listenurl names port 0, where no stream can be");
        else if (r.listenUrl = normalStreamUrl(r.listenUrl);
                 r.listenUrl.toUtf8().size() > MaxYpUrlChars)
            r.problem = QStringLiteral("listenurl too long");
        else if (r.name.isEmpty())
            r.problem = QStringLiteral("Missing server name");
        return r;
    }

    // Touch and remove name an existing entry by its SID. One that is too long is refused, not
    // cut, as a cut one would be a different SID.
    const QByteArray sid = f.get("sid").trimmed();
    if (sid.isEmpty())
        r.problem = QStringLiteral("Missing SID");
    else if (sid.size() > MaxYpSidBytes)
        r.problem = QStringLiteral("SID not recognised");
    else
        r.sid = sid;
    // These are filled in even when the SID was refused; a remove carries the SID alone.
    if (r.action == YpAction::Touch) {
        r.song = text(f.get("st"), MaxYpSongChars);
        r.listeners = number(f.get("listeners"));
        r.maxListeners = number(f.get("max_listeners"));
        r.codec = text(f.get("stype"), MaxYpTypeChars);
    }
    return r;
}

} // namespace tunemark::server
