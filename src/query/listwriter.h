#pragma once

#include "model/station.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <span>

// Writes list documents: "\fieldcount\8", the eight field names, then eight values per station.
//
// The format has no escaping, so a value cannot carry every byte. A backslash would start a new
// field and shift every later value, so it is written as "/". A NUL would end the document for
// the reader, and any other control character (CR, LF, tab...) would cut the value short when
// it is looked up, so each of these is written as a blank. Everything else, bytes above 127
// included, is written as it stands.
namespace tunemark {

// The field names, in the order every written document uses.
const std::array<const char*, 8>& listFieldNames();

// The value as it can travel in a list document (see above).
QByteArray listSafeValue(QByteArrayView value);

// Appends "\fieldcount\8" and the names.
void appendListHeader(QByteArray& document);
// Appends one station's eight values.
void appendListStation(QByteArray& document, const Station& station);

// Lists that also carry announced streams name four more fields after the eight: "listenurl"
// (the stream's full address, empty when the station is reached at its key alone), "genre" (the
// broadcaster's own words), "song" (the title on the air) and "logo" (the address of the
// station's picture, the station's own). Readers skip names they do not know, so older readers
// take these documents as they are.
struct StreamFields {
    QByteArray listenUrl;
    QByteArray genre;
    QByteArray song;
};
const std::array<const char*, 12>& streamListFieldNames();
// Appends "\fieldcount\12" and the names.
void appendStreamListHeader(QByteArray& document);
// Appends one station's twelve values.
void appendStreamListStation(QByteArray& document, const Station& station,
                             const StreamFields& stream);

// The same twelve values of a station as a list keeps it, without copying its texts.
void appendStreamListStation(QByteArray& document, const ListedStation& station);

// "2D 3H 4M" for a span of milliseconds, as lists write uptimes: days and hours only from the
// first that is not 0, whole minutes, and "0M" for a span below 0.
QByteArray uptimeText(qint64 ms);

QByteArray writeStationList(std::span<const Station> stations);
QByteArray writeStationList(const StationList& list);

} // namespace tunemark
