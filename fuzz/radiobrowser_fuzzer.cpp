// Radio Browser's station JSON on any bytes. Besides the sanitizers' checks: the parse counts
// what it keeps, keeps within its bounds, reads the same stations in slices of any size, and
// every station plays at the address its key names.
#include "model/pathescape.h"
#include "model/streamaddress.h"
#include "query/directoryparse.h"
#include "query/listformat.h"
#include "slicedparse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    StationList list;
    const DirectoryParseResult result = parseRadioBrowserStations(text, list);
    if (std::size_t(result.stationCount) != list.size() || result.stationCount > MaxListStations)
        std::abort();
    if (!result.usable && !list.empty())
        std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Station s = list[i].toStation();
        if (list[i].key() != s.key() || !isStreamAddress(s.stream) ||
            s.name.size() > MaxDirectoryNameLength || s.genre.size() > MaxDirectoryGenreLength ||
            s.url.size() > MaxDirectoryPageLength || s.codec.size() > MaxDirectoryCodecLength ||
            s.country.size() > MaxDirectoryCountryLength ||
            s.sourceId.size() > MaxDirectoryIdLength || s.listenersKnown || s.uptimeKnown)
            std::abort();
        if (!stationKeyProblem(list[i].key()).isEmpty())
            std::abort();
        fuzz::checkOneLineTexts(s);
    }
    // The stream address parse on the same bytes: what it accepts it writes back unchanged, and
    // the parse into a buffer that held a long address before reads it the same.
    const auto stream = parseStreamAddress(text);
    if (stream) {
        if (!isStreamAddress(stream->url()) || !stationKeyProblem(stream->key()).isEmpty())
            std::abort();
    }
    StreamUrl reused;
    parseStreamAddress("https://h.example:8443/" + QByteArray(300, '\x90'), reused);
    if (parseStreamAddress(text, reused) != stream.has_value() ||
        (stream && (reused.url() != stream->url() || reused.host() != stream->host ||
                    reused.port() != stream->port || reused.path() != stream->path)))
        std::abort();
    // The bytes as a path, however the machine writes it, are what a byte at a time makes.
    std::vector<char> written(std::size_t(escapedPathRoom(text.size())));
    const char* end = writeEscapedPath(text, written.data());
    QByteArray expected;
    for (const char c : text) {
        if (c == '#')
            break;
        if (keptInPath(static_cast<unsigned char>(c)))
            expected += c;
        else
            expected += '%' + QByteArray::number(static_cast<unsigned char>(c), 16)
                                  .rightJustified(2, '0')
                                  .toUpper();
    }
    if (QByteArrayView(written.data(), end - written.data()) != expected)
        std::abort();
    // The overload that takes a slice size.
    const auto sliced = [](QByteArrayView document, StationList& into, qsizetype slice) {
        return parseRadioBrowserStations(document, into, slice);
    };
    fuzz::checkSlicedParse(sliced, text, result, list);
    return 0;
}
