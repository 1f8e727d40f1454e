#pragma once

// The station lists of today's open directories: the Radio Browser API's JSON and the Icecast
// directory's yp.xml, read by libraries made for those formats. Both parsers are pure, read the
// document a slice of whole stations at a time, so what they hold besides the list stays small
// whatever arrives, and keep at most MaxListStations stations with every field cut to a bound
// after its text is decoded. A text keeps none of the characters that would break or reorder its
// line (NUL and the other controls an escape or a reference may stand for; singleLineText).
#include "model/station.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace tunemark {

// Bounds of the fields a directory station keeps; a longer value is cut (a stream address over
// MaxStreamAddressLength is refused, and its station with it).
inline constexpr qsizetype MaxDirectoryNameLength = 200;
inline constexpr qsizetype MaxDirectoryGenreLength = 200;
inline constexpr qsizetype MaxDirectoryPageLength = 1024;
inline constexpr qsizetype MaxDirectoryCodecLength = 32;
inline constexpr qsizetype MaxDirectoryCountryLength = 64;
inline constexpr qsizetype MaxDirectoryIdLength = 64;

struct DirectoryParseResult {
    // False when the document is not of the expected kind at all (an error page, another
    // format): nothing was read from it.
    bool usable = true;
    // Where it stopped being well formed, if it did; the stations before that are kept.
    bool malformed = false;
    std::int32_t stationCount = 0; // stations appended
    std::int32_t skipped = 0;      // entries without a stream address that can be played
    std::int32_t duplicates = 0;   // entries of a stream already listed (yp.xml only)
    bool stationsCut = false;      // more stations followed the last one kept
};

// A Radio Browser station search answer: a JSON array of station objects. Each station keeps
// name, url_resolved (url when that is empty or cannot be played) as its stream, url (an http
// or https address of printable ASCII, as it stands) as its other stream when it differs, homepage, bitrate, codec, country, tags (as
// its genre), votes, lastcheckok (0: broken), hls (1: the stream is an HLS playlist) and
// stationuuid. Radio Browser counts no
// listeners and no uptime: both stay unknown. A number or a flag may also come as a string
// ("128", "true"), which reads as its value. A null or a value of another type stands for an
// empty text. Stations whose stream address cannot be played (not http or https, or none) are
// skipped. Broken JSON ends the parse, and the stations before it are kept; a raw control
// character reads as a blank and a byte that is not UTF-8 as '?', so neither breaks it. The
// stations are appended to the list.
DirectoryParseResult parseRadioBrowserStations(QByteArrayView document, StationList& list);

// An Icecast directory's yp.xml: <directory> of <entry> elements with server_name,
// listen_url, server_type (the codec), bitrate, genre and current_song (listeners when the
// directory gives them). An entry of a stream listed before is skipped. Uptime stays unknown.
// Comments, CDATA sections, entities and character references are read as XML has them, in
// any encoding the document declares that pugixml knows (UTF-8, UTF-16, UTF-32, Latin-1).
// Broken XML ends the parse; the entries closed before it are kept.
DirectoryParseResult parseYpDirectory(QByteArrayView document, StationList& list);

// The same parses with slices of about `sliceBytes` rather than a few hundred kilobytes; the
// stations are the same whatever the size (the fuzz targets compare them).
DirectoryParseResult parseRadioBrowserStations(QByteArrayView document, StationList& list,
                                               qsizetype sliceBytes);
DirectoryParseResult parseYpDirectory(QByteArrayView document, StationList& list,
                                      qsizetype sliceBytes);

// Radio Browser's answer to a vote: {"ok":true,"message":"..."}; ok a flag, a number or a
// string holding one. Anything that is not such an object, or longer than MaxVoteAnswerBytes,
// reads as not ok with no message. The message is one line, at most MaxVoteMessageLength
// characters.
inline constexpr qsizetype MaxVoteAnswerBytes = 4096;
inline constexpr qsizetype MaxVoteMessageLength = 200;
struct VoteAnswer {
    bool ok = false;
    QString message;
};
VoteAnswer parseVoteAnswer(QByteArrayView document);

// A short codec name for a content type ("audio/mpeg" is MP3); the type itself when unknown.
QByteArray codecOfContentType(QByteArrayView type);

} // namespace tunemark
