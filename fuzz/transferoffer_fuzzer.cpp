// The file-transfer offer parser and the save-name sanitiser on any private message: besides
// the sanitizers' checks, every offer read has a name, a port and a size from 1 up, a name
// without blanks reads back the same from the offer we would build, and the proposed save name
// never leaves the folder the person picks.
#include "transfer/transferoffer.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto offer = parseTransferOffer(text);
    if (offer) {
        if (offer->fileName.isEmpty() || offer->port == 0 || offer->size < 1)
            std::abort();
        if (!offer->fileName.contains(' ') && !offer->fileName.startsWith('"')) {
            const auto again = parseTransferOffer(
                buildTransferOffer(offer->fileName, offer->address, offer->port, offer->size));
            if (!again || again->fileName != offer->fileName || again->address != offer->address ||
                again->port != offer->port || again->size != offer->size)
                std::abort();
        }
    }
    const QString name = proposedSaveName(text);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')))
        std::abort();
    // Nothing that breaks or reorders a line survives, in the name shown or the name saved.
    for (const QString& shown : {shownFileName(text), name}) {
        for (const QChar c : shown) {
            const char16_t u = c.unicode();
            if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0x202e || u == 0x2067)
                std::abort();
        }
    }
    return 0;
}
