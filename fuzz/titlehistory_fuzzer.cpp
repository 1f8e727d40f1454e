// The file the titles heard are kept in, on any bytes: a person or another program may have
// written it. Besides the sanitizers' checks, what is read keeps within its bounds, every
// title is one line, and writing what was read and reading it again gives the same.
#include "playback/titlehistoryfile.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    constexpr int Limit = 50;
    const std::vector<HeardTitle> titles = parseTitleHistory(input, Limit);
    if (titles.size() > std::size_t(Limit))
        std::abort();
    for (const HeardTitle& t : titles) {
        if (t.title.isEmpty() || !t.heard.isValid() || t.title.size() > MaxHeardTextLength ||
            t.station.size() > MaxHeardTextLength || t.title.contains(QLatin1Char('\n')) ||
            t.station.contains(QLatin1Char('\n')))
            std::abort();
    }
    if (parseTitleHistory(titleHistoryDocument(titles), Limit) != titles)
        std::abort();
    titlesAsCsv(titles);
    titlesAsText(titles);
    return 0;
}
