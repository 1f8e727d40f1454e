/*
 * Steps over a run of zeros in eight-byte blocks, then finishes the remainder one by one.
 */
#include "platform/numbertext.h"

#include <cstring>

namespace tunemark {

qsizetype afterLeadingZeros(QByteArrayView text, qsizetype from) {
    while (text.size() - from >= 8 && std::memcmp(text.data() + from, "00000000", 8) == 0)
        from += 8;
    while (from < text.size() && text[from] == '0')
        ++from;
    return from;
}

} // namespace tunemark
