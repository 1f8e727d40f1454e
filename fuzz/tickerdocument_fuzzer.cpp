// News ticker documents on any bytes. Besides the sanitizers' checks: the items keep within the
// ticker's limits, and only an empty body gives nothing.
#include "news/tickerdocument.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QStringList> items = tickerItems(body);
    if (items.has_value() == body.isEmpty())
        std::abort();
    if (!items)
        return 0;
    if (items->isEmpty() || items->size() > TickerItemLimit)
        std::abort();
    for (const QString& item : *items) {
        if (item.size() > TickerItemLength)
            std::abort();
    }
    return 0;
}
