#pragma once

#include "model/station.h"
#include "query/listerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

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

// A list document is outside input and the download takes up to 64 MiB, which as empty records
// would be tens of millions of stations. Real directories list tens of thousands, so the parse
// keeps at most this many stations and ignores the rest of the document, which bounds the
// memory and the time of a pass whatever a server sends.
inline constexpr std::int32_t MaxListStations = 100000;
// Real lists name about ten fields. Names past this many are skipped, and so are their values
// in every record, so the fields kept stay in step with their names.
inline constexpr std::int32_t MaxListFields = 256;

struct ListParseResult {
    ListParseStatus status = ListParseStatus::Parsed;
    // What stood where "fieldcount" was expected; its first kilobyte only, which is more than a
    // message shows.
    QByteArray firstKey;
    // Totals of the stations parsed; 64 bits, since a long list of large stations can pass
    // 2^31 listeners.
    std::int64_t listenerTotal = 0;
    std::int32_t stationCount = 0;
    bool stationsCut = false; // more stations followed the last one kept
    bool fieldsCut = false;   // the field count passed MaxListFields
    // What the person is told about a document that cannot be used; set by parseList only.
    ListError error;
};

// Parses a list document into stations appended to the list, without reporting anything.
// Takes any bytes: a NUL ends the document.
ListParseResult parseStationList(QByteArrayView document, StationList& list);

// The same parse over a document that arrives in pieces, as a download hands it over: each
// station goes into the list as soon as its record has arrived whole, and only the record not
// yet ended (and the list's field names) is kept, so a long document is never held whole.
// However the document is cut into pieces, the stations and the result are those of
// parseStationList over the whole.
class ListParser {
public:
    // Stations go into `list`, which must outlive the parser.
    explicit ListParser(StationList& list);
    ~ListParser();
    ListParser(const ListParser&) = delete;
    ListParser& operator=(const ListParser&) = delete;

    // The next bytes of the document; they need not outlive the call.
    void feed(QByteArrayView bytes);
    // The document has ended, with `last` if given: parses what was kept back and says how the
    // parse went. Nothing is fed after it.
    ListParseResult finish(QByteArrayView last = {});
    // The bytes it keeps: the list's field names, and the head or the record not yet ended.
    qsizetype heldBytes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
// Whether this build's parse looks for the end of a value with SSE2 (sixteen bytes at a time)
// rather than with the portable word scan.
bool listScanUsesSse2();

// The parse as the refresh pass runs it: the result also says, in the words the person reads,
// why a document cannot be used. Showing that and the totals is the caller's business.
ListParseResult parseList(QByteArrayView document, StationList& list);
// What the person is told about a parse that could not use its document; none for a list.
ListError listParseError(const ListParseResult& result);

// What the status line says about a list the parse did not keep whole; empty when it did.
QString listCutNotice(const ListParseResult& result);

// "<listeners> listeners on <stations> servers"; "<stations> servers" when the listeners are not
// known (a negative count), since a directory that does not count them has no total.
QString totalsSummary(std::int64_t listeners, std::int32_t stations);
// The same panel while a search narrows the grid: rows shown of the rows there were to search.
QString shownSummary(int shown, int searched);

} // namespace tunemark
