// The whole directory as yp.xml and as Radio Browser JSON, from entries made in the test: what
// a station's texts can hold still makes a document readers parse, and searches pick and order
// as asked.
#include "directorydocuments.h"
#include "query/directoryparse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QXmlStreamReader>

using namespace tunemark;
using namespace tunemark::server;

namespace {

DirectoryEntry entry(QByteArray name, QByteArray tags, qint64 clicks, int bitrate,
                     bool checkOk = true) {
    DirectoryEntry e;
    e.station.address = "127.0.7.1";
    e.station.port = "8000";
    // The parameter is moved from here, so the stream address and the id below have to read the
    // name from the station.
    e.station.name = std::move(name);
    e.station.bitrate = bitrate;
    e.streamUrl = "http://127.0.7.1:8000/" + e.station.name.toLower();
    e.contentType = "audio/mpeg";
    e.codec = "MP3";
    e.id = "id-" + e.station.name;
    e.tags = std::move(tags);
    e.clicks = clicks;
    e.checkOk = checkOk;
    return e;
}

// The pointers refer into the caller's vector and own nothing. It has to outlive them and must not
// grow meanwhile, as growing may move its entries.
std::vector<const DirectoryEntry*> pointers(const std::vector<DirectoryEntry>& entries) {
    std::vector<const DirectoryEntry*> out;
    for (const DirectoryEntry& e : entries)
        out.push_back(&e);
    return out;
}

// Lists the station names in the order of the JSON array. Text that does not parse gives one item
// with the reason, so it cannot pass for an empty answer where a test expects no stations.
QStringList names(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return {QStringLiteral("not JSON: ") + error.errorString()};
    QStringList out;
    for (const QJsonValue& v : doc.array())
        out << v[QStringLiteral("name")].toString();
    return out;
}

} // namespace

class TestDirectoryDocuments : public QObject {
    Q_OBJECT
private slots:
    void anyTextMakesReadableDocuments_data();
    void anyTextMakesReadableDocuments();
    void searchPicksAndOrders_data();
    void searchPicksAndOrders();
    void searchQueryIsBounded();
    void searchResultsComeInPieces();
    void stationUrl();
    void logoIsTheFavicon();
    void hlsIsTheStreamsPlaylist_data();
    void hlsIsTheStreamsPlaylist();
};

// The readBack column is what the XML gives back; the JSON is compared with the name itself, since
// it can carry characters that XML cannot.
void TestDirectoryDocuments::anyTextMakesReadableDocuments_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("readBack");
    // The "&amp;" is part of the name, so its ampersand has to be escaped again. Otherwise it
    // would read back as a bare "&".
    QTest::newRow("markup") << QByteArray("<b>&amp;\"'") << QStringLiteral("<b>&amp;\"'");
    // XML 1.0 does not allow \x01 and \x1f, so each becomes a space, while \x7f is allowed and
    // stays. The literals are split before the "b" because it would otherwise count as another hex
    // digit of \x7f.
    QTest::newRow("control characters") << QByteArray("a\x01\x1f\x7f"
                                                      "b",
                                                      5)
                                        << QStringLiteral("a  \x7f"
                                                          "b");
    // A lone \xe9 starts a UTF-8 sequence that never continues, and is read as one replacement
    // character.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QStringLiteral("caf\ufffd");
    // These three bytes are well-formed UTF-8, but U+FFFF is not a character XML allows, so a
    // space takes its place.
    QTest::newRow("U+FFFF") << QByteArray("x\xef\xbf\xbfy") << QStringLiteral("x y");
    QTest::newRow("backslash and quote") << QByteArray("a\\\"b") << QStringLiteral("a\\\"b");
}

