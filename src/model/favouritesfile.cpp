#include "model/favouritesfile.h"

#include "model/netutils.h"
#include "platform/numbertext.h"

namespace tunemark {

QByteArray playlistText(const QString& text) {
    QString clean = text;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return clean.toUtf8();
}

namespace {

QByteArray streamAddress(const QByteArray& key) {
    return "http://" + playlistText(QString::fromLatin1(key));
}

QByteArray titleOf(const FavouriteEntry& entry) {
    return playlistText(entry.name.isEmpty() ? QString::fromLatin1(entry.key) : entry.name);
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Host names are at most 253 characters.
constexpr qsizetype MaxHostLength = 253;

QString keyProblem(QByteArrayView line) {
    const qsizetype colon = line.lastIndexOf(':');
    if (colon < 0)
        return QStringLiteral("no port after the address (host:port expected)");
    const QByteArrayView host = line.first(colon);
    const QByteArrayView port = line.sliced(colon + 1);
    if (host.isEmpty())
        return QStringLiteral("no address before the port");
    if (host.size() > MaxHostLength)
        return QStringLiteral("the address is longer than %1 characters").arg(MaxHostLength);
    for (const char c : host) {
        if (!isHostCharacter(c))
            return QStringLiteral("the address holds a character a station address cannot");
    }
    const auto number = parseInt32(port);
    bool digitsOnly = !port.isEmpty();
    for (const char c : port)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (!digitsOnly || !number || *number < 1 || *number > 65535)
        return QStringLiteral("the port is not a number from 1 to 65535");
    return {};
}

// "http://host:port/path" gives "host:port"; a missing port is HTTP's 80. Empty when the
// address is not an http:// one.
QByteArray keyOfStreamAddress(QByteArrayView address) {
    constexpr QByteArrayView Scheme("http://");
    if (address.size() < Scheme.size() ||
        address.first(Scheme.size()).compare(Scheme, Qt::CaseInsensitive) != 0)
        return {};
    QByteArrayView rest = address.sliced(Scheme.size());
    if (const qsizetype slash = rest.indexOf('/'); slash >= 0)
        rest = rest.first(slash);
    if (rest.isEmpty())
        return {};
    QByteArray key = rest.toByteArray();
    if (!rest.contains(':'))
        key.append(":80");
    return key;
}

} // namespace

QByteArray m3uPlaylist(const std::vector<FavouriteEntry>& entries) {
    QByteArray out = "#EXTM3U\n";
    for (const FavouriteEntry& entry : entries) {
        out.append("#EXTINF:-1,").append(titleOf(entry)).append('\n');
        out.append(streamAddress(entry.key)).append('\n');
    }
    return out;
}

QByteArray plsPlaylist(const std::vector<FavouriteEntry>& entries) {
    QByteArray out = "[playlist]\r\n";
    int n = 0;
    for (const FavouriteEntry& entry : entries) {
        const QByteArray number = QByteArray::number(++n);
        out.append("File" + number + '=').append(streamAddress(entry.key)).append("\r\n");
        out.append("Title" + number + '=').append(titleOf(entry)).append("\r\n");
        out.append("Length" + number + "=-1\r\n");
    }
    out.append("NumberOfEntries=").append(QByteArray::number(n)).append("\r\n");
    out.append("Version=2\r\n");
    return out;
}

FavouritesFileParse parseFavouritesFile(QByteArrayView content) {
    enum class Form { Keys, M3u, Pls };
    FavouritesFileParse result;
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3); // a byte order mark some editors put first
    Form form = Form::Keys;
    bool first = true;
    int lineNumber = 0;
    const auto fail = [&](QByteArrayView line, const QString& problem) {
        result.errorLine = lineNumber;
        result.error = QStringLiteral("\"%1\": %2").arg(shortDisplayText(line, 60), problem);
        return result;
    };
    while (!content.isEmpty()) {
        ++lineNumber;
        const qsizetype end = content.indexOf('\n');
        QByteArrayView line = end < 0 ? content : content.first(end);
        content = end < 0 ? QByteArrayView() : content.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (first) {
            first = false;
            if (line.trimmed() == "#EXTM3U") {
                form = Form::M3u;
                continue;
            }
            if (line.trimmed().compare("[playlist]", Qt::CaseInsensitive) == 0) {
                form = Form::Pls;
                continue;
            }
        }
        QByteArrayView address = line;
        if (form == Form::M3u) {
            if (line.startsWith('#'))
                continue; // titles and other directives
        } else if (form == Form::Pls) {
            const qsizetype equals = line.indexOf('=');
            if (equals < 0)
                return fail(line, QStringLiteral("not an entry of a PLS playlist (name=value)"));
            if (!line.first(equals).startsWith("File"))
                continue; // titles, lengths, the count and the version
            address = line.sliced(equals + 1).trimmed();
        }
        if (form != Form::Keys) {
            const QByteArray key = keyOfStreamAddress(address);
            if (key.isEmpty())
                return fail(line, QStringLiteral("not a stream address (http://host:port)"));
            address = key;
            if (const QString problem = keyProblem(address); !problem.isEmpty())
                return fail(line, problem);
            result.keys.push_back(key);
            continue;
        }
        if (const QString problem = keyProblem(line); !problem.isEmpty())
            return fail(line, problem);
        result.keys.push_back(line.toByteArray());
    }
    return result;
}

} // namespace tunemark
