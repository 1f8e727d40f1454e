/*
 * Turns favourites into M3U or PLS text and reads station keys back from either form or from a
 * plain key list. The writers share the same helpers for address and title, so both forms show a
 * station alike. The parser walks the content line by line as views, settles the form at the first
 * line that is not empty, and then brings each entry to a checked station key. It stops at the
 * first bad line and reports its number and text.
 */
#include "model/favouritesfile.h"

#include "model/netutils.h"
#include "model/streamaddress.h"
#include "platform/numbertext.h"

namespace tunemark {

// Each control character is replaced by one blank, tabs and DEL included, so "A\r\nB" becomes "A",
// two blanks and "B". Characters from 0x80 up pass unchanged.
QByteArray playlistText(const QString& text) {
    QString clean = text;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return clean.toUtf8();
}

namespace {

// The directory's address is used only if it passes as a stream address; otherwise one is built
// from the key. The built one goes through playlistText so that a control character in the key
// cannot break the line.
QByteArray streamAddress(const FavouriteEntry& entry) {
    if (isStreamAddress(entry.stream))
        return entry.stream;
    return playlistText(QString::fromLatin1(streamAddressOfKey(entry.key)));
}

QByteArray titleOf(const FavouriteEntry& entry) {
    return playlistText(entry.name.isEmpty() ? QString::fromLatin1(entry.key) : entry.name);
}

QString keyProblem(QByteArrayView line) {
    return stationKeyProblem(line);
}

// "http://host:port/path" gives "host:port/path" ("host:port" without a path); a missing port is
// the scheme's own. Empty when the address is not an http:// or https:// one.
QByteArray keyOfStreamAddress(QByteArrayView address) {
    const auto stream = parseStreamAddress(address);
    return stream ? stream->key() : QByteArray();
}

} // namespace

QByteArray m3uPlaylist(const std::vector<FavouriteEntry>& entries) {
    QByteArray out = "#EXTM3U\n";
    for (const FavouriteEntry& entry : entries) {
        out.append("#EXTINF:-1,").append(titleOf(entry)).append('\n');
        out.append(streamAddress(entry)).append('\n');
    }
    return out;
}

QByteArray plsPlaylist(const std::vector<FavouriteEntry>& entries) {
    QByteArray out = "[playlist]\r\n";
    // Raised before use, so entries count from 1 and the final value is also NumberOfEntries; an
    // empty list gives 0.
    int n = 0;
    for (const FavouriteEntry& entry : entries) {
        const QByteArray number = QByteArray::number(++n);
        out.append("File" + number + '=').append(streamAddress(entry)).append("\r\n");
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
    // Reads lineNumber by reference, so it reports the line being handled at the time of the call.
    // The keys gathered so far go back with the error.
    const auto fail = [&](QByteArrayView line, const QString& problem) {
        result.errorLine = lineNumber;
        result.error = QStringLiteral("\"%1\": %2").arg(shortDisplayText(line, 60), problem);
        return result;
    };
    while (!content.isEmpty()) {
        // Counted before empty lines are skipped, so the number matches what an editor shows.
        ++lineNumber;
        const qsizetype end = content.indexOf('\n');
        QByteArrayView line = end < 0 ? content : content.first(end);
        content = end < 0 ? QByteArrayView() : content.sliced(end + 1);
        // Taken off before the test for emptiness, so a blank line ending in CR LF counts as empty
        // too.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Blank lines do not use up this check, so a header may follow them. A first line that is
        // neither header falls through and is read as a key.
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
                return fail(line, QStringLiteral("not a stream address (http://host:port/path)"));
            // The view now refers to key, so the check below sees the derived key and not the
            // address it came from; key must outlive it.
            address = key;
            if (const QString problem = keyProblem(address); !problem.isEmpty())
                return fail(line, problem);
            result.keys.push_back(key);
            continue;
        }
        if (const QString problem = keyProblem(line); !problem.isEmpty())
            return fail(line, problem);
        QByteArray key = line.toByteArray();
        // "host:port/" is the station without a path, as its stream address http://host:port/
        // reads; kept as written it would be a second key for the same station.
        if (key.indexOf('/') == key.size() - 1)
            key.chop(1);
        result.keys.push_back(key);
    }
    return result;
}

} // namespace tunemark
