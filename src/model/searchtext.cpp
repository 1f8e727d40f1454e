#include "model/searchtext.h"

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

} // namespace tunemark
