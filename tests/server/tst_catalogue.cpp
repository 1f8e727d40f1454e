/*
 * Holds the catalogue text format to its rules by sending lines through parseCatalogue and
 * comparing the entries, and by writing entries with catalogueLine or writeCatalogue and parsing
 * them again. The parser gathers bad lines in an error list instead of giving up, so the parsing
 * tests look at that list and the station count before they index into the stations. Two tests go
 * one step further and read the stations back from a genre's list document. The generator tests
 * pass fixed seeds, so a failure can be repeated. No test leaves state behind for another, so
 * their order does not matter.
 */
#include "query/catalogue.h"
#include "query/listformat.h"

#include <QHostAddress>
#include <QSet>
#include <QTest>

using namespace tunemark;

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without that ending, so such a pair has to be renamed together.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void parsesAStationLine();
    void skipsCommentsAndBlankLines();
    void rejectsBadLines_data();
    void rejectsBadLines();
    void writtenCatalogueParsesBack();
    void lineCannotBreakTheFormat();
    void countryAndLanguagesParseBack();
    void logoFollowsCountryAndLanguages();
    void genreListsHoldTheirStations();
    void generatorIsRepeatable();
    void generatedStationsAreUsable_data();
    void generatedStationsAreUsable();
};

void TestCatalogue::parsesAStationLine() {
    // Genres may be separated by a comma or just a space and are read in any letter case: "rock,
    // 80S Metal" gives Rock, 80s and Metal. The \r\n at the end must not become part of the web
    // address.
    const CatalogueParse p = parseCatalogue(
        "rock, 80S Metal | Big Hair | 127.0.10.9:8100 | 7 | 64 | 128 | 35 | 2D 3H 4M |"
        " http://127.0.0.1:8000/stations/9\r\n");
    QCOMPARE(p.errors, QStringList());
    QCOMPARE(p.stations.size(), std::size_t(1));
    // QCOMPARE leaves the test function when it fails, so the count checked above keeps this index
    // in range.
    const CatalogueStation& e = p.stations[0];
    QCOMPARE(e.genres, QByteArrayList({"Rock", "80s", "Metal"}));
    QCOMPARE(e.station.name, QByteArray("Big Hair"));
    QCOMPARE(e.station.key(), QByteArray("127.0.10.9:8100"));
    QCOMPARE(e.station.listeners, 7);
    QCOMPARE(e.station.maxListeners, 64);
    QCOMPARE(e.station.bitrate, 128);
    QCOMPARE(e.station.avgTime, QByteArray("35"));
    QCOMPARE(e.station.uptime, QByteArray("2D 3H 4M"));
    QCOMPARE(e.station.url, QByteArray("http://127.0.0.1:8000/stations/9"));
}

void TestCatalogue::skipsCommentsAndBlankLines() {
    // Four lines are passed over here: the heading, an empty line, one of blanks only and an
    // indented comment. The last station line has no line break and must still be read.
    const CatalogueParse p = parseCatalogue("# heading\n\n   \n  # indented comment\n"
                                            "Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 | | |\n"
                                            "| No genre | 127.0.10.2:8000 | 1 | 2 | 3 | | |");
    QCOMPARE(p.errors, QStringList());
    QCOMPARE(p.stations.size(), std::size_t(2));
    // A line may start with the separator. Its empty genre field gives an empty list, not a list
    // holding one empty genre.
    QCOMPARE(p.stations[1].genres, QByteArrayList());
    QCOMPARE(p.stations[1].station.url, QByteArray());
}

void TestCatalogue::rejectsBadLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    // Two separators make three fields. The accepted counts are 9 up to the web page, 11 with
    // country and languages, and 12 with the logo as well.
    QTest::newRow("too few fields")
        << QByteArray("Jazz | A | 127.0.10.1:8000")
        << "line 2: expected 9, 11 or 12 fields separated by \"|\", found 3";
    // The bar inside "A|B" splits the name, which turns a full line of 12 fields into 13.
    QTest::newRow("too many fields")
        << QByteArray(
               "Jazz | A|B | 127.0.10.1:8000 | 1 | 2 | 3 | | | | de | german | http://h/l.png")
        << "line 2: expected 9, 11 or 12 fields separated by \"|\", found 13";
    QTest::newRow("unknown genre") << QByteArray("Polka | A | 127.0.10.1:8000 | 1 | 2 | 3 | | |")
                                   << "line 2: unknown genre \"Polka\"";
    QTest::newRow("All is implied") << QByteArray("All | A | 127.0.10.1:8000 | 1 | 2 | 3 | | |")
                                    << "line 2: unknown genre \"All\"";
    // A name of blanks only counts as empty.
    QTest::newRow("no name") << QByteArray("Jazz |  | 127.0.10.1:8000 | 1 | 2 | 3 | | |")
                             << "line 2: the station has no name";
    QTest::newRow("no port") << QByteArray("Jazz | A | 127.0.10.1 | 1 | 2 | 3 | | |")
                             << "line 2: \"127.0.10.1\" is not address:port";
    // The highest port is 65535, so a number that parses can still be refused.
    QTest::newRow("port too big") << QByteArray("Jazz | A | 127.0.10.1:70000 | 1 | 2 | 3 | | |")
                                  << "line 2: \"127.0.10.1:70000\" is not address:port";
    QTest::newRow("listeners") << QByteArray("Jazz | A | 127.0.10.1:8000 | many | 2 | 3 | | |")
                               << "line 2: listeners \"many\" is not a whole number";
    // The whole field has to be a number; the digits at the start of "128k" are not taken as 128.
    QTest::newRow("bit rate") << QByteArray("Jazz | A | 127.0.10.1:8000 | 1 | 2 | 128k | | |")
                              << "line 2: bit rate \"128k\" is not a whole number";
    QTest::newRow("country of three letters")
        << QByteArray("Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 | | | | DEU | german")
        << "line 2: \"DEU\" is not a two-letter country code";
    // Two characters long, so a check of the length alone would let it pass.
    QTest::newRow("country of digits")
        << QByteArray("Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 | | | | 49 | german")
        << "line 2: \"49\" is not a two-letter country code";
}

