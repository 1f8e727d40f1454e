/*
 * Turns the stored settings and a genre button's tag into what a refresh needs: the source object,
 * the name of its offline copy, and the addresses to ask. Settings are read again on each call and
 * nothing is kept here. The Radio Browser place takes shape in steps: placeOfLocale supplies the
 * fallback, chosenRadioBrowserPlace lays the stored choice over it, and radioBrowserPlace may drop
 * both. listCopyName digests that final place, so the copy's name follows what the search is
 * narrowed to.
 */
#include "query/listsource.h"

#include "model/settings.h"
#include "model/station.h"
#include "query/icecastsource.h"
#include "query/listformat.h"
#include "query/listserversource.h"
#include "query/offlinecopysource.h"
#include "query/radiobrowsersource.h"

#include <QCryptographicHash>
#include <QUrl>

#include <tunemark/version.h>

namespace tunemark {

// Surrounding blanks and letter case do not count, so " Icecast" still picks the directory. The
// words must stay those writeListSource stores.
ListSource readListSource() {
    const QByteArray value = readSetting(setting::ListSource).trimmed().toLower();
    if (value == "radiobrowser")
        return ListSource::RadioBrowser;
    if (value == "icecast")
        return ListSource::IcecastDirectory;
    return ListSource::ListServers;
}

// The switch has no default, so a compiler can warn when a new enumerator is left out; the return
// after it covers the list servers and any value outside the enum.
std::unique_ptr<StationSource> makeStationSource(ListSource source, ListDownload& download) {
    switch (source) {
    case ListSource::RadioBrowser:
        return std::make_unique<RadioBrowserSource>(download);
    case ListSource::IcecastDirectory:
        return std::make_unique<IcecastSource>(download);
    case ListSource::ListServers:
        break;
    }
    return std::make_unique<ListServerSource>(download);
}

std::unique_ptr<StationSource> makeCopySource(ListSource source, ListCopies& copies) {
    return std::make_unique<OfflineCopySource>(source, copies);
}

// Gives for example "icecast-all-" and 16 hex digits, the first 64 bits of the SHA-256. Tag 1 and
// unknown tags have no word and share "all". Changing a kind, the order of the origin's parts or
// the separator renames the copies, and those already stored are no longer found.
QString listCopyName(ListSource source, int genreTag) {
    const char* kind = "lists";
    QByteArray origin;
    switch (source) {
    case ListSource::RadioBrowser: {
        // Any of its servers gives the same lists; the place narrows them.
        kind = "radiobrowser";
        // The place after the "everywhere" switch: while that is set the origin is a lone line
        // feed, whatever country is stored. The line feed also keeps the two parts apart, so text
        // moving from one to the other changes the digest.
        const RadioBrowserPlace place = radioBrowserPlace();
        origin = place.countryCode.toUtf8() + '\n' + place.language.toUtf8();
        break;
    }
    case ListSource::IcecastDirectory:
        kind = "icecast";
        // Taken after the default is filled in, so an unset setting and the default address typed
        // out share one copy.
        origin = icecastDirectoryAddress().toUtf8();
        break;
    case ListSource::ListServers:
        // The order counts: swapping the two servers gives another name, as server 1 is the one
        // asked first.
        origin = readSetting(setting::ListServer1) + '\n' + readSetting(setting::ListServer2);
        break;
    }
    const QByteArray word = genreWord(genreTag);
    const QByteArray digest =
        QCryptographicHash::hash(origin, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kind), word.isEmpty() ? QStringLiteral("all") : QString::fromLatin1(word).toLower(),
             QString::fromLatin1(digest));
}

bool writeListSource(ListSource source) {
    switch (source) {
    case ListSource::RadioBrowser:
        return writeSetting(setting::ListSource, "radiobrowser");
    case ListSource::IcecastDirectory:
        return writeSetting(setting::ListSource, "icecast");
    case ListSource::ListServers:
        break;
    }
    return writeSetting(setting::ListSource, "");
}

bool sourceFillsColumn(ListSource source, int column) {
    switch (column) {
    case ColCodec:
        return source != ListSource::ListServers;
    case ColCountry:
    case ColVotes:
        return source == ListSource::RadioBrowser;
    default:
        return true;
    }
}

// A search address carries one tag, so tags 7 and 9 need two searches, each with its own limit: up
// to 2000 entries, where a station bearing both tags can come twice. An empty result means a
// search without a tag, not that there is nothing to ask.
QStringList radioBrowserTags(int genreTag) {
    switch (genreTag) {
    case 2:
        return {QStringLiteral("talk")};
    case 3:
        return {QStringLiteral("comedy")};
    case 4:
        return {QStringLiteral("techno")};
    case 5:
        return {QStringLiteral("dance")};
    case 6:
        return {QStringLiteral("country")};
    case 7:
        return {QStringLiteral("rock"), QStringLiteral("alternative")};
    case 8:
        return {QStringLiteral("metal")};
    case 9:
        return {QStringLiteral("rap"), QStringLiteral("hip hop")};
    case 10:
        return {QStringLiteral("pop")};
    case 11:
        return {QStringLiteral("jazz")};
    case 12:
        return {QStringLiteral("classical")};
    case 13:
        return {QStringLiteral("80s")};
    case 14:
        return {QStringLiteral("70s")};
    default:
        return {};
    }
}

