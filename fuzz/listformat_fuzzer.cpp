// The station list parse and the field helpers on any bytes. Besides the sanitizers' checks: the
// parse keeps within its bounds, counts what it keeps, holds little more text than the document,
// and every key is its station's key; the document fed in pieces of random lengths parses as the
// whole; the display cut never passes its length.
#include "model/netutils.h"
#include "query/listformat.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

namespace {

bool sameStation(const Station& a, const Station& b) {
#define TUNEMARK_SAME_FIELD(field, ...)                                                            \
    if (a.field != b.field)                                                                        \
        return false;
    TUNEMARK_STATION_FIELDS(TUNEMARK_SAME_FIELD, TUNEMARK_SAME_FIELD, TUNEMARK_SAME_FIELD,
                            TUNEMARK_SAME_FIELD)
#undef TUNEMARK_SAME_FIELD
    return true;
}

// The document in pieces whose lengths follow from the bytes themselves, so a finding replays:
// mostly a few bytes, sometimes one, sometimes hundreds.
void checkPieces(QByteArrayView text, const ListParseResult& whole, const StationList& list) {
    std::uint64_t state = 0x9E3779B97F4A7C15u ^ std::uint64_t(text.size());
    for (const char c : text.first(std::min<qsizetype>(text.size(), 64)))
        state = (state ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    StationList again;
    ListParser parser(again);
    for (qsizetype from = 0; from < text.size();) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const qsizetype lengths[] = {1, 2, 7, 16, 61, 300};
        const qsizetype length = 1 + qsizetype(state % std::uint64_t(lengths[(state >> 32) % 6]));
        const qsizetype piece = std::min(length, text.size() - from);
        // A copy, so a view the parser kept past the call would show freed memory.
        parser.feed(text.sliced(from, piece).toByteArray());
        from += piece;
    }
    const ListParseResult pieces = parser.finish();
    if (pieces.status != whole.status || pieces.firstKey != whole.firstKey ||
        pieces.listenerTotal != whole.listenerTotal || pieces.stationCount != whole.stationCount ||
        pieces.stationsCut != whole.stationsCut || pieces.fieldsCut != whole.fieldsCut ||
        again.size() != list.size())
        std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (again[i].key() != list[i].key() ||
            !sameStation(again[i].toStation(), list[i].toStation()))
            std::abort();
    }
}

} // namespace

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
    checkPieces(text, result, list);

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
