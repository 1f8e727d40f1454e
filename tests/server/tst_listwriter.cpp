/*
 * Writes station lists as backslash-separated text, reads them back with the parser and compares
 * the result with the stations it began from. Two tests also pin the exact bytes, since a round
 * trip alone would pass if writer and reader shared one mistake. The catalogues come from a file
 * in the data folder or from a generator given a count and a seed, and the last test ties the two
 * together by their bytes. A failing QCOMPARE inside a shared helper ends only that helper, so
 * loops around it ask whether the test has failed.
 */
#include "query/catalogue.h"
#include "query/listformat.h"
#include "query/listwriter.h"
#include "support/companionserver.h"

#include <QFile>
#include <QTest>

using namespace tunemark;

namespace {

// Every field of two stations, compared one by one so a failure names the field.
void compareStation(const Station& got, const Station& want) {
    // The logo is not among these fields; checkRoundTrip() and streamFieldsFollowTheEight()
    // compare it themselves.
    QCOMPARE(got.address, want.address);
    QCOMPARE(got.port, want.port);
    QCOMPARE(got.name, want.name);
    QCOMPARE(got.listeners, want.listeners);
    QCOMPARE(got.maxListeners, want.maxListeners);
    QCOMPARE(got.bitrate, want.bitrate);
    QCOMPARE(got.avgTime, want.avgTime);
    QCOMPARE(got.uptime, want.uptime);
    QCOMPARE(got.url, want.url);
}

// The parsed list must hold stationsOfGenre()'s stations in the same order. Sizes are compared
// before the loop so that parsed[i] is in range for each i below want.size().
void checkRoundTrip(const std::vector<CatalogueStation>& catalogue, QByteArrayView word) {
    const std::vector<Station> want = stationsOfGenre(catalogue, word);
    const QByteArray document = genreListDocument(catalogue, word);
    StationList parsed;
    const ListParseResult result = parseStationList(document, parsed);
    QCOMPARE(result.status, ListParseStatus::Parsed);
    QCOMPARE(parsed.size(), want.size());
    std::int32_t listeners = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        QCOMPARE(parsed[i].key(), want[i].key());
        compareStation(parsed[i].toStation(), want[i]);
        QCOMPARE(parsed[i].logo(), want[i].logo);
        // Stops at the first station that differs; otherwise one shifted value could be reported
        // again for each of thousands of stations after it.
        if (QTest::currentTestFailed())
            return;
        listeners += want[i].listeners;
    }
    // The parser's own totals are held against sums made here from the expected stations. A genre
    // without stations gives 0 for both.
    QCOMPARE(result.stationCount, std::int32_t(want.size()));
    QCOMPARE(result.listenerTotal, listeners);
}

Station station(QByteArray name) {
    Station s;
    s.address = "127.0.10.1";
    s.port = "8000";
    s.name = std::move(name);
    s.listeners = 3;
    s.maxListeners = 10;
    s.bitrate = 128;
    s.avgTime = "12";
    s.uptime = "1D 2H 3M";
    s.url = "http://127.0.0.1:8000/stations/1";
    return s;
}

} // namespace

// The class has no members, so each slot builds its own lists and none depends on another having
// run.
class TestListWriter : public QObject {
    Q_OBJECT
private slots:
    void uptime_data();
    void uptime();
    void writesTheListLayout();
    void streamFieldsFollowTheEight();
    void emptyListParsesToNoStations();
    void unsafeBytesAreReplaced_data();
    void unsafeBytesAreReplaced();
    void emptyLastValueAddsNoStation();
    void sampleCatalogueRoundTrips_data();
    void sampleCatalogueRoundTrips();
    void generatedCataloguesRoundTrip_data();
    void generatedCataloguesRoundTrip();
    void stationListRoundTrips();
    void catalogueUptimesAreWrittenOneWay_data();
    void catalogueUptimesAreWrittenOneWay();
    void sampleCatalogueIsTheGeneratedOne();
};

void TestListWriter::writesTheListLayout() {
    const std::vector<Station> stations{station("One"), station("Two")};
    // The values follow the eight names without names of their own, so a reader finds them by
    // counting alone. No backslash follows the last value.
    QCOMPARE(writeStationList(stations),
             QByteArray("\\fieldcount\\8\\ip\\hostname\\numplayers\\maxplayers\\bitrate\\avgtime"
                        "\\uptime\\url"
                        "\\127.0.10.1:8000\\One\\3\\10\\128\\12\\1D 2H 3M"
                        "\\http://127.0.0.1:8000/stations/1"
                        "\\127.0.10.1:8000\\Two\\3\\10\\128\\12\\1D 2H 3M"
                        "\\http://127.0.0.1:8000/stations/1"));
}

