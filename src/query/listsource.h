#pragma once

// Where the genre lists come from: the program's own list servers, a Radio Browser server, or an
// Icecast directory. The choice is the setting "listsource", read at the start of every pass.
#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

namespace tunemark {

class ListCopies;
class ListDownload;
class StationSource;

enum class ListSource { ListServers, RadioBrowser, IcecastDirectory };

// The one place a source is chosen: the class that fetches the lists of `source`, through the
// refresh's download, which must outlive it.
std::unique_ptr<StationSource> makeStationSource(ListSource source, ListDownload& download);
// The class that reads the offline copies of the lists `source` gave, kept in `copies`, which
// must outlive it.
std::unique_ptr<StationSource> makeCopySource(ListSource source, ListCopies& copies);
// The name of the offline copy of a genre's list from the source as the settings now point it:
// the source, the genre, and a digest of where the source takes its lists from (the two list
// servers, the Radio Browser country and language, the Icecast directory's address), so that a
// copy never stands in for another directory's list.
QString listCopyName(ListSource source, int genreTag);

// "radiobrowser" and "icecast" name the directories; anything else means the list servers.
ListSource readListSource();
bool writeListSource(ListSource source);

// Whether a grid column has anything to show for stations of the source: codec, country and
// votes come only from directories that tell them.
bool sourceFillsColumn(ListSource source, int column);

// The name DNS answers with every Radio Browser server's address.
inline constexpr const char* RadioBrowserPool = "all.api.radio-browser.info";
// Stations asked of Radio Browser per tag: its most clicked first.
inline constexpr int RadioBrowserLimit = 1000;
// The tags a genre button asks Radio Browser for; none for "All" (the most clicked stations).
QStringList radioBrowserTags(int genreTag);
// The server's base address from the setting "radiobrowser" or a name the pool gave: a host
// name alone is asked over https; an address with its scheme is taken as it is. Empty for
// an empty text.
QString radioBrowserBase(QByteArrayView server);
// Where Radio Browser's lists come from: a country (ISO 3166-1 code, upper case) and a language
// (English name, lower case, as Radio Browser spells them); empty for any.
struct RadioBrowserPlace {
    QString countryCode;
    QString language;
    bool operator==(const RadioBrowserPlace&) const = default;
};
// The country and language of a locale; none for the C locale.
RadioBrowserPlace placeOfLocale(const QLocale& locale);
// The place of the settings "rbcountry" and "rblanguage" (empty: the system locale's, "*": any).
RadioBrowserPlace chosenRadioBrowserPlace();
// The place the lists are narrowed to: the chosen one, nothing at all when "rbeverywhere" is set.
RadioBrowserPlace radioBrowserPlace();
// The text a setting stores for a country or language typed by the person: "*" for none.
QByteArray placeSettingText(const QString& typed);
// GET <base>/json/stations/search?tag=...&hidebroken=true&order=clickcount&reverse=true&limit=...
// and, for a place, &countrycode=...&language=...
QString radioBrowserSearchAddress(const QString& base, const QString& tag,
                                  const RadioBrowserPlace& place = {});
// GET <base>/json/url/<stationuuid>: how Radio Browser counts a play.
QString radioBrowserClickAddress(const QString& base, QByteArrayView stationUuid);
// GET <base>/json/vote/<stationuuid>: a vote for the station.
QString radioBrowserVoteAddress(const QString& base, QByteArrayView stationUuid);

// The Icecast directory's address: the setting "icecastdirectory", else the public directory.
inline constexpr const char* DefaultIcecastDirectory = "http://dir.xiph.org/yp.xml";
QString icecastDirectoryAddress();

// "Tunemark/<version>": how the program names itself to the directories.
QByteArray directoryUserAgent();

} // namespace tunemark
