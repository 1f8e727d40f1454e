#include "model/streamaddress.h"

#include "model/netutils.h"
#include "platform/numbertext.h"

namespace tunemark {
namespace {

constexpr qsizetype MaxHostLength = 253;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool isHexOrSeparator(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

QString hostProblem(QByteArrayView host) {
    if (host.isEmpty())
        return QStringLiteral("no address before the port");
    if (host.size() > MaxHostLength)
        return QStringLiteral("the address is longer than %1 characters").arg(MaxHostLength);
    if (host.startsWith('[')) {
        const QByteArrayView inner = unbracketedHost(host);
        bool ok = inner.size() + 2 == host.size() && inner.contains(':');
        for (const char c : inner)
            ok = ok && isHexOrSeparator(c);
        return ok ? QString() : QStringLiteral("the address is not an IPv6 address in brackets");
    }
    for (const char c : host) {
        if (!isNameCharacter(c))
            return QStringLiteral("the address holds a character a station address cannot");
    }
    return {};
}

bool validPort(QByteArrayView port) {
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    const auto number = parseInt32(port);
    return number && *number >= 1 && *number <= 65535;
}

// Printable ASCII that needs no escaping in a URL, a playlist line or a favourites file.
bool keptInPath(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '<' && c != '>' && c != '`' &&
           c != '{' && c != '}' && c != '|' && c != '^';
}

} // namespace

QByteArray StreamAddress::key() const {
    QByteArray k;
    k.reserve(host.size() + 1 + port.size() + path.size());
    k.append(host).append(':').append(port).append(path);
    return k;
}

QByteArray StreamAddress::url() const {
    return (secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + key();
}

std::optional<StreamAddress> parseStreamAddress(QByteArrayView text) {
    text = text.trimmed();
    if (text.size() > MaxStreamAddressLength)
        return std::nullopt;
    StreamAddress out;
    if (text.size() >= 7 && text.first(7).compare("http://", Qt::CaseInsensitive) == 0) {
        text = text.sliced(7);
    } else if (text.size() >= 8 && text.first(8).compare("https://", Qt::CaseInsensitive) == 0) {
        out.secure = true;
        text = text.sliced(8);
    } else {
        return std::nullopt;
    }
    if (const qsizetype hash = text.indexOf('#'); hash >= 0)
        text = text.first(hash);
    qsizetype authorityEnd = 0;
    while (authorityEnd < text.size() && text[authorityEnd] != '/' && text[authorityEnd] != '?')
        ++authorityEnd;
    const QByteArrayView authority = text.first(authorityEnd);
    if (authority.contains('@'))
        return std::nullopt;
    const QByteArrayView host = hostPartView(authority);
    if (!hostProblem(host).isEmpty())
        return std::nullopt;
    QByteArrayView port = authority.sliced(host.size());
    if (!port.isEmpty()) {
        if (port.front() != ':')
            return std::nullopt;
        port = port.sliced(1);
    }
    if (port.isEmpty())
        port = out.secure ? "443" : "80";
    if (!validPort(port))
        return std::nullopt;
    out.host = host.toByteArray();
    out.port = port.toByteArray();

    QByteArrayView rest = text.sliced(authorityEnd);
    if (rest == "/")
        rest = {};
    if (!rest.isEmpty()) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        out.path.reserve(rest.size() + 1);
        if (rest.front() == '?')
            out.path.append('/');
        // Runs of characters that need no escaping are copied whole.
        qsizetype run = 0;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const auto c = static_cast<unsigned char>(rest[i]);
            if (keptInPath(c))
                continue;
            out.path.append(rest.sliced(run, i - run));
            out.path.append('%').append(Hex[c >> 4]).append(Hex[c & 15]);
            run = i + 1;
        }
        out.path.append(rest.sliced(run));
    }
    // Escaping can make an address three times as long; what a player is given stays in bounds.
    const qsizetype urlLength = (out.secure ? 8 : 7) + out.host.size() + 1 + out.port.size() +
                                out.path.size(); // url() without making it
    if (urlLength > MaxStreamAddressLength)
        return std::nullopt;
    return out;
}

bool isStreamAddress(QByteArrayView text) {
    const auto parsed = parseStreamAddress(text);
    return parsed && parsed->url() == text;
}

QByteArray streamAddressOfKey(QByteArrayView key) {
    const bool secure = portPartView(key, "") == "443";
    return (secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) +
           key.toByteArray();
}

QString stationKeyProblem(QByteArrayView key) {
    const QByteArrayView host = hostPartView(key);
    if (host.size() == key.size())
        return QStringLiteral("no port after the address (host:port expected)");
    if (const QString problem = hostProblem(host); !problem.isEmpty())
        return problem;
    QByteArrayView rest = key.sliced(host.size());
    if (rest.front() != ':')
        return QStringLiteral("no port after the address (host:port expected)");
    rest = rest.sliced(1);
    const qsizetype slash = rest.indexOf('/');
    const QByteArrayView port = slash < 0 ? rest : rest.first(slash);
    if (!validPort(port))
        return QStringLiteral("the port is not a number from 1 to 65535");
    if (slash >= 0) {
        if (key.size() > MaxStreamAddressLength)
            return QStringLiteral("the stream path is longer than %1 characters")
                .arg(MaxStreamAddressLength);
        // A '#' would begin the fragment of the stream address, which players never send.
        for (const char c : rest.sliced(slash)) {
            if (!keptInPath(static_cast<unsigned char>(c)) || c == '#')
                return QStringLiteral("the stream path holds a blank or a character it cannot");
        }
    }
    return {};
}

} // namespace tunemark