// The three stream fields come after the eight, unsafe bytes replaced like every value's. The
// eight stay as they were, so a reader that knows only them reads the same stations; this
// program's reader takes the station's address from its stream address.
void TestListWriter::streamFieldsFollowTheEight() {
    QByteArray document;
    appendStreamListHeader(document);
    Station withLogo = station("One");
    withLogo.logo = "http://127.0.0.1:8000/logos/1.png";
    // Each unsafe byte gives one replacement byte: CR LF between A and B becomes two spaces, not
    // one.
    appendStreamListStation(document, withLogo,
                            {"http://127.0.7.1:8000/jazz.mp3", "Smooth\\Jazz", "A\r\nB"});
    // With no stream values and no logo the entry ends in four backslashes, one before each empty
    // value. They keep the station at the twelve values the header promises.
    appendStreamListStation(document, station("Two"), {});
    QCOMPARE(document,
             QByteArray("\\fieldcount\\12\\ip\\hostname\\numplayers\\maxplayers\\bitrate\\avgtime"
                        "\\uptime\\url\\listenurl\\genre\\song\\logo"
                        "\\127.0.10.1:8000\\One\\3\\10\\128\\12\\1D 2H 3M"
                        "\\http://127.0.0.1:8000/stations/1"
                        "\\http://127.0.7.1:8000/jazz.mp3\\Smooth/Jazz\\A  B"
                        "\\http://127.0.0.1:8000/logos/1.png"
                        "\\127.0.10.1:8000\\Two\\3\\10\\128\\12\\1D 2H 3M"
                        "\\http://127.0.0.1:8000/stations/1\\\\\\\\"));
    StationList parsed;
    const ListParseResult result = parseStationList(document, parsed);
    QCOMPARE(result.status, ListParseStatus::Parsed);
    QCOMPARE(parsed.size(), std::size_t(2));
    Station one = withLogo;
    one.address = "127.0.7.1";
    compareStation(parsed[0].toStation(), one);
    QCOMPARE(parsed[0].logo(), one.logo);
    // The key keeps the path but not the scheme, so two streams of one server stay apart. Station
    // Two has no stream address, and its key is just address and port.
    QCOMPARE(parsed[0].key(), QByteArray("127.0.7.1:8000/jazz.mp3"));
    QCOMPARE(parsed[0].stream(), QByteArray("http://127.0.7.1:8000/jazz.mp3"));
    QCOMPARE(parsed[0].genre(), QByteArray("Smooth/Jazz"));
    QCOMPARE(parsed[0].song(), QByteArray("A  B"));
    compareStation(parsed[1].toStation(), station("Two"));
    QCOMPARE(parsed[1].key(), QByteArray("127.0.10.1:8000"));
}

// A header with no stations after it is a valid list, so the status is Parsed and not an error.
void TestListWriter::emptyListParsesToNoStations() {
    StationList parsed;
    const ListParseResult result =
        parseStationList(writeStationList(std::span<const Station>()), parsed);
    QCOMPARE(result.status, ListParseStatus::Parsed);
    QCOMPARE(parsed.size(), std::size_t(0));
}

// A name the format cannot carry as it stands: what the parser reads back after writing.
void TestListWriter::unsafeBytesAreReplaced_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("readBack");
    QTest::newRow("backslash") << QByteArray("AC\\DC Radio") << QByteArray("AC/DC Radio");
    // The length is given because QByteArray would otherwise stop at the NUL and hold only "Null".
    QTest::newRow("nul") << QByteArray("Null\0Radio", 10) << QByteArray("Null Radio");
    QTest::newRow("line end") << QByteArray("Two\r\nLines") << QByteArray("Two  Lines");
    QTest::newRow("tab") << QByteArray("Tab\tRadio") << QByteArray("Tab Radio");
    // The lone e9 bytes are not valid UTF-8, while c3 a9 is. Both must pass as bytes, so a
    // conversion to text on the way would break this row.
    QTest::newRow("high bytes kept")
        << QByteArray("Caf\xc3\xa9 \xe9t\xe9") << QByteArray("Caf\xc3\xa9 \xe9t\xe9");
    // Left as backslashes, these would split the name into three values and push each later value
    // two places on.
    QTest::newRow("field name inside") << QByteArray("x\\url\\evil") << QByteArray("x/url/evil");
}

void TestListWriter::unsafeBytesAreReplaced() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, readBack);
    std::vector<Station> stations{station(name), station("Next")};
    StationList parsed;
    QCOMPARE(parseStationList(writeStationList(stations), parsed).status, ListParseStatus::Parsed);
    QCOMPARE(parsed.size(), std::size_t(2));
    QCOMPARE(parsed[0].name(), readBack);
    QCOMPARE(listSafeValue(name), readBack);
    // The values after the replaced one are still in their places.
    compareStation(parsed[1].toStation(), stations[1]);
}

// Without a url the document ends in the backslash before an empty value. The parser has to count
// that as this station's eighth field, neither dropping the station nor starting another.
void TestListWriter::emptyLastValueAddsNoStation() {
    Station s = station("No page");
    s.url.clear();
    std::vector<Station> stations{s};
    StationList parsed;
    parseStationList(writeStationList(stations), parsed);
    QCOMPARE(parsed.size(), std::size_t(1));
    compareStation(parsed[0].toStation(), s);
}