void TestDirectoryDocuments::anyTextMakesReadableDocuments() {
    QFETCH(QByteArray, name);
    QFETCH(QString, readBack);
    std::vector<DirectoryEntry> entries{entry(name, "jazz", 0, 128)};
    entries[0].stream.song = name;

    QXmlStreamReader xml(ypXmlDocument(pointers(entries)));
    QString serverName, song;
    // The reader is also at its end after an error, so leaving this loop proves nothing until
    // hasError() has been asked.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("server_name"))
            serverName = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("current_song"))
            song = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(serverName, readBack);
    QCOMPARE(song, readBack);

    // JSON carries every character, control characters escaped.
    const QStringList json = names(stationsJson(pointers(entries), StationSearch()));
    // A document that is not JSON would give one item too; the comparison below then fails and
    // shows the parser's message.
    QCOMPARE(json.size(), 1);
    QCOMPARE(json.first(), QString::fromUtf8(name));
}

// The expected names come from the four entries in searchPicksAndOrders. Their order there is not
// sorted by name, clicks or bit rate, so an answer left in the order of the entries fails.
void TestDirectoryDocuments::searchPicksAndOrders_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("expected");
    // Sorting by plain bytes would put "alpha" last, after the names with capitals.
    QTest::newRow("every station by name, any letter case")
        << QByteArray() << QStringList{"alpha", "Bravo", "Charlie", "Delta"};
    // Charlie's only tag is "smooth jazz", which contains the word but is not equal to it, so the
    // exact search in the next row leaves Charlie out.
    QTest::newRow("tag, part of a tag")
        << QByteArray("tag=jazz") << QStringList{"alpha", "Charlie", "Delta"};
    QTest::newRow("tag exactly") << QByteArray("tag=jazz&tagExact=true")
                                 << QStringList{"alpha", "Delta"};
    QTest::newRow("tag, escaped") << QByteArray("tag=smooth%20jazz") << QStringList{"Charlie"};
    // Delta is the one entry made with checkOk false.
    QTest::newRow("broken hidden")
        << QByteArray("tag=jazz&hidebroken=true") << QStringList{"alpha", "Charlie"};
    // The clicks are Charlie 9, Bravo 7, alpha 5 and Delta 1; reversed, the first two remain.
    QTest::newRow("most clicked first, limited")
        << QByteArray("order=clickcount&reverse=true&limit=2") << QStringList{"Charlie", "Bravo"};
    // From the lowest bit rate up: alpha 64, Bravo 128, Delta 192, Charlie 320. The offset skips
    // alpha.
    QTest::newRow("by bit rate, from an offset")
        << QByteArray("order=bitrate&offset=1") << QStringList{"Bravo", "Delta", "Charlie"};
    QTest::newRow("part of the name") << QByteArray("name=HA") << QStringList{"alpha", "Charlie"};
    // Both conditions must hold: the tag alone would find three stations.
    QTest::newRow("part of the name, and a tag")
        << QByteArray("name=ar&tag=jazz") << QStringList{"Charlie"};
    // Delta and alpha are neighbours among the entries, and "deltaalpha" contains "taal". A search
    // through names run together would find it.
    QTest::newRow("a name is not found across two names")
        << QByteArray("name=taal") << QStringList{};
    // The same for tags: "blues" ends Delta's and "rock" begins alpha's, which joined would
    // contain "sro".
    QTest::newRow("a tag is not found across two stations")
        << QByteArray("tag=sro") << QStringList{};
    // Delta's tags are written "jazz,blues", so a plain text search would match. The comma
    // separates tags and cannot be part of one.
    QTest::newRow("a tag with a comma is no tag")
        << QByteArray("tag=jazz%2Cblues") << QStringList{};
    QTest::newRow("tag exactly, the last of several")
        << QByteArray("tag=BLUES&tagExact=true") << QStringList{"Delta"};
    QTest::newRow("tag exactly, not a part of one")
        << QByteArray("tag=jaz&tagExact=true") << QStringList{};
    QTest::newRow("by name, reversed")
        << QByteArray("reverse=true") << QStringList{"Delta", "Charlie", "Bravo", "alpha"};
    QTest::newRow("nothing matches") << QByteArray("tag=polka") << QStringList{};
    // Zero means no results, not no limit.
    QTest::newRow("zero limit") << QByteArray("limit=0") << QStringList{};
    // A negative offset counts as a number that does not parse.
    QTest::newRow("numbers that do not parse keep the defaults")
        << QByteArray("limit=x&offset=-3") << QStringList{"alpha", "Bravo", "Charlie", "Delta"};
}

