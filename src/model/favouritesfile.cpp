/*
 * Turns favourites into M3U or PLS text, and reads such playlists or plain lists of station keys
 * back into keys and entries. Both public readers share one line-by-line parser and differ only in
 * the form it assumes when no header line is found. The parser reduces a playlist's addresses to
 * station keys, so all three forms end in the same check of the key. The writers fall back on the
 * key where an entry has no name or no usable stream address.
 */
#include "model/favouritesfile.h"

#include "model/netutils.h"
#include "model/singlelinetext.h"
#include "model/streamaddress.h"
#include "platform/numbertext.h"

#include <QHash>

namespace tunemark {

QByteArray playlistText(const QString& text) {
    QString clean = text;
    // Each control character becomes one blank, so "A\r\nB" comes out as "A", two blanks and "B"
    // on one line.
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return clean.toUtf8();
}

namespace {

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

// What a playlist's title may hold of a station's name; longer titles are cut.
constexpr qsizetype MaxTitleLength = 200;

// A title as a station's name: one line, decoded as the other outside texts are.
QString titleText(QByteArrayView bytes) {
    return singleLineText(shortDisplayText(bytes.trimmed(), MaxTitleLength)).trimmed();
}

enum class Form { Keys, M3u, Pls };

FavouritesFileParse parse(QByteArrayView content, bool stationPlaylist) {
    FavouritesFileParse result;
    // Left in place, the mark would keep the first line from matching either header below.
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3); // a byte order mark some editors put first
    // This form holds unless the first line that is not empty is a header; after that line the
    // form no longer changes.
    Form form = stationPlaylist ? Form::M3u : Form::Keys;
    bool first = true;
    int lineNumber = 0;
    // An M3U entry's title and mark come on the lines before its address; a PLS entry's by its
    // number, in any order.
    QString title;
    bool own = false;
    std::vector<QByteArray> numbers;
    QHash<QByteArray, QString> titles;
    QHash<QByteArray, bool> owns;
    // Joins PLS titles and own marks to their entries by number once reading ends, since "Title2="
    // may stand before or after "File2=". numbers[i] is the text after "File" for entries[i], so
    // the two lists must grow together.
    const auto finish = [&] {
        for (std::size_t i = 0; i < numbers.size() && i < result.entries.size(); ++i) {
            result.entries[i].name = titles.value(numbers[i]);
            result.entries[i].own = owns.value(numbers[i]);
        }
        return result;
    };
    // The line number counts empty lines too, so it matches what an editor shows. Going through
    // finish gives the PLS entries read so far their titles.
    const auto fail = [&](QByteArrayView line, const QString& problem) {
        result.errorLine = lineNumber;
        result.error = QStringLiteral("\"%1\": %2").arg(shortDisplayText(line, 60), problem);
        return finish();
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
        QByteArray number;
        if (form == Form::M3u) {
            if (line.startsWith("#EXTINF:")) {
                // Only the first comma separates, so "#EXTINF:-1,Rock, live" gives the title
                // "Rock, live".
                const qsizetype comma = line.indexOf(',');
                title = comma < 0 ? QString() : titleText(line.sliced(comma + 1));
            } else if (line.trimmed() == "#TUNEMARK:own") {
                own = true;
            }
            if (line.startsWith('#'))
                continue; // titles and other directives
            address = line.trimmed();
        } else if (form == Form::Pls) {
            // Splits at the first equals sign, so an address with "?id=5" in it stays whole.
            const qsizetype equals = line.indexOf('=');
            if (equals < 0)
                return fail(line, QStringLiteral("not an entry of a PLS playlist (name=value)"));
            const QByteArrayView name = line.first(equals).trimmed();
            const QByteArrayView value = line.sliced(equals + 1).trimmed();
            // The rest of the name is kept as text and serves as the lookup key: "Title12" is
            // stored under "12" and meets "File12". A repeated number overwrites the earlier
            // title.
            if (name.startsWith("Title"))
                titles.insert(name.sliced(5).toByteArray(), titleText(value));
            else if (name.startsWith("TunemarkOwn"))
                owns.insert(name.sliced(11).toByteArray(), value == "1");
            if (!name.startsWith("File"))
                continue; // lengths, the count and the version
            number = name.sliced(4).toByteArray();
            address = value;
        }
        if (form != Form::Keys) {
            const auto stream = parseStreamAddress(address);
            if (!stream)
                return fail(line, QStringLiteral("not a stream address (http://host:port/path)"));
            const QByteArray key = stream->key();
            if (const QString problem = keyProblem(key); !problem.isEmpty())
                return fail(line, problem);
            result.keys.push_back(key);
            // Taking the title and mark also resets them, so a following M3U address without lines
            // of its own does not inherit them. In a PLS playlist both are still blank here and
            // finish fills them in.
            result.entries.push_back({key, std::exchange(title, {}), stream->url(),
                                      std::exchange(own, false)});
            numbers.push_back(number);
            continue;
        }
        if (const QString problem = keyProblem(line); !problem.isEmpty())
            return fail(line, problem);
        // Only a slash that is both the first and the last character goes: in "host:8000/" it is
        // at index 9 of 10 characters and is cut, while "host:8000/live/" stays as it is.
        QByteArray key = line.toByteArray();
        // "host:port/" is the station without a path, as its stream address http://host:port/
        // reads; kept as written it would be a second key for the same station.
        if (key.indexOf('/') == key.size() - 1)
            key.chop(1);
        result.keys.push_back(key);
        result.entries.push_back({key, {}, {}, false});
    }
    // M3U entries already carry their titles here; finish would look them up under an empty number
    // and blank them.
    if (form != Form::Pls)
        return result;
    return finish();
}

} // namespace

QByteArray m3uPlaylist(const std::vector<FavouriteEntry>& entries) {
    QByteArray out = "#EXTM3U\n";
    for (const FavouriteEntry& entry : entries) {
        if (entry.own)
            out.append("#TUNEMARK:own\n");
        out.append("#EXTINF:-1,").append(titleOf(entry)).append('\n');
        out.append(streamAddress(entry)).append('\n');
    }
    return out;
}

QByteArray plsPlaylist(const std::vector<FavouriteEntry>& entries) {
    QByteArray out = "[playlist]\r\n";
    int n = 0;
    for (const FavouriteEntry& entry : entries) {
        const QByteArray number = QByteArray::number(++n);
        out.append("File" + number + '=').append(streamAddress(entry)).append("\r\n");
        out.append("Title" + number + '=').append(titleOf(entry)).append("\r\n");
        out.append("Length" + number + "=-1\r\n");
        if (entry.own)
            out.append("TunemarkOwn" + number + "=1\r\n");
    }
    out.append("NumberOfEntries=").append(QByteArray::number(n)).append("\r\n");
    out.append("Version=2\r\n");
    return out;
}

FavouritesFileParse parseFavouritesFile(QByteArrayView content) {
    return parse(content, false);
}

FavouritesFileParse parseStationPlaylist(QByteArrayView content) {
    return parse(content, true);
}

// The line break in the search makes a tag count only at the start of a line after the first.
bool isHlsPlaylist(QByteArrayView content) {
    return content.trimmed().startsWith("#EXTM3U") && content.contains("\n#EXT-X-");
}

} // namespace tunemark
