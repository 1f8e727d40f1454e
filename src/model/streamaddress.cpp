#include "model/streamaddress.h"

#include "model/netutils.h"
#include "model/pathescape.h"
#include "platform/numbertext.h"

#include <cstring>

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

enum class HostFault { None, Empty, TooLong, NotBracketedIpv6, BadCharacter };

// What is wrong with a host, without the words: a list checks one for every station.
HostFault hostFault(QByteArrayView host) {
    if (host.isEmpty())
        return HostFault::Empty;
    if (host.size() > MaxHostLength)
        return HostFault::TooLong;
    if (host.front() == '[') {
        const QByteArrayView inner = unbracketedHost(host);
        bool ok = inner.size() + 2 == host.size() && inner.contains(':');
        for (const char c : inner)
            ok = ok && isHexOrSeparator(c);
        return ok ? HostFault::None : HostFault::NotBracketedIpv6;
    }
    for (const char c : host) {
        if (!isNameCharacter(c))
            return HostFault::BadCharacter;
    }
    return HostFault::None;
}

QString hostProblem(QByteArrayView host) {
    switch (hostFault(host)) {
    case HostFault::None:
        break;
    case HostFault::Empty:
        return QStringLiteral("no address before the port");
    case HostFault::TooLong:
        return QStringLiteral("the address is longer than %1 characters").arg(MaxHostLength);
    case HostFault::NotBracketedIpv6:
        return QStringLiteral("the address is not an IPv6 address in brackets");
    case HostFault::BadCharacter:
        return QStringLiteral("the address holds a character a station address cannot");
    }
    return {};
}

// Blanks as QByteArrayView::trimmed drops them.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the text begins with the scheme, whatever the letter case of its letters.
bool startsWithScheme(QByteArrayView text, QByteArrayView scheme) {
    if (text.size() < scheme.size())
        return false;
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const char c = text[i], wanted = scheme[i];
        if (c != wanted && !(wanted >= 'a' && wanted <= 'z' && c == wanted - 'a' + 'A'))
            return false;
    }
    return true;
}

bool validPort(QByteArrayView port) {
    // Five digits at most and no sign or blank keep the number small before parseInt32 sees it:
    // "99999" is read and then fails the range, "00080" passes as 80.
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    const auto number = parseInt32(port);
    return number && *number >= 1 && *number <= 65535;
}

void append(char*& at, QByteArrayView text) {
    if (!text.isEmpty())
        std::memcpy(at, text.data(), std::size_t(text.size()));
    at += text.size();
}

} // namespace

QByteArray StreamAddress::key() const {
    QByteArray k;
    k.reserve(host.size() + 1 + port.size() + path.size());
    // The scheme is left out, so an http and an https address with the same host, port and path
    // give the same key.
    k.append(host).append(':').append(port).append(path);
    return k;
}

QByteArray StreamAddress::url() const {
    return (secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + key();
}

bool parseStreamAddress(QByteArrayView text, StreamUrl& out) {
    // Most addresses have no blanks around them, which two looks show.
    if (!text.isEmpty() && (isBlank(text.front()) || isBlank(text.back())))
        text = text.trimmed();
    if (text.size() > MaxStreamAddressLength)
        return false;
    QByteArrayView scheme;
    if (startsWithScheme(text, "http://"))
        scheme = "http://";
    else if (startsWithScheme(text, "https://"))
        scheme = "https://";
    else
        return false;
    const bool secure = scheme.size() == 8;
    text = text.sliced(scheme.size());
    // The fragment ('#' on) is dropped: the authority ends at it, and the path's writing. A user
    // name ends in '@' within the authority.
    qsizetype authorityEnd = 0;
    for (; authorityEnd < text.size(); ++authorityEnd) {
        const char c = text[authorityEnd];
        if (c == '/' || c == '?' || c == '#')
            break;
        if (c == '@')
            return false;
    }
    const QByteArrayView authority = text.first(authorityEnd);
    const QByteArrayView host = hostPartView(authority);
    if (hostFault(host) != HostFault::None)
        return false;
    QByteArrayView port = authority.sliced(host.size());
    if (!port.isEmpty()) {
        if (port.front() != ':')
            return false;
        port = port.sliced(1);
    }
    if (port.isEmpty())
        port = secure ? "443" : "80";
    if (!validPort(port))
        return false;

    QByteArrayView rest = text.sliced(authorityEnd);
    if (!rest.isEmpty() && rest.front() == '#')
        rest = {};
    // The buffer has room for every byte of the path escaped; its size is set once written.
    const qsizetype hostAndPort = scheme.size() + host.size() + 1 + port.size();
    out.url_.resize(hostAndPort + 1 + escapedPathRoom(rest.size()));
    char* const begin = out.url_.data();
    char* at = begin;
    append(at, scheme);
    append(at, host);
    *at++ = ':';
    append(at, port);
    // A query without a path is given the root path; the root path alone is no path.
    if (!rest.isEmpty() && rest.front() == '?')
        *at++ = '/';
    at = writeEscapedPath(rest, at);
    if (at - begin == hostAndPort + 1 && *(at - 1) == '/')
        --at;
    // Escaping can make an address three times as long; what a player is given stays in bounds.
    if (at - begin > MaxStreamAddressLength)
        return false;
    out.url_.resize(at - begin);
    out.hostAt_ = scheme.size();
    out.hostSize_ = host.size();
    out.portSize_ = port.size();
    return true;
}

std::optional<StreamAddress> parseStreamAddress(QByteArrayView text) {
    StreamUrl url;
    if (!parseStreamAddress(text, url))
        return std::nullopt;
    StreamAddress out;
    out.secure = url.secure();
    out.host = url.host().toByteArray();
    out.port = url.port().toByteArray();
    out.path = url.path().toByteArray();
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
    // This return also guarantees that rest is not empty when front() is called on it below.
    if (host.size() == key.size())
        return QStringLiteral("no port after the address (host:port expected)");
    if (const QString problem = hostProblem(host); !problem.isEmpty())
        return problem;
    QByteArrayView rest = key.sliced(host.size());
    if (rest.front() != ':')
        return QStringLiteral("no port after the address (host:port expected)");
    rest = rest.sliced(1);
    // Only a slash ends the port here, so "host:80?x" fails as a port; a query needs a path before
    // it.
    const qsizetype slash = rest.indexOf('/');
    const QByteArrayView port = slash < 0 ? rest : rest.first(slash);
    if (!validPort(port))
        return QStringLiteral("the port is not a number from 1 to 65535");
    if (slash >= 0) {
        // Without a path no length check is needed: 253 for the host, a colon and five digits stay
        // far below the limit.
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
