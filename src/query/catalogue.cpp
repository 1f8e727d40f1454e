/*
 * Reads and writes the station catalogue and picks the stations of a genre from it. Reading goes
 * line by line through parseLine(), which either fills an entry or returns the reason it cannot; a
 * bad line costs only itself. Genre words are brought to the spelling of the genre table on
 * reading, and the selections by genre rely on that, as they compare exactly. Writing passes text
 * through catalogueSafe(), so no value can add a field or a line.
 */
#include "query/catalogue.h"

#include "model/netutils.h"
#include "query/listformat.h"
#include "query/listwriter.h"

#include <cctype>

namespace tunemark {
namespace {

// A line must have exactly one of these three counts. Ten fields, a country code without
// languages, are refused.
constexpr int FieldCount = 9;
// With the country code and the languages after the web page, and then the picture.
constexpr int PlacedFieldCount = 11;
constexpr int FieldCountWithLogo = 12;

// The genre word as the genre table spells it, or empty when there is none.
QByteArray canonicalGenre(QByteArrayView word) {
    for (const GenreInfo& g : genres()) {
        // Table entries with an empty word are passed over, so an empty word finds no genre.
        const QByteArrayView known(g.word);
        if (!known.isEmpty() && known.compare(word, Qt::CaseInsensitive) == 0)
            return known.toByteArray();
    }
    return {};
}

// "A|B" becomes "A/B". The cast to unsigned matters: where char is signed, the bytes of UTF-8
// letters are negative and would all turn into blanks.
QByteArray catalogueSafe(QByteArrayView value) {
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '|')
            out.append('/');
        else if (static_cast<unsigned char>(c) < 32)
            out.append(' ');
        else
            out.append(c);
    }
    return out.trimmed();
}

// Returns the error, or nothing on success. On an error the entry may be partly filled, so the
// caller must drop it.
std::optional<QString> parseLine(QByteArrayView line, CatalogueStation& entry) {
    const QList<QByteArray> fields = line.toByteArray().split('|');
    if (fields.size() != FieldCount && fields.size() != PlacedFieldCount &&
        fields.size() != FieldCountWithLogo)
        return QStringLiteral("expected %1, %2 or %3 fields separated by \"|\", found %4")
            .arg(FieldCount)
            .arg(PlacedFieldCount)
            .arg(FieldCountWithLogo)
            .arg(fields.size());
    QByteArray genres = fields[0].trimmed();
    genres.replace(',', ' ');
    // "Rock, rock,,Pop" gives Rock and Pop: commas count as blanks, runs of blanks shrink to one,
    // and repeats are skipped. An empty field still splits into one empty word, which is passed
    // over, so a station may have no genre.
    for (const QByteArray& word : genres.simplified().split(' ')) {
        if (word.isEmpty())
            continue;
        const QByteArray genre = canonicalGenre(word);
        if (genre.isEmpty())
            return QStringLiteral("unknown genre \"%1\"").arg(QString::fromLatin1(word));
        if (!entry.genres.contains(genre))
            entry.genres.append(genre);
    }
    Station& s = entry.station;
    s.name = fields[1].trimmed();
    if (s.name.isEmpty())
        return QStringLiteral("the station has no name");
    const QByteArray address = fields[2].trimmed();
    // The last colon separates the port, so an address with colons of its own stays whole:
    // "[::1]:8000" gives "[::1]" and 8000. A missing colon (-1) or one in first place (0) leaves
    // no port, and the line is refused.
    const qsizetype colon = address.lastIndexOf(':');
    const std::optional<std::int32_t> port =
        colon > 0 ? parseInt32(address.sliced(colon + 1)) : std::nullopt;
    if (!port || *port < 1 || *port > 65535)
        return QStringLiteral("\"%1\" is not address:port").arg(QString::fromLatin1(address));
    s.address = address.first(colon);
    s.port = QByteArray::number(*port);
    const char* countNames[] = {"listeners", "max listeners", "bit rate"};
    std::int32_t* counts[] = {&s.listeners, &s.maxListeners, &s.bitrate};
    // Fields 3 to 5 go by position, so both arrays must keep the order of the format.
    for (int i = 0; i < 3; ++i) {
        const QByteArray text = fields[3 + i].trimmed();
        const std::optional<std::int32_t> n = parseInt32(text);
        if (!n)
            return QStringLiteral("%1 \"%2\" is not a whole number")
                .arg(QLatin1String(countNames[i]), QString::fromLatin1(text));
        *counts[i] = *n;
    }
    s.avgTime = fields[6].trimmed();
    s.uptime = fields[7].trimmed();
    s.url = fields[8].trimmed();
    if (fields.size() >= PlacedFieldCount) {
        entry.countryCode = fields[9].trimmed().toUpper();
        // An empty code is allowed; "de" has become "DE" by now, and "d1" is an error. The cast is
        // needed because std::isalpha is undefined for negative values.
        if (!entry.countryCode.isEmpty() &&
            (entry.countryCode.size() != 2 || !std::isalpha(uchar(entry.countryCode[0])) ||
             !std::isalpha(uchar(entry.countryCode[1]))))
            return QStringLiteral("\"%1\" is not a two-letter country code")
                .arg(QString::fromLatin1(entry.countryCode));
        QByteArray languages = fields[10].trimmed().toLower();
        languages.replace(' ', "");
        entry.languages = languages;
    }
    if (fields.size() == FieldCountWithLogo)
        s.logo = fields[11].trimmed();
    return std::nullopt;
}

} // namespace

