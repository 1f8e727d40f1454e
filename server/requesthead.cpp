// Reading an HTTP request head: the request line and the shape of each header line.
#include "requesthead.h"

namespace tunemark::server {
namespace {

bool isMethodToken(QByteArrayView s) {
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// RFC 9110's tchar.
bool isFieldNameToken(QByteArrayView s) {
    if (s.isEmpty())
        return false;
    static constexpr QByteArrayView extra = "!#$%&'*+-.^_`|~";
    for (const char c : s) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && !extra.contains(c))
            return false;
    }
    return true;
}

// A header value may hold tabs as blanks; the request line holds none (RFC 9112 allows only
// single spaces between its parts, and a target never holds a control character).
enum class Tabs { Allowed, Refused };

bool hasControlBytes(QByteArrayView s, Tabs tabs) {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && !(c == '\t' && tabs == Tabs::Allowed)) || u == 127)
            return true;
    }
    return false;
}

// The path of an origin-form or absolute-form target ("http://host:port/path"), without
// query or fragment; empty when the target is neither.
QByteArray pathOf(QByteArrayView target) {
    if (target.startsWith("http://") || target.startsWith("HTTP://")) {
        const qsizetype slash = target.indexOf('/', 7);
        target = slash < 0 ? QByteArrayView("/") : target.sliced(slash);
    }
    if (!target.startsWith('/'))
        return {};
    qsizetype end = target.indexOf('?');
    if (end < 0)
        end = target.indexOf('#');
    return (end < 0 ? target : target.first(end)).toByteArray();
}

QByteArrayView nextLine(QByteArrayView& rest) {
    const qsizetype end = rest.indexOf('\n');
    QByteArrayView line = end < 0 ? rest : rest.first(end);
    rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

RequestHead parseRequestHead(QByteArrayView head) {
    RequestHead r;
    QByteArrayView rest = head;
    const QByteArrayView line = nextLine(rest);
    // Kept even when malformed, so the log can show what came.
    r.target = line.toByteArray();
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0 || line.indexOf(' ', second + 1) >= 0 || hasControlBytes(line, Tabs::Refused) ||
        !isMethodToken(line.first(first))) {
        r.status = 400;
        return r;
    }
    r.method = line.first(first).toByteArray();
    r.target = line.sliced(first + 1, second - first - 1).toByteArray();
    const QByteArrayView version = line.sliced(second + 1);
    if (!version.startsWith("HTTP/")) {
        r.status = 400;
        return r;
    }
    r.http10 = version == "HTTP/1.0";
    if (!r.http10 && version != "HTTP/1.1") {
        r.status = 505;
        return r;
    }
    bool chunked = false;
    while (!rest.isEmpty()) {
        const QByteArrayView field = nextLine(rest);
        const qsizetype colon = field.indexOf(':');
        // A line that begins with a blank continues the previous one (obsolete folding); a
        // line without a colon is no header at all.
        if (colon < 0 || !isFieldNameToken(field.first(colon)) ||
            hasControlBytes(field, Tabs::Allowed)) {
            r.status = 400;
            return r;
        }
        const QByteArrayView name = field.first(colon);
        const QByteArrayView value = field.sliced(colon + 1).trimmed();
        if (name.compare("Icy-MetaData", Qt::CaseInsensitive) == 0) {
            r.icyMetadata = value == "1";
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = !value.isEmpty() && value.size() <= 18;
            for (const char c : value)
                ok = ok && c >= '0' && c <= '9';
            const qint64 length = ok ? value.toLongLong() : -1;
            if (!ok || (r.contentLength >= 0 && r.contentLength != length)) {
                r.status = 400;
                return r;
            }
            r.contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            chunked = true;
        }
    }
    r.path = pathOf(r.target);
    if (r.path.isEmpty()) {
        r.status = 400;
        return r;
    }
    if (r.method == "POST") {
        // A body sent in chunks is not read here; one with a length and chunks both would be
        // read differently by proxies in front of us.
        if (chunked)
            r.status = r.contentLength >= 0 ? 400 : 411;
        else if (r.contentLength < 0)
            r.status = 411;
    } else if (r.method != "GET" && r.method != "HEAD") {
        r.status = 405;
    }
    return r;
}

} // namespace tunemark::server
