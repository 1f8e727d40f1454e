/*
 * Builds list documents by appending to a byte array the caller owns: a header first, then the
 * stations. Nothing marks where a record ends except the number of values, so the append order
 * must match the name arrays, and eight-value stations must not follow a twelve-name header or the
 * reverse. Texts pass through appendValue, which replaces the bytes the format cannot carry.
 */
#include "query/listwriter.h"

#include <algorithm>
#include <charconv>

namespace tunemark {
namespace {

// Paired by position with appendListStation: a name added here without a value there shifts every
// later record.
constexpr std::array<const char*, 8> fieldNames{
    "ip", "hostname", "numplayers", "maxplayers", "bitrate", "avgtime", "uptime", "url",
};

// The first eight repeat fieldNames in order, because a stream station starts with the values of
// appendListStation.
constexpr std::array<const char*, 12> streamFieldNames{
    "ip",     "hostname", "numplayers", "maxplayers", "bitrate", "avgtime",
    "uptime", "url",      "listenurl",  "genre",      "song",    "logo",
};

// The leading backslash goes out even for an empty value, which must still take its place in the
// record. "AC\DC" is written as "\AC/DC": one byte replaces one byte, so the length never changes
// beyond that backslash.
void appendValue(QByteArray& document, QByteArrayView value) {
    document.append('\\');
    // Runs of bytes that travel as they are go in at once; values seldom hold any other.
    const char* at = value.data();
    const char* const end = at + value.size();
    while (at != end) {
        const char* run = at;
        // Where char is signed, bytes above 127 are negative; without the cast they would count as
        // control characters and UTF-8 text would turn into blanks.
        while (at != end && static_cast<unsigned char>(*at) >= 32 && *at != '\\')
            ++at;
        document.append(run, at - run);
        if (at != end)
            document.append(*at++ == '\\' ? '/' : ' ');
    }
}

// The longest number, "-2147483648", has 11 characters, so the buffer always suffices and ec needs
// no test. to_chars writes no closing NUL, hence the append by length.
void appendNumber(QByteArray& document, std::int32_t n) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    document.append('\\').append(digits, end - digits);
}

} // namespace

const std::array<const char*, 8>& listFieldNames() {
    return fieldNames;
}

// Uses the writer itself so both follow one rule, then drops the backslash, which is there even
// for an empty value.
QByteArray listSafeValue(QByteArrayView value) {
    QByteArray out;
    appendValue(out, value);
    return out.sliced(1);
}

// The count comes from the array, so it cannot disagree with the names that follow.
void appendListHeader(QByteArray& document) {
    document.append("\\fieldcount\\").append(QByteArray::number(qsizetype(fieldNames.size())));
    for (const char* name : fieldNames)
        document.append('\\').append(name);
}

void appendListStation(QByteArray& document, const Station& station) {
    appendValue(document, station.key());
    appendValue(document, station.name);
    appendValue(document, QByteArray::number(station.listeners));
    appendValue(document, QByteArray::number(station.maxListeners));
    appendValue(document, QByteArray::number(station.bitrate));
    appendValue(document, station.avgTime);
    appendValue(document, station.uptime);
    appendValue(document, station.url);
}

const std::array<const char*, 12>& streamListFieldNames() {
    return streamFieldNames;
}

void appendStreamListHeader(QByteArray& document) {
    document.append("\\fieldcount\\")
        .append(QByteArray::number(qsizetype(streamFieldNames.size())));
    for (const char* name : streamFieldNames)
        document.append('\\').append(name);
}

void appendStreamListStation(QByteArray& document, const Station& station,
                             const StreamFields& stream) {
    appendListStation(document, station);
    appendValue(document, stream.listenUrl);
    appendValue(document, stream.genre);
    appendValue(document, stream.song);
    appendValue(document, station.logo);
}

// Must keep the order of the overload above, since both serve the same header.
void appendStreamListStation(QByteArray& document, const ListedStation& station) {
    appendValue(document, station.keyView());
    appendValue(document, station.nameView());
    appendNumber(document, station.listeners);
    appendNumber(document, station.maxListeners);
    appendNumber(document, station.bitrate);
    appendValue(document, station.avgTimeView());
    appendValue(document, station.uptimeView());
    appendValue(document, station.urlView());
    // Empty for a station reached at its key alone.
    appendValue(document, station.stream());
    appendValue(document, station.genreView());
    appendValue(document, station.songView());
    appendValue(document, station.logoView());
}

// 183840000 ms are 3064 whole minutes: 3064 / 1440 = 2 days, 51 % 24 = 3 hours and 4 minutes, so
// "2D 3H 4M". Part minutes are dropped: 59999 ms give "0M".
QByteArray uptimeText(qint64 ms) {
    const qint64 minutesInAll = std::max<qint64>(0, ms) / 60000;
    const qint64 days = minutesInAll / (24 * 60);
    const qint64 hours = minutesInAll / 60 % 24;
    const qint64 minutes = minutesInAll % 60;
    QByteArray text;
    if (days)
        text.append(QByteArray::number(days)).append("D ");
    // Hours follow days even at 0, as in "1D 0H 5M".
    if (days || hours)
        text.append(QByteArray::number(hours)).append("H ");
    text.append(QByteArray::number(minutes)).append('M');
    return text;
}

QByteArray writeStationList(std::span<const Station> stations) {
    QByteArray document;
    // An estimate to save regrowth, not a limit: the header fits in 128 bytes, and stations longer
    // than 160 bytes make the array grow.
    document.reserve(128 + qsizetype(stations.size()) * 160);
    appendListHeader(document);
    for (const Station& station : stations)
        appendListStation(document, station);
    return document;
}

QByteArray writeStationList(const StationList& list) {
    QByteArray document;
    document.reserve(128 + qsizetype(list.size()) * 160);
    appendListHeader(document);
    // Each entry becomes a Station just for its own append, so only one such copy exists at a
    // time.
    for (std::size_t i = 0; i < list.size(); ++i)
        appendListStation(document, list[i].toStation());
    return document;
}

} // namespace tunemark
