// The check both directory fuzz targets make: a document that reads whole without a fault gives
// the same stations, counted the same way, when it is read in slices of a station or a few.
#pragma once

#include "model/station.h"
#include "query/directoryparse.h"

#include <QByteArrayView>

#include <cstdlib>

namespace tunemark::fuzz {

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