void TestDirectoryDocuments::searchPicksAndOrders() {
    QFETCH(QByteArray, query);
    QFETCH(QStringList, expected);
    const std::vector<DirectoryEntry> entries{
        entry("Delta", "jazz,blues", 1, 192, false),
        entry("alpha", "rock,jazz", 5, 64),
        entry("Charlie", "smooth jazz", 9, 320),
        entry("Bravo", "pop", 7, 128),
    };
    QCOMPARE(names(stationsJson(pointers(entries), parseStationSearch(query))), expected);
}

void TestDirectoryDocuments::searchQueryIsBounded() {
    // Values that are too large are cut down, not refused, and the long tag does not keep the
    // field after it from being read.
    const StationSearch s =
        parseStationSearch("limit=99999999&tag=" + QByteArray(10000, 'a') + "&reverse=true");
    QCOMPARE(s.limit, StationSearch::MaxSearchResults);
    QVERIFY(s.tag.size() <= 200);
    QVERIFY(s.reverse);
}

// A search's answer is sent a piece at a time: the pieces make the whole array, of the length
// announced first, with the counts as they were at the search.
void TestDirectoryDocuments::searchResultsComeInPieces() {
    std::vector<DirectoryEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries.push_back(entry("Station " + QByteArray::number(i), "jazz", i * 997, 128));
    const std::vector<const DirectoryEntry*> all = pointers(entries);
    const QByteArray whole = stationsJson(all, parseStationSearch("order=clickcount"));
    QCOMPARE(names(whole).size(), 50);

    // The index is built from pointers into entries, so from here on the entries may change but
    // the vector must not grow.
    const auto index = std::make_shared<StationIndex>(all);
    SearchResults results = index->search(parseStationSearch("order=clickcount"));
    // The size is in bytes and is known before the first piece is taken.
    QCOMPARE(results.size(), whole.size());
    for (DirectoryEntry& e : entries)
        e.clicks += 100000; // after the search: not in its answer
    QByteArray pieces;
    // take() gives at most the bytes asked for and an empty piece at the end, which stops the
    // loop. Pieces of 7 bytes cut through names and numbers, so the joins are tested as well.
    for (QByteArray piece; !(piece = results.take(7)).isEmpty();) {
        QVERIFY(piece.size() <= 7);
        pieces += piece;
    }
    QCOMPARE(pieces, whole);

    // A click reorders the next search at once.
    entries[3].clicks += 1000000;
    // The index has to be told after the counts change and before the next search. Station 3 now
    // has 2991 + 100000 + 1000000 = 1102991 clicks, while the highest of the others, Station 49,
    // has 148853.
    index->clicksChanged();
    QCOMPARE(
        names(index->search(parseStationSearch("order=clickcount&reverse=true&limit=1")).all()),
        QStringList{"Station 3"});
}

