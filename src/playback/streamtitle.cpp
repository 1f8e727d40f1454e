#include "playback/streamtitle.h"

#include "model/netutils.h"

#include <optional>

namespace tunemark {
namespace {

// Characters of a value looked at before blanks are folded: a megabyte of title is cut before
// anything else reads it.
constexpr qsizetype KeptLength = 4 * DisplayExcerptLength;
// The longest reference of a code point: "&#1114111;" or "&#x10FFFF;".
constexpr qsizetype LongestReference = 10;
constexpr char32_t LastCodePoint = 0x10FFFF;

// Metadata maps hold a handful of entries, so a scan is all it takes.
QByteArray valueOf(const StreamMetadata& metadata, QByteArrayView name) {
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (QByteArrayView(it.key()).compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

struct Reference {
    char32_t codePoint;
    qsizetype length;
};

// The numeric character reference that starts at text[at] (an '&'), when it is well formed and
// names a character: "&#9749;" or "&#x2615;".
std::optional<Reference> referenceAt(QStringView text, qsizetype at) {
    qsizetype i = at + 1;
    if (i >= text.size() || text[i] != u'#')
        return std::nullopt;
    ++i;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const int base = hex ? 16 : 10;
    const qsizetype digits = i;
    char32_t value = 0;
    for (int digit; i < text.size() && (digit = digitValue(text[i], base)) >= 0; ++i) {
        // Past the last code point the value stays past it, without overflowing.
        if (value <= LastCodePoint)
            value = value * char32_t(base) + char32_t(digit);
    }
    if (i == digits || i >= text.size() || text[i] != u';')
        return std::nullopt;
    if (value == 0 || value > LastCodePoint || QChar::isSurrogate(value))
        return std::nullopt;
    return Reference{value, i + 1 - at};
}

QString withCharacterReferences(QStringView text) {
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1)) {
        const std::optional<Reference> reference = referenceAt(text, at);
        if (!reference)
            continue;
        result.append(text.sliced(from, at - from));
        if (QChar::requiresSurrogates(reference->codePoint)) {
            result.append(QChar(QChar::highSurrogate(reference->codePoint)));
            result.append(QChar(QChar::lowSurrogate(reference->codePoint)));
        } else {
            result.append(QChar(char16_t(reference->codePoint)));
        }
        from = at + reference->length;
        at = from - 1;
    }
    result.append(text.sliced(from));
    return result;
}

QString oneLine(QString text) {
    if (text.size() > KeptLength)
        text.truncate(text.at(KeptLength - 1).isHighSurrogate() ? KeptLength - 1 : KeptLength);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text.simplified();
}

// A prefix of the bytes long enough for every character that can be shown, even when each
// came as a reference, decoded.
QString decodedPrefix(QByteArrayView bytes) {
    return shortDisplayText(bytes, LongestReference * KeptLength);
}

QString commentText(QByteArrayView bytes) {
    return oneLine(decodedPrefix(bytes));
}

QString icyText(QByteArrayView bytes) {
    return oneLine(withCharacterReferences(decodedPrefix(bytes)));
}

// Stations with nothing to announce often send " - " or a lone dash.
bool saysNothing(const QString& text) {
    for (const QChar c : text) {
        if (c != QLatin1Char('-') && !c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QString streamTitle(const StreamMetadata& metadata) {
    QString title = icyText(valueOf(metadata, "icy-title"));
    if (saysNothing(title)) {
        const QString artist = commentText(valueOf(metadata, "artist"));
        title = commentText(valueOf(metadata, "title"));
        if (!saysNothing(artist) && !saysNothing(title))
            title = artist + QStringLiteral(" - ") + title;
    }
    return saysNothing(title) ? QString() : shortenedText(title);
}

} // namespace tunemark