CatalogueParse parseCatalogue(QByteArrayView text) {
    CatalogueParse result;
    int lineNumber = 0;
    for (const QByteArray& raw : text.toByteArray().split('\n')) {
        // Counted before anything is skipped, so the number in an error is the line's place in the
        // file, comments and empty lines included.
        ++lineNumber;
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        CatalogueStation entry;
        if (const std::optional<QString> error = parseLine(line, entry))
            result.errors.append(QStringLiteral("line %1: %2").arg(lineNumber).arg(*error));
        else
            result.stations.push_back(std::move(entry));
    }
    return result;
}

QByteArray catalogueLine(const CatalogueStation& entry) {
    const Station& s = entry.station;
    QByteArray line = catalogueSafe(entry.genres.join(','));
    for (const QByteArray& field :
         {catalogueSafe(s.name), catalogueSafe(s.key()), QByteArray::number(s.listeners),
          QByteArray::number(s.maxListeners), QByteArray::number(s.bitrate),
          catalogueSafe(s.avgTime), catalogueSafe(s.uptime), catalogueSafe(s.url)})
        line.append(" | ").append(field);
    // Fields are known by position, so a logo alone still needs the two empty fields before it: 9
    // + 2 + 1 gives the 12 that parseLine() accepts.
    if (!entry.countryCode.isEmpty() || !entry.languages.isEmpty() || !s.logo.isEmpty())
        line.append(" | ")
            .append(catalogueSafe(entry.countryCode))
            .append(" | ")
            .append(catalogueSafe(entry.languages));
    if (!s.logo.isEmpty())
        line.append(" | ").append(catalogueSafe(s.logo));
    return line;
}

QByteArray writeCatalogue(std::span<const CatalogueStation> stations) {
    // Each of these lines starts with "#", so parseCatalogue() skips them when it reads the file
    // back.
    QByteArray text = "# Tunemark station catalogue, one station a line:\n"
                      "# genres | name | address:port | listeners | max listeners | bit rate"
                      " | average time | uptime | web page [| country code | languages [| logo]]\n";
    for (const CatalogueStation& entry : stations)
        text.append(catalogueLine(entry)).append('\n');
    return text;
}

// The word must be spelled as in the genre table: contains() minds letter case, so "rock" does not
// find "Rock". The order of the catalogue is kept.
std::vector<Station> stationsOfGenre(std::span<const CatalogueStation> stations,
                                     QByteArrayView word) {
    std::vector<Station> out;
    for (const CatalogueStation& entry : stations) {
        if (word.isEmpty() || entry.genres.contains(word))
            out.push_back(entry.station);
    }
    return out;
}

// Selects by the same rule as stationsOfGenre() but appends to what the document already holds, so
// the caller must have written the header first, as genreListDocument() does.
void appendCatalogueStations(QByteArray& document, std::span<const CatalogueStation> stations,
                             QByteArrayView word) {
    for (const CatalogueStation& entry : stations) {
        if (word.isEmpty() || entry.genres.contains(word))
            appendStreamListStation(document, entry.station, {{}, entry.genres.join(' '), {}});
    }
}

QByteArray genreListDocument(std::span<const CatalogueStation> stations, QByteArrayView word) {
    QByteArray document;
    appendStreamListHeader(document);
    appendCatalogueStations(document, stations, word);
    return document;
}

} // namespace tunemark