void TestDirectoryDocuments::stationUrl() {
    const DirectoryEntry e = entry("Alpha", "rock", 0, 64);
    const QJsonObject found = QJsonDocument::fromJson(stationUrlJson(&e)).object();
    QCOMPARE(found.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(found.value(QStringLiteral("stationuuid")).toString(), QStringLiteral("id-Alpha"));
    QCOMPARE(found.value(QStringLiteral("url")).toString(),
             QStringLiteral("http://127.0.7.1:8000/alpha"));
    // A null pointer stands for a station that was not found; the answer is still a JSON object.
    const QJsonObject missing = QJsonDocument::fromJson(stationUrlJson(nullptr)).object();
    // The default is true, so an answer without an "ok" would fail here instead of passing as
    // false.
    QCOMPARE(missing.value(QStringLiteral("ok")).toBool(true), false);
}

// A station's picture is Radio Browser's "favicon", which the program's own reader takes back.
void TestDirectoryDocuments::logoIsTheFavicon() {
    std::vector<DirectoryEntry> entries{entry("Alpha", "rock", 0, 64),
                                        entry("Beta", "rock", 0, 64)};
    entries[0].station.logo = "http://127.0.0.1:8000/logos/1.png";
    const auto index = std::make_shared<StationIndex>(pointers(entries));
    // Ordering by name puts Alpha first, which the indexes below rely on.
    const QByteArray json = index->search(parseStationSearch("order=name")).all();
    const QJsonArray stations = QJsonDocument::fromJson(json).array();
    QCOMPARE(stations.size(), 2);
    QCOMPARE(stations[0].toObject().value(QStringLiteral("favicon")).toString(),
             QStringLiteral("http://127.0.0.1:8000/logos/1.png"));
    // A value that is missing reads as an empty string too, so this holds whether the field is
    // blank or left out.
    QCOMPARE(stations[1].toObject().value(QStringLiteral("favicon")).toString(), QString());
    StationList list;
    QVERIFY(parseRadioBrowserStations(json, list).usable);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].logo(), QByteArray("http://127.0.0.1:8000/logos/1.png"));
    QCOMPARE(list[1].logo(), QByteArray());
}

// The end of the path decides, in any letter case, after the query and the fragment are set aside:
// "/a.m3u8?token=1#x" counts as "/a.m3u8". The address "/play?file=a.m3u8" ends in the right
// letters, but its path is "/play".
void TestDirectoryDocuments::hlsIsTheStreamsPlaylist_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("hls");
    QTest::newRow("playlist") << QByteArray("http://127.0.0.1:8000/live/index.m3u8") << true;
    QTest::newRow("any letter case") << QByteArray("https://127.0.0.1/Live.M3U8") << true;
    QTest::newRow("with a query") << QByteArray("http://127.0.0.1/a.m3u8?token=1#x") << true;
    QTest::newRow("a stream") << QByteArray("http://127.0.0.1:8000/live") << false;
    QTest::newRow("m3u8 in the query only")
        << QByteArray("http://127.0.0.1/play?file=a.m3u8") << false;
    QTest::newRow("an M3U playlist") << QByteArray("http://127.0.0.1/a.m3u") << false;
}

// "hls" is 1 for a stream at an HLS playlist, and Tunemark's parser reads it back.
void TestDirectoryDocuments::hlsIsTheStreamsPlaylist() {
    QFETCH(QByteArray, stream);
    QFETCH(bool, hls);
    // Beta keeps its plain stream address and shows that the mark belongs to one station, not to
    // the whole answer.
    std::vector<DirectoryEntry> entries{entry("Alpha", "rock", 0, 64),
                                        entry("Beta", "rock", 0, 64)};
    entries[0].streamUrl = stream;
    const auto index = std::make_shared<StationIndex>(pointers(entries));
    const QByteArray json = index->search(parseStationSearch("order=name")).all();
    const QJsonArray stations = QJsonDocument::fromJson(json).array();
    QCOMPARE(stations.size(), 2);
    // The field has to be a number: toInt() gives 0 for a JSON true, which would fail the playlist
    // rows.
    QCOMPARE(stations[0].toObject().value(QStringLiteral("hls")).toInt(), hls ? 1 : 0);
    QCOMPARE(stations[1].toObject().value(QStringLiteral("hls")).toInt(), 0);
    StationList list;
    QVERIFY(parseRadioBrowserStations(json, list).usable);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].hls, hls);
    QVERIFY(!list[1].hls);
}

QTEST_GUILESS_MAIN(TestDirectoryDocuments)
#include "tst_directorydocuments.moc"
