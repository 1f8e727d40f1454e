// Reading what a stream server sends to the directory (form fields, as Icecast's directory
// client posts them), kept apart from the sockets so it can be tested and fuzzed as a plain
// function of its bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <limits>

namespace tunemark::server {

enum class YpAction { Add, Touch, Remove, Unknown };

// One request, every text decoded from the form and bounded. Texts are UTF-8; a byte sequence
// that is not UTF-8 comes out as replacement characters, control characters as blanks, and line
// and paragraph separators, bidirectional controls and invisible format characters are dropped
// (singleLineText), so no announcer can break a listener's line or pass off a look-alike name.
struct YpRequest {
    YpAction action = YpAction::Unknown;
    // Non-empty when the request cannot be carried out: what the answer says back.
    QString problem;

    // add
    QString name;        // sn
    QString genre;       // genre, the broadcaster's own words
    QString description; // desc
    QString url;         // url, the station's web page
    // listenurl: http(s)://host[:port]/path, spelt one way per stream: scheme and host in
    // lower case, no port when it is the scheme's, "/" for an empty path, the rest as written.
    QString listenUrl;
    QString contentType; // type
    QString codec;       // stype
    int bitrate = 0;     // b, kbit/s
    int channels = 0;
    int samplerate = 0;
    // touch and remove
    QByteArray sid;
    // touch
    QString song; // st
    int listeners = 0;
    int maxListeners = 0;
};

// The longest form a request may have; the web side refuses a longer body with 413.
inline constexpr qsizetype MaxYpFormBytes = 16 * 1024;
// Longest texts kept, in characters; a longer name, genre, description, web page, type, codec
// or song is cut there. A longer stream address or session id is refused, since a cut one
// would point nowhere.
inline constexpr qsizetype MaxYpNameChars = 200;
inline constexpr qsizetype MaxYpGenreChars = 200;
inline constexpr qsizetype MaxYpDescriptionChars = 500;
inline constexpr qsizetype MaxYpUrlChars = 500;
inline constexpr qsizetype MaxYpTypeChars = 100;
inline constexpr qsizetype MaxYpSongChars = 500;
inline constexpr qsizetype MaxYpSidBytes = 64;

// `form` is an application/x-www-form-urlencoded body (or a GET's query): name=value pairs
// joined by "&", "+" for a blank, %XX for any byte. Names are matched exactly; unknown ones
// are ignored, and so is the second of a repeated name. Bytes past MaxYpFormBytes are ignored.
YpRequest parseYpRequest(QByteArrayView form);

// One value of a form or query: "+" is a blank and %XX a byte; a "%" not followed by two hex
// digits stands for itself. Stops once `maxBytes` bytes are decoded.
QByteArray formDecode(QByteArrayView text,
                      qsizetype maxBytes = std::numeric_limits<qsizetype>::max());

// The host and port of a stream address as a station key: "host:port", an IPv6 host in
// brackets; the port is the scheme's when the address names none. Empty for an address that
// parseYpRequest would refuse.
QByteArray streamHostPort(const QString& listenUrl);

} // namespace tunemark::server
