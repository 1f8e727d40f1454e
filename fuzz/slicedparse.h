// The checks both directory fuzz targets make: a document that reads whole without a fault gives
// the same stations, counted the same way, when it is read in slices of a station or a few; and
// no station's text holds a character that would break its line.
#pragma once

#include "model/station.h"
#include "query/directoryparse.h"

#include <QByteArrayView>

#include <cstdlib>

namespace tunemark::fuzz {

// Whether a station's text holds a C0 or C1 control character or DEL (the C1 controls are
// C2 80 to C2 9F in UTF-8).
inline bool holdsControl(QByteArrayView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F ||
            (byte == 0xC2 && i + 1 < text.size() &&
             (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80))
            return true;
    }
    return false;
}

inline void checkOneLineTexts(const Station& s) {
    for (const QByteArray* text : {&s.name, &s.genre, &s.url, &s.codec, &s.country, &s.sourceId,
                                   &s.song}) {
        if (holdsControl(*text))
            std::abort();
    }
}

template <typename Parse>
void checkSlicedParse(Parse parse, QByteArrayView text, const DirectoryParseResult& whole,
                      const StationList& list) {
    if (whole.malformed)
        return;
    for (const qsizetype slice : {qsizetype(1), qsizetype(61)}) {
        StationList again;
        const DirectoryParseResult sliced = parse(text, again, slice);
        if (sliced.usable != whole.usable || sliced.malformed ||
            sliced.stationCount != whole.stationCount || sliced.skipped != whole.skipped ||
            sliced.duplicates != whole.duplicates || again.size() != list.size())
            std::abort();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (again[i].key() != list[i].key() || again[i].name() != list[i].name() ||
                again[i].genre() != list[i].genre())
                std::abort();
        }
    }
}

} // namespace tunemark::fuzz