void TestCatalogue::rejectsBadLines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    // The good lines around the bad one survive, and the error names the right line.
    const CatalogueParse p =
        parseCatalogue("Pop | Before | 127.0.10.1:8000 | 1 | 2 | 3 | | |\n" + line +
                       "\nPop | After | 127.0.10.3:8000 | 1 | 2 | 3 | | |\n");
    // One bad line gives exactly one message, even though the rest of its fields were read or
    // skipped.
    QCOMPARE(p.errors, QStringList{error});
    QCOMPARE(p.stations.size(), std::size_t(2));
    QCOMPARE(p.stations[1].station.name, QByteArray("After"));
}

void TestCatalogue::writtenCatalogueParsesBack() {
    const std::vector<CatalogueStation> original = generateCatalogue(300, 5);
    const CatalogueParse p = parseCatalogue(writeCatalogue(original));
    QCOMPARE(p.errors, QStringList());
    QCOMPARE(p.stations.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        // Comparing written lines covers the fields the format writes. The genres are also
        // compared as lists, so that the splitting of that field is tested and not only its text.
        QCOMPARE(catalogueLine(p.stations[i]), catalogueLine(original[i]));
        QCOMPARE(p.stations[i].genres, original[i].genres);
    }
}

// The writer replaces what would split a field or a line instead of escaping it: a bar becomes a
// slash and a line break a space. The text read back therefore differs from the text set, and the
// original cannot be recovered.
void TestCatalogue::lineCannotBreakTheFormat() {
    CatalogueStation e;
    e.genres = {"Talk"};
    e.station.name = "Left|Right\nNext";
    e.station.address = "127.0.10.1";
    e.station.port = "8000";
    e.station.url = "http://x/|";
    const CatalogueParse p = parseCatalogue(catalogueLine(e));
    QCOMPARE(p.errors, QStringList());
    QCOMPARE(p.stations.size(), std::size_t(1));
    QCOMPARE(p.stations[0].station.name, QByteArray("Left/Right Next"));
    QCOMPARE(p.stations[0].station.url, QByteArray("http://x//"));
}

// The country and the languages after the web page: read in any letter case and spacing,
// written back as they were read; a station without them is written as before.
void TestCatalogue::countryAndLanguagesParseBack() {
    // The second line has eleven fields with the last two blank, the third stops after nine. Both
    // mean a station without country and languages, and both are written with nine.
    const CatalogueParse p =
        parseCatalogue("Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 | | | | de | German, English\n"
                       "Jazz | B | 127.0.10.2:8000 | 1 | 2 | 3 | | | |  | \n"
                       "Jazz | C | 127.0.10.3:8000 | 1 | 2 | 3 | | |\n");
    QCOMPARE(p.errors, QStringList());
    QCOMPARE(p.stations.size(), std::size_t(3));
    QCOMPARE(p.stations[0].countryCode, QByteArray("DE"));
    QCOMPARE(p.stations[0].languages, QByteArray("german,english"));
    // The country comes out in capitals, the languages in small letters without the blank after
    // the comma.
    QCOMPARE(catalogueLine(p.stations[0]),
             QByteArray("Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 |  |  |  | DE | german,english"));
    QVERIFY(p.stations[1].countryCode.isEmpty() && p.stations[1].languages.isEmpty());
    // Eight separators stand between nine fields.
    QCOMPARE(catalogueLine(p.stations[1]).count('|'), 8);
    QCOMPARE(catalogueLine(p.stations[2]).count('|'), 8);
    const CatalogueParse again = parseCatalogue(catalogueLine(p.stations[0]));
    QCOMPARE(again.stations.at(0).countryCode, QByteArray("DE"));
    QCOMPARE(again.stations.at(0).languages, QByteArray("german,english"));
}

