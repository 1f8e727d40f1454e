// The title history as text: the file it is kept in, the exports, the address of a lookup.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace tunemark {

struct HeardTitle {
    QDateTime heard;
    QString station;
    QString title;
    bool liked = false;

    friend bool operator==(const HeardTitle&, const HeardTitle&) = default;
};

// The file: a JSON array of {"heard", "station", "title", "liked"}, newest first, the time in
// ISO 8601 with its offset.
QByteArray titleHistoryDocument(const std::vector<HeardTitle>& titles);

// What a file holds, newest first: at most `limit` entries, each with a title and a valid
// time; texts cut to MaxHeardTextLength and made single-line, since a person or another
// program may have written the file. A document that is not such an array gives nothing.
std::vector<HeardTitle> parseTitleHistory(const QByteArray& document, int limit);
inline constexpr qsizetype MaxHeardTextLength = 1024;
// Files beyond this are not read.
inline constexpr qint64 MaxTitleHistoryFileBytes = 8 * 1024 * 1024;

// One line per title, oldest first: "2024-05-01 21:04  Artist - Title (Station)", and
// "  (liked)" after a liked one.
QByteArray titlesAsText(const std::vector<HeardTitle>& newestFirst);
// RFC 4180 with a header line, oldest first: heard (ISO 8601), station, title, liked (yes or
// empty). A field that a spreadsheet would take for a formula (it begins with =, +, -, @, a
// tab or a carriage return) is written with a leading apostrophe, so opening the file runs
// nothing a station sent.
QByteArray titlesAsCsv(const std::vector<HeardTitle>& newestFirst);

// A MusicBrainz search for recordings matching the title, as its web site takes it.
QString recordingSearchUrl(const QString& title);

} // namespace tunemark
