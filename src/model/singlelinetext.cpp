#include "model/singlelinetext.h"

#include <algorithm>

namespace tunemark {

namespace {

bool breaksOrReorders(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F)         // C0, DEL, C1 (NEL is U+0085)
           || c == 0x2028 || c == 0x2029                // line and paragraph separators
           || (c >= 0x202A && c <= 0x202E)              // embeddings, overrides, their pop
           || (c >= 0x2066 && c <= 0x2069)              // isolates and their pop
           || c == 0x061C || c == 0x200E || c == 0x200F // the Arabic, left and right marks
           || c == 0x00AD || c == 0x180E || c == 0x200B // soft hyphen, zero-width spaces
           || (c >= 0x2060 && c <= 0x2064)              // word joiner, invisible operators
           || c == 0xFEFF                               // zero-width no-break space
           || (c >= 0xFFF9 && c <= 0xFFFB);             // interlinear annotation marks
}

} // namespace

QString singleLineText(QStringView text) {
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return breaksOrReorders(c.unicode()); });
    if (first == text.cend())
        return text.toString();
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!breaksOrReorders(c.unicode()))
            result.append(c);
    }
    return result;
}

bool mayHoldLineBreakers(QByteArrayView utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xD8 || byte == 0xE1 ||
               byte == 0xE2 || byte == 0xEF;
    });
}

} // namespace tunemark