QString radioBrowserBase(QByteArrayView server) {
    QString text = QString::fromUtf8(server).trimmed();
    // The address builders append "/json/...", so a slash left here would be doubled. Chopping
    // before the test for empty also makes a lone "/" count as no server.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        return {};
    if (!text.contains(QLatin1String("://")))
        text = QStringLiteral("https://") + text;
    return text;
}

// Expects a base without a trailing slash, as radioBrowserBase gives it. The tag brings its own
// "&" behind it and the later parameters bring theirs in front, so the query is well formed with
// or without either: "hip hop" begins it as "tag=hip%20hop&hidebroken=true".
QString radioBrowserSearchAddress(const QString& base, const QString& tag,
                                  const RadioBrowserPlace& place) {
    QString address = base + QStringLiteral("/json/stations/search?");
    if (!tag.isEmpty())
        address += QStringLiteral("tag=") + QString::fromLatin1(QUrl::toPercentEncoding(tag)) +
                   QLatin1Char('&');
    address += QStringLiteral("hidebroken=true&order=clickcount&reverse=true&limit=%1")
                   .arg(RadioBrowserLimit);
    // Percent-encoding keeps an "&" or "=" in a typed language from starting another parameter;
    // its result is plain ASCII, so fromLatin1 loses nothing.
    const auto param = [&address](const char* name, const QString& value) {
        if (!value.isEmpty())
            address += QLatin1Char('&') + QLatin1String(name) + QLatin1Char('=') +
                       QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    param("countrycode", place.countryCode);
    param("language", place.language);
    return address;
}

// An Austrian German locale gives "AT" and "german". Either part stays empty when the locale does
// not name it.
RadioBrowserPlace placeOfLocale(const QLocale& locale) {
    RadioBrowserPlace place;
    // Without this the C locale would pass as a language named "c".
    if (locale.language() == QLocale::C)
        return place;
    if (locale.territory() != QLocale::AnyTerritory)
        place.countryCode = QLocale::territoryToCode(locale.territory()).toUpper();
    if (locale.language() != QLocale::AnyLanguage)
        place.language = QLocale::languageToString(locale.language()).toLower();
    return place;
}

// The switch only masks the stored choice; chosenRadioBrowserPlace still returns it.
RadioBrowserPlace radioBrowserPlace() {
    if (readSetting(setting::RadioBrowserEverywhere))
        return {};
    return chosenRadioBrowserPlace();
}

// Country and language fall back separately, so a stored "FR" can stand beside the system's
// "german". Fixing the case at the end lets "fr" and "FR" give the same search and the same copy
// name.
RadioBrowserPlace chosenRadioBrowserPlace() {
    const RadioBrowserPlace local = placeOfLocale(QLocale::system());
    const auto chosen = [](const TextSetting& name, const QString& fallback) {
        const QString stored = QString::fromUtf8(readSetting(name)).trimmed();
        if (stored.isEmpty())
            return fallback;
        return stored == QLatin1String("*") ? QString() : stored;
    };
    return {chosen(setting::RadioBrowserCountry, local.countryCode).toUpper(),
            chosen(setting::RadioBrowserLanguage, local.language).toLower()};
}

// Counterpart of the reading above: storing an empty text would bring the system locale back
// instead of lifting the restriction.
QByteArray placeSettingText(const QString& typed) {
    const QString text = typed.trimmed();
    return text.isEmpty() ? QByteArray("*") : text.toUtf8();
}

// Encoding also covers "/", so the identifier stays a single path segment.
QString radioBrowserClickAddress(const QString& base, QByteArrayView stationUuid) {
    return base + QStringLiteral("/json/url/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(stationUuid)));
}

QString radioBrowserVoteAddress(const QString& base, QByteArrayView stationUuid) {
    return base + QStringLiteral("/json/vote/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(stationUuid)));
}

QString icecastDirectoryAddress() {
    const QString stored = QString::fromUtf8(readSetting(setting::IcecastDirectory)).trimmed();
    if (stored.isEmpty())
        return QString::fromLatin1(DefaultIcecastDirectory);
    if (!stored.contains(QLatin1String("://")))
        return QStringLiteral("http://") + stored +
               (stored.contains(QLatin1Char('/')) ? QString() : QStringLiteral("/yp.xml"));
    return stored;
}

// The literals are joined at compile time, so TUNEMARK_VERSION has to be a string literal.
QByteArray directoryUserAgent() {
    return QByteArrayLiteral("Tunemark/" TUNEMARK_VERSION);
}

} // namespace tunemark
