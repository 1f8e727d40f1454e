#pragma once

#include "model/station.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

namespace tunemark {

struct GenreInfo {
    int tag;
    const char* caption; // button caption
    const char* word;    // appended to the list path
};

// Genres by button tag, 1 ("All") to 14.
const std::array<GenreInfo, 14>& genres();
// The path word for a tag; empty for "All" and for any unknown tag.
QByteArray genreWord(int tag);
inline constexpr int ListServerPort = 8000;
// "http://<host>:8000/info-<word>"
QString genreListAddress(QByteArrayView host, int tag);

enum class ListParseStatus {
    Parsed,
    NoFieldCount,   // the document does not begin with the field count
    ZeroFieldCount, // a field count of 0 or not a number: the list is unusable
};

struct ListParseResult {
    ListParseStatus status = ListParseStatus::Parsed;
    QByteArray firstKey; // what stood where "fieldcount" was expected
    // Totals of the stations parsed; 64 bits, since a long list of large stations can pass
    // 2^31 listeners.
    std::int64_t listenerTotal = 0;
    std::int32_t stationCount = 0;
};

// Parses a list document into stations appended to the list, without reporting anything.
// Takes any bytes: a NUL ends the document.
ListParseResult parseStationList(QByteArrayView document, StationList& list);

// The parse as the refresh pass runs it: errors go to the person through the message seam; the
// totals are for the caller to show.
ListParseResult parseList(QByteArrayView document, StationList& list);

// "<listeners> listeners on <stations> servers"
QString totalsSummary(std::int64_t listeners, std::int32_t stations);

} // namespace tunemark