void TestListWriter::sampleCatalogueRoundTrips_data() {
    QTest::addColumn<QByteArray>("word");
    for (const GenreInfo& g : genres())
        QTest::newRow(g.caption) << QByteArray(g.word);
}

void TestListWriter::sampleCatalogueRoundTrips() {
    QFETCH(QByteArray, word);
    QFile file(test::CompanionServer::dataDirectory() + QStringLiteral("/catalogue.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const CatalogueParse catalogue = parseCatalogue(file.readAll());
    QCOMPARE(catalogue.errors, QStringList());
    // Without this, a genre with no stations would compare two empty lists and pass having tested
    // nothing.
    QVERIFY(!stationsOfGenre(catalogue.stations, word).empty());
    checkRoundTrip(catalogue.stations, word);
}

void TestListWriter::generatedCataloguesRoundTrip_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("seed");
    QTest::newRow("one") << 1 << 7u;
    QTest::newRow("thirteen") << 13 << 2u;
    QTest::newRow("thousand") << 1000 << 3u;
    QTest::newRow("twenty thousand") << 20000 << 4u;
}

void TestListWriter::generatedCataloguesRoundTrip() {
    QFETCH(int, count);
    QFETCH(uint, seed);
    const std::vector<CatalogueStation> catalogue = generateCatalogue(count, seed);
    // Here a genre may have no stations, as in the catalogue of one; both sides are then empty and
    // that passes.
    for (const GenreInfo& g : genres()) {
        checkRoundTrip(catalogue, g.word);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("genre %1").arg(QLatin1String(g.caption))));
    }
}

// The parsed list goes straight into the writer, so what the parser yields must itself be
// writable, and a second trip must change nothing.
void TestListWriter::stationListRoundTrips() {
    const std::vector<CatalogueStation> catalogue = generateCatalogue(50, 11);
    StationList first;
    parseStationList(genreListDocument(catalogue, ""), first);
    StationList second;
    parseStationList(writeStationList(first), second);
    QCOMPARE(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        compareStation(second[i].toStation(), first[i].toStation());
}

void TestListWriter::uptime_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("just added") << qint64(0) << QByteArray("0M");
    // One millisecond short of an hour: part minutes are cut off, not rounded up to 1H 0M.
    QTest::newRow("minutes") << qint64(59 * 60000 + 59999) << QByteArray("59M");
    QTest::newRow("hours") << qint64((2 * 60 + 5) * 60000) << QByteArray("2H 5M");
    // Once days are written the hours are too, even at zero. Only leading units that are zero are
    // left out.
    QTest::newRow("days, no hours") << qint64((3 * 24 * 60 + 7) * 60000) << QByteArray("3D 0H 7M");
    QTest::newRow("a clock gone back") << qint64(-5000) << QByteArray("0M");
}

void TestListWriter::uptime() {
    QFETCH(qint64, ms);
    QFETCH(QByteArray, text);
    QCOMPARE(uptimeText(ms), text);
}

// An unreadable file gives an empty array. The tests using it then fail by themselves, as one
// wants at least one station and the other compares with 200 generated ones.
QByteArray sampleCatalogue() {
    QFile file(test::CompanionServer::dataDirectory() + QStringLiteral("/catalogue.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestListWriter::catalogueUptimesAreWrittenOneWay_data() {
    QTest::addColumn<QByteArray>("catalogue");
    QTest::newRow("sample") << sampleCatalogue();
    QTest::newRow("generated, 20000") << writeCatalogue(generateCatalogue(20000, 4));
}

// Every uptime reads as the lists write it, "2D 3H 4M" in capitals, so a reader of the sample
// lists never meets two spellings of one span.
void TestListWriter::catalogueUptimesAreWrittenOneWay() {
    QFETCH(QByteArray, catalogue);
    const CatalogueParse parsed = parseCatalogue(catalogue);
    QCOMPARE(parsed.errors, QStringList());
    QVERIFY(!parsed.stations.empty());
    for (const CatalogueStation& entry : parsed.stations) {
        const QByteArray& uptime = entry.station.uptime;
        // Goes from text to minutes and back: 2D 3H 4M is 2 * 1440 + 3 * 60 + 4 = 3064 minutes,
        // and uptimeText() must spell that the same way again. 51H 4M is the same span but would
        // fail.
        QVERIFY2(uptime == uptimeText(uptimeMinutes(uptime) * 60000),
                 (entry.station.name + ": " + uptime).constData());
    }
}

// The data folder's catalogue is the one its documentation says it was made with.
void TestListWriter::sampleCatalogueIsTheGeneratedOne() {
    // The bytes are compared, so a change to generateCatalogue() or writeCatalogue() that alters
    // the output needs the data file written anew with count 200 and seed 1.
    QCOMPARE(sampleCatalogue(), writeCatalogue(generateCatalogue(200, 1)));
}

QTEST_GUILESS_MAIN(TestListWriter)
#include "tst_listwriter.moc"
