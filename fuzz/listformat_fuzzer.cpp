// The station list parse and the field helpers on any bytes. Besides the sanitizers' checks: the
// parse keeps within its bounds, counts what it keeps, holds little more text than the document,
// and every key is its station's key; the display cut never passes its length.
#include "model/netutils.h"
#include "query/listformat.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));

    StationList list;
    const ListParseResult result = parseStationList(text, list);
    if (std::size_t(result.stationCount) != list.size() || result.stationCount > MaxListStations ||
        result.firstKey.size() > 1024)
        std::abort();
    if (result.status != ListParseStatus::Parsed && !list.empty())
        std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].key() != list[i].toStation().key() || list[i].name().size() > 200)
            std::abort();
    }
    // Whatever the document holds, the stations hold little more text than the document: a value
    // serves one field at most, an address is kept as key, host and port, a stream address as
    // key, host and port too (its path and whole address are read from the key; escaping can
    // triple the key), what a station takes from the names is cut to its own record, and a
    // station adds a default port.
    if (list.textBytes() > 4 * qint64(size) + 24 * qint64(list.size()))
        std::abort();

    QByteArray rest = text.toByteArray();
    for (int i = 0; i < 64 && !rest.isEmpty(); ++i) {
        const qsizetype before = rest.size();
        nextPair(rest);
        if (rest.size() > before)
            std::abort();
    }
    const QByteArrayView half = text.first(text.size() / 2);
    const QByteArray value = valueOf(text, half.first(std::min<qsizetype>(half.size(), 8)));
    if (value.contains('\\'))
        std::abort();
    (void)hostPart(text);
    (void)portPart(text, DefaultStationPort);
    (void)isAddressText(text);

    if (shortDisplayText(text, 16).size() > 16 ||
        shortDisplayText(text).size() > DisplayExcerptLength)
        std::abort();
    return 0;
}
