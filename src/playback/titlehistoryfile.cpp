/*
 * Turns the list of heard titles into JSON and back, and into the two exports. The JSON keeps the
 * order of the list, newest first, while the exports walk it backwards so that they read from
 * oldest to newest. The writer stores the texts as they are. The reader does the checking: it cuts
 * and cleans each text and drops entries it cannot use, without giving up the rest of the file.
 */
#include "playback/titlehistoryfile.h"

#include "model/singlelinetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace tunemark {
namespace {

// Writer and reader share these keys. After a renamed "heard" or "title", the entries of existing
// files would all be dropped, as both are required.
const QString HeardKey = QStringLiteral("heard");
const QString StationKey = QStringLiteral("station");
const QString TitleKey = QStringLiteral("title");
const QString LikedKey = QStringLiteral("liked");

// A value that is not a string reads as empty. The cut comes before the clean-up, which so never
// works on more than MaxHeardTextLength code units.
QString cleanText(const QJsonValue& value) {
    const QString text = value.toString();
    QStringView cut = QStringView(text).left(MaxHeardTextLength);
    // Not half a character.
    if (cut.size() < text.size() && !cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return singleLineText(cut);
}

// Every field is quoted, so commas and line ends inside it do no harm. The apostrophe goes in
// front of the text, inside the quotes: =a"b becomes "'=a""b".
QString csvField(QString text) {
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QByteArray titleHistoryDocument(const std::vector<HeardTitle>& titles) {
    QJsonArray array;
    for (const HeardTitle& t : titles) {
        QJsonObject object{{HeardKey, t.heard.toString(Qt::ISODateWithMs)},
                           {StationKey, t.station},
                           {TitleKey, t.title}};
        // Written only when true; the reader takes a missing key as false.
        if (t.liked)
            object.insert(LikedKey, true);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::vector<HeardTitle> parseTitleHistory(const QByteArray& document, int limit) {
    std::vector<HeardTitle> titles;
    if (document.size() > MaxTitleHistoryFileBytes)
        return titles;
    const QJsonDocument json = QJsonDocument::fromJson(document);
    if (!json.isArray())
        return titles;
    const QJsonArray array = json.array();
    for (const QJsonValue value : array) {
        // The limit counts accepted entries, so dropped ones do not use it up.
        if (int(titles.size()) >= limit)
            break;
        const QJsonObject object = value.toObject();
        HeardTitle t;
        t.heard = QDateTime::fromString(object.value(HeardKey).toString(), Qt::ISODate);
        t.station = cleanText(object.value(StationKey));
        t.title = cleanText(object.value(TitleKey));
        t.liked = object.value(LikedKey).toBool();
        if (t.heard.isValid() && !t.title.isEmpty())
            titles.push_back(std::move(t));
    }
    return titles;
}

QByteArray titlesAsText(const std::vector<HeardTitle>& newestFirst) {
    QString text;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        text += it->heard.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ") +
                it->title;
        if (!it->station.isEmpty())
            text += QStringLiteral(" (") + it->station + QLatin1Char(')');
        if (it->liked)
            text += QStringLiteral("  (liked)");
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray titlesAsCsv(const std::vector<HeardTitle>& newestFirst) {
    QString csv = QStringLiteral("heard,station,title,liked\r\n");
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        csv += it->heard.toString(Qt::ISODate) + QLatin1Char(',') + csvField(it->station) +
               QLatin1Char(',') + csvField(it->title) + QLatin1Char(',') +
               (it->liked ? QStringLiteral("yes") : QString()) + QStringLiteral("\r\n");
    return csv.toUtf8();
}

QString recordingSearchUrl(const QString& title) {
    // Encoding keeps the title within one parameter: "A & B" becomes A%20%26%20B, where a bare &
    // would end the query.
    return QStringLiteral("https://musicbrainz.org/search?query=") +
           QString::fromLatin1(QUrl::toPercentEncoding(title)) +
           QStringLiteral("&type=recording&method=indexed");
}

} // namespace tunemark
