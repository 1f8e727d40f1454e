#include "playback/streamtitle.h"

#include "model/netutils.h"

namespace tunemark {
namespace {

// Metadata maps hold a handful of entries, so a scan is all it takes.
QString valueOf(const QVariantMap& metadata, QLatin1StringView name) {
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

QString oneLine(QString text) {
    // A megabyte of title is cut before anything else looks at it.
    text.truncate(4 * DisplayExcerptLength);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text.simplified();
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

QString streamTitle(const QVariantMap& metadata) {
    QString title = oneLine(valueOf(metadata, QLatin1StringView("icy-title")));
    if (saysNothing(title)) {
        const QString artist = oneLine(valueOf(metadata, QLatin1StringView("artist")));
        title = oneLine(valueOf(metadata, QLatin1StringView("title")));
        if (!saysNothing(artist) && !saysNothing(title))
            title = artist + QStringLiteral(" - ") + title;
    }
    return saysNothing(title) ? QString() : shortenedText(title);
}

} // namespace tunemark
