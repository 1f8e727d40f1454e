// An Icecast directory's yp.xml on any bytes, and the genre words of its entries. Besides the
// sanitizers' checks: the parse counts what it keeps, keeps within its bounds, lists each stream
// once, reads the same stations in slices of any size, and every station plays at the address
// its key names.
#include "model/streamaddress.h"
#include "query/directoryparse.h"
#include "query/genrematch.h"
#include "query/listformat.h"
#include "slicedparse.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    StationList list;
    const DirectoryParseResult result = parseYpDirectory(text, list);
    if (std::size_t(result.stationCount) != list.size() || result.stationCount > MaxListStations)
        std::abort();
    if (!result.usable && !list.empty())
        std::abort();
    QSet<QByteArray> keys;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Station s = list[i].toStation();
        if (list[i].key() != s.key() || !isStreamAddress(s.stream) ||
            s.name.size() > MaxDirectoryNameLength || s.genre.size() > MaxDirectoryGenreLength ||
            s.song.size() > MaxDirectoryNameLength || s.codec.size() > MaxDirectoryCodecLength ||
            s.uptimeKnown || keys.contains(list[i].key()))
            std::abort();
        keys.insert(list[i].key());
        fuzz::checkOneLineTexts(s);
        // Only the thirteen genre buttons past "All" have bits.
        if (genresOfText(s.genre) & ~GenreMask(0x3FFE))
            std::abort();
    }
    if (genresOfText(text) & ~GenreMask(0x3FFE))
        std::abort();
    // The overload that takes a slice size.
    const auto sliced = [](QByteArrayView document, StationList& into, qsizetype slice) {
        return parseYpDirectory(document, into, slice);
    };
    fuzz::checkSlicedParse(sliced, text, result, list);
    return 0;
}
