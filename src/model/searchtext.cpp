/*
 * Folds names to a form without case or accents, so they compare as plain text. ASCII takes a
 * short path in both functions; other byte names are decoded by displayText and go through
 * foldedForSearch.
 */
#include "model/searchtext.h"

#include "model/netutils.h"

#include <algorithm>

namespace tunemark {

QString foldedForSearch(QStringView text) {
    // Most names are plain ASCII; they skip the decomposition, which costs far more.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toString().toCaseFolded();

    // This has to come before the loop: it splits "é" into "e" and a combining accent, which can
    // then be dropped.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            kept.append(c);
        }
    }
    return kept.toCaseFolded();
}

void appendFoldedForSearch(QByteArrayView name, std::vector<char>& out) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        const QByteArray folded = foldedForSearch(displayText(name)).toUtf8();
        out.insert(out.end(), folded.begin(), folded.end());
        return;
    }
    const std::size_t at = out.size();
    out.insert(out.end(), name.begin(), name.end());
    // Starts at the bytes just added, so names already in out are not touched. 'A' (65) becomes
    // 'a' (97).
    for (auto c = out.begin() + std::ptrdiff_t(at); c != out.end(); ++c) {
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c + 32);
    }
}

} // namespace tunemark