// The picture's address follows the country and the languages; catalogues without logos leave
// it out. A station's logo reaches the list documents, and a line of a station without one
// keeps nine fields.
void TestCatalogue::logoFollowsCountryAndLanguages() {
    // The logo is found by its position as the twelfth field, so a station with a logo but no
    // country or languages needs both blank fields in front of it. The second line ends with the
    // ninth field, the web page, which must not be taken for a logo.
    const CatalogueParse p = parseCatalogue(
        "Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 | | | |  |  | http://127.0.0.1:8000/l/1.png\n"
        "Jazz | B | 127.0.10.2:8000 | 1 | 2 | 3 | | | http://b.example/\n");
    QCOMPARE(p.errors, QStringList());
    QCOMPARE(p.stations.size(), std::size_t(2));
    QCOMPARE(p.stations[0].station.logo, QByteArray("http://127.0.0.1:8000/l/1.png"));
    QCOMPARE(p.stations[1].station.logo, QByteArray());
    QCOMPARE(p.stations[1].station.url, QByteArray("http://b.example/"));
    QCOMPARE(catalogueLine(p.stations[0]),
             QByteArray("Jazz | A | 127.0.10.1:8000 | 1 | 2 | 3 |  |  |  |  |  | "
                        "http://127.0.0.1:8000/l/1.png"));
    QCOMPARE(catalogueLine(p.stations[1]).count('|'), 8);
    StationList list;
    parseStationList(genreListDocument(p.stations, "Jazz"), list);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].logo(), QByteArray("http://127.0.0.1:8000/l/1.png"));
    QCOMPARE(list[1].logo(), QByteArray());
}

void TestCatalogue::genreListsHoldTheirStations() {
    const CatalogueParse p = parseCatalogue("Jazz | J | 127.0.10.1:8000 | 1 | 2 | 3 | | |\n"
                                            "Jazz,Rock | JR | 127.0.10.2:8000 | 10 | 20 | 3 | | |\n"
                                            "| Unsorted | 127.0.10.3:8000 | 100 | 200 | 3 | | |\n");
    // Gives the names a reader gets for one genre word, in the order of the list document.
    auto names = [&](QByteArrayView word) {
        StationList list;
        parseStationList(genreListDocument(p.stations, word), list);
        QByteArrayList out;
        for (std::size_t i = 0; i < list.size(); ++i)
            out.append(list[i].name());
        return out;
    };
    QCOMPARE(names("Jazz"), QByteArrayList({"J", "JR"}));
    QCOMPARE(names("Rock"), QByteArrayList({"JR"}));
    // The empty word asks for every station. It is the only one of these lists that holds the
    // station without a genre.
    QCOMPARE(names(""), QByteArrayList({"J", "JR", "Unsorted"}));
    // Pop is a known genre, but no station here has it: the document reads as an empty list.
    QCOMPARE(names("Pop"), QByteArrayList());
}

void TestCatalogue::generatorIsRepeatable() {
    // Written catalogues are compared byte for byte. For the longer one to begin with the shorter,
    // no station may depend on how many are asked for, and the text may not open with the count.
    const QByteArray a = writeCatalogue(generateCatalogue(500, 42));
    QCOMPARE(writeCatalogue(generateCatalogue(500, 42)), a);
    QVERIFY(writeCatalogue(generateCatalogue(500, 43)) != a);
    // A longer catalogue of the same seed begins with the shorter one.
    QVERIFY(writeCatalogue(generateCatalogue(600, 42)).startsWith(a));
}

void TestCatalogue::generatedStationsAreUsable_data() {
    // Every row has to yield all 13 genres, so the smallest catalogue must already cover them with
    // 13 stations.
    QTest::addColumn<int>("count");
    QTest::newRow("13") << 13;
    QTest::newRow("200") << 200;
    QTest::newRow("70000") << 70000; // past the first block of addresses
}

void TestCatalogue::generatedStationsAreUsable() {
    QFETCH(int, count);
    const std::vector<CatalogueStation> stations = generateCatalogue(count, 1);
    QCOMPARE(int(stations.size()), count);
    QSet<QByteArray> keys;
    QSet<QByteArray> genres;
    const QHostAddress loopback(QStringLiteral("127.0.0.0"));
    for (const CatalogueStation& e : stations) {
        const Station& s = e.station;
        QVERIFY2(QHostAddress(QString::fromLatin1(s.address)).isInSubnet(loopback, 8), s.address);
        QVERIFY(!s.address.startsWith("127.0.0."));
        QVERIFY(s.listeners >= 0 && s.listeners <= s.maxListeners);
        // The size of a QByteArray is in bytes, so a name with characters outside ASCII may have
        // fewer than 200 characters.
        QVERIFY(!s.name.isEmpty() && s.name.size() <= 200);
        QVERIFY(!e.genres.isEmpty());
        keys.insert(s.key());
        for (const QByteArray& g : e.genres)
            genres.insert(g);
    }
    // A set drops duplicates: two stations sharing address and port among 70000 would leave 69999
    // keys.
    QCOMPARE(keys.size(), count);
    QCOMPARE(genres.size(), 13);
}

// Runs the tests with a QCoreApplication and no window system. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
