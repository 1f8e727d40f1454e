// The open directories' lists: Radio Browser's JSON and the Icecast directory's yp.xml, read into
// stations; the genre words a broadcaster writes, matched to the genre buttons.
#include "query/directoryparse.h"
#include "query/genrematch.h"
#include "query/listformat.h"
#include "query/listsource.h"

#include <QTest>

using namespace tunemark;

namespace {

QByteArray describe(const ListedStation& s) {
    return s.key() + '|' + s.name() + '|' + s.stream() + '|' + QByteArray::number(s.bitrate) + '|' +
           s.codec() + '|' + s.country() + '|' + s.genre() + '|' + QByteArray::number(s.votes) +
           '|' + (s.broken ? "broken" : "ok") + '|' + s.sourceId() + '|' + s.url() + '|' + s.song();
}

QList<QByteArray> describeAll(const StationList& list) {
    QList<QByteArray> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.append(describe(list[i]));
    return out;
}

} // namespace

class TestDirectoryParse : public QObject {
    Q_OBJECT
private slots:
    void radioBrowser_data();
    void radioBrowser();
    void radioBrowserRows();
    void radioBrowserLongAnswer_data();
    void radioBrowserLongAnswer();
    void yp_data();
    void yp();
    void ypRows();
    void boundsHold_data();
    void boundsHold();
    void genres_data();
    void genres();
    void radioBrowserAddresses();
};

void TestDirectoryParse::radioBrowser_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<QList<QByteArray>>("stations");
    QTest::newRow("fields mapped")
        << QByteArray(R"([{"changeuuid":"c","stationuuid":"u-1","name":"Jazz \"One\"",
            "url":"http://old.example/x","url_resolved":"http://10.0.0.1:8000/jazz",
            "homepage":"http://jazz.example/","favicon":"","tags":"jazz,smooth jazz",
            "country":"Netherlands","countrycode":"NL","votes":42,"codec":"MP3","bitrate":128,
            "lastcheckok":1,"clickcount":900,"geo_lat":null,"extra":{"a":[1,2,{"b":"]"}]}}])")
        << true << false
        << QList<QByteArray>{"10.0.0.1:8000/jazz|Jazz \"One\"|http://10.0.0.1:8000/jazz|128|MP3|"
                             "Netherlands|jazz,smooth jazz|42|ok|u-1|http://jazz.example/|"};
    QTest::newRow("url when url_resolved is empty, broken, escapes")
        << QByteArray(R"([{"name":"Caf\u00e9 \ud83c\udfb5","url":"https://s.example/a",)"
                      R"("url_resolved":"","lastcheckok":0,"bitrate":"96","votes":"x"}])")
        << true << false
        << QList<QByteArray>{"s.example:443/a|Caf\xc3\xa9 \xf0\x9f\x8e\xb5|https://s.example:443/a|"
                             "96||||0|broken|||"};
    QTest::newRow("unplayable stream skipped")
        << QByteArray(
               R"([{"name":"A","url_resolved":"rtmp://x/y"},{"name":"B","url":"http://h/b"}])")
        << true << false << QList<QByteArray>{"h:80/b|B|http://h:80/b|0||||-1|ok|||"};
    QTest::newRow("empty array") << QByteArray(" [ ] ") << true << false << QList<QByteArray>{};
    QTest::newRow("error page") << QByteArray("<html>502 Bad Gateway</html>") << false << false
                                << QList<QByteArray>{};
    QTest::newRow("cut short keeps what came before")
        << QByteArray(R"([{"url":"http://h/1"},{"url":"http://h/2","name":"unfinished)") << true
        << true << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    QTest::newRow("not objects are skipped")
        << QByteArray(R"([1, "x", null, [{"url":"http://h/in"}], {"url":"http://h/2"}])") << true
        << false << QList<QByteArray>{"h:80/2||http://h:80/2|0||||-1|ok|||"};
    // Real answers carry nulls; a null text is an empty one, and the stations after it count.
    QTest::newRow("null texts are empty")
        << QByteArray(R"([{"stationuuid":null,"name":null,"url":"http://h/1","url_resolved":null,)"
                      R"("homepage":null,"tags":null,"codec":null,"country":null,"bitrate":null,)"
                      R"("votes":null,"lastcheckok":null},{"name":"after","url":null,)"
                      R"("url_resolved":"http://h/2","tags":"pop"}])")
        << true << false
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||0|broken|||",
                             "h:80/2|after|http://h:80/2|0|||pop|-1|ok|||"};
    QTest::newRow("no stream at all is skipped, the next station kept")
        << QByteArray(R"([{"name":"none","url":null,"url_resolved":null},)"
                      R"({"name":"n","url":"http://h/n"}])")
        << true << false << QList<QByteArray>{"h:80/n|n|http://h:80/n|0||||-1|ok|||"};
    QTest::newRow("texts of other types are empty, escaped names still names")
        << QByteArray(R"([{"n\u0061me":"escaped","url":"http://h/1","codec":128,)"
                      R"("country":{"x":"y"},"tags":["a","b"],"homepage":true}])")
        << true << false << QList<QByteArray>{"h:80/1|escaped|http://h:80/1|0||||-1|ok|||"};
    QTest::newRow("cut short after a value drops the unfinished station")
        << QByteArray(R"([{"url":"http://h/1"},{"url":"http://h/2","bitrate":128)") << true << true
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    QTest::newRow("cut short after an escape")
        << QByteArray(R"([{"url":"http://h/1"},{"url":"http://h/2","name":"a\)") << true << true
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    QTest::newRow("text after the array")
        << QByteArray(R"([{"url":"http://h/1"}] [{"url":"http://h/2"}])") << true << true
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    QTest::newRow("a broken station ends the parse")
        << QByteArray(R"([{"url":"http://h/1"},{"url" "http://h/2"},{"url":"http://h/3"}])")
        << true << true << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
}

void TestDirectoryParse::radioBrowser() {
    QFETCH(QByteArray, document);
    QFETCH(bool, usable);
    QFETCH(bool, malformed);
    QFETCH(QList<QByteArray>, stations);
    StationList list;
    const DirectoryParseResult result = parseRadioBrowserStations(document, list);
    QCOMPARE(result.usable, usable);
    QCOMPARE(result.malformed, malformed);
    QCOMPARE(describeAll(list), stations);
    QCOMPARE(result.stationCount, int(stations.size()));
}

void TestDirectoryParse::radioBrowserRows() {
    // Radio Browser counts no listeners and knows no uptime: the grid says so, and never 0.
    StationList list;
    parseRadioBrowserStations(R"([{"url":"http://h/a","codec":"AAC","votes":3}])", list);
    QCOMPARE(list.size(), std::size_t(1));
    const StationRow row = publishedRow(list[0], 120);
    QCOMPARE(row.cell(ColListeners), QByteArray(UnknownText));
    QCOMPARE(row.cell(ColUptime), QByteArray(UnknownText));
    QCOMPARE(row.listenersPicture, NoPicture);
    QCOMPARE(row.cell(ColCodec), QByteArray("AAC"));
    QCOMPARE(row.cell(ColVotes), QByteArray("3"));
    QCOMPARE(row.stream(), QByteArray("http://h:80/a"));
}

void TestDirectoryParse::radioBrowserLongAnswer_data() {
    QTest::addColumn<bool>("cutShort");
    QTest::newRow("whole") << false;
    QTest::newRow("cut inside a late station") << true;
}

void TestDirectoryParse::radioBrowserLongAnswer() {
    // An answer of several megabytes whose stations hold what looks like the end of a station
    // ("},"), nested objects and arrays of objects, with arrays of objects between them: each
    // station is read once and in order, and no object inside another becomes a station.
    QFETCH(bool, cutShort);
    constexpr int Count = 12000;
    QByteArray doc = "[\n";
    qsizetype cutAt = 0;
    for (int i = 0; i < Count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > 0)
            doc += " ,\n";
        if (i % 7 == 3)
            doc += R"([{"url":"http://inner/)" + n + R"("},{"x":1}], )";
        if (cutShort && i == Count - 100)
            cutAt = doc.size() + 40;
        doc += R"({"name":"s)" + n + R"(","extra":{"a":{"b":"}, {"},"c":[{"d":2},{"e":"\"},"}]},)"
               R"("tags":"x\"}, {\"url\":\"http://fake/\"}","url":"http://h/)" +
               n + R"(","padding":")" + QByteArray(i % 500, 'p') + R"("})";
    }
    doc += "\n]";
    QVERIFY(doc.size() > 4 * 1024 * 1024);
    if (cutShort)
        doc.truncate(cutAt);
    StationList list;
    const DirectoryParseResult result = parseRadioBrowserStations(doc, list);
    const int expected = cutShort ? Count - 100 : Count;
    QCOMPARE(result.malformed, cutShort);
    QCOMPARE(result.stationCount, expected);
    QCOMPARE(list.size(), std::size_t(expected));
    for (int i = 0; i < expected; ++i) {
        if (list[std::size_t(i)].name() != "s" + QByteArray::number(i))
            QFAIL(qPrintable(QStringLiteral("station %1 is %2").arg(i).arg(
                QString::fromUtf8(describe(list[std::size_t(i)])))));
    }
}

void TestDirectoryParse::yp_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QList<QByteArray>>("stations");
    QTest::addColumn<int>("duplicates");
    const QByteArray entry =
        "<entry><server_name>Jazz &amp; Blues</server_name><listen_url>http://10.0.0.2:8000/"
        "jazz</listen_url><server_type>audio/mpeg</server_type><bitrate>128</bitrate>"
        "<channels>2</channels><samplerate>44100</samplerate><genre>Jazz Blues</genre>"
        "<current_song>Miles - So What</current_song></entry>";
    QTest::newRow("fields mapped")
        << "<?xml version=\"1.0\"?>\n<directory>" + entry + "</directory>" << true
        << QList<QByteArray>{"10.0.0.2:8000/jazz|Jazz & Blues|http://10.0.0.2:8000/jazz|128|MP3||"
                             "Jazz Blues|-1|ok|||Miles - So What"}
        << 0;
    QTest::newRow("same stream twice shown once")
        << "<directory>" + entry + entry +
               "<entry><listen_url>http://10.0.0.2:8000/rock</listen_url>"
               "<server_type>application/ogg</server_type><bitrate>x</bitrate></entry>"
               "</directory>"
        << true
        << QList<QByteArray>{"10.0.0.2:8000/jazz|Jazz & Blues|http://10.0.0.2:8000/jazz|128|MP3||"
                             "Jazz Blues|-1|ok|||Miles - So What",
                             "10.0.0.2:8000/rock||http://10.0.0.2:8000/rock|0|OGG|||-1|ok|||"}
        << 1;
    QTest::newRow("cut short keeps the entries before")
        << "<directory>" + entry + "<entry><server_name>half" << true
        << QList<QByteArray>{"10.0.0.2:8000/jazz|Jazz & Blues|http://10.0.0.2:8000/jazz|128|MP3||"
                             "Jazz Blues|-1|ok|||Miles - So What"}
        << 0;
    QTest::newRow("not a directory")
        << QByteArray("<html><body>404</body></html>") << false << QList<QByteArray>{} << 0;
    QTest::newRow("not XML") << QByteArray("{\"json\":1}") << false << QList<QByteArray>{} << 0;
}

void TestDirectoryParse::yp() {
    QFETCH(QByteArray, document);
    QFETCH(bool, usable);
    QFETCH(QList<QByteArray>, stations);
    QFETCH(int, duplicates);
    StationList list;
    const DirectoryParseResult result = parseYpDirectory(document, list);
    QCOMPARE(result.usable, usable);
    QCOMPARE(describeAll(list), stations);
    QCOMPARE(result.duplicates, duplicates);
}

void TestDirectoryParse::ypRows() {
    StationList list;
    parseYpDirectory("<directory><entry><listen_url>http://h:8000/a</listen_url>"
                     "<listeners>7</listeners></entry><entry><listen_url>http://h:8000/b"
                     "</listen_url></entry></directory>",
                     list);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(publishedRow(list[0], 1).cell(ColListeners), QByteArray("7/0"));
    QCOMPARE(publishedRow(list[1], 1).cell(ColListeners), QByteArray(UnknownText));
    QCOMPARE(publishedRow(list[1], 1).cell(ColUptime), QByteArray(UnknownText));
}

void TestDirectoryParse::boundsHold_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("radio browser") << true;
    QTest::newRow("yp.xml") << false;
}

void TestDirectoryParse::boundsHold() {
    QFETCH(bool, json);
    // Long fields are cut, a station cap holds, and a deep nesting costs no stack.
    const QByteArray longName(100000, 'n');
    QByteArray doc;
    if (json) {
        doc = "[{\"name\":\"" + longName +
              "\",\"url\":\"http://h/x\",\"deep\":" + QByteArray(200000, '[') +
              QByteArray(200000, ']') + "}";
        for (int i = 0; i < MaxListStations + 5; ++i)
            doc += ",{\"url\":\"http://h/" + QByteArray::number(i) + "\"}";
        doc += "]";
    } else {
        doc = "<directory><entry><server_name>" + longName +
              "</server_name><listen_url>http://h/x</listen_url></entry>";
        for (int i = 0; i < MaxListStations + 5; ++i)
            doc += "<entry><listen_url>http://h/" + QByteArray::number(i) + "</listen_url></entry>";
        doc += "</directory>";
    }
    StationList list;
    const DirectoryParseResult result =
        json ? parseRadioBrowserStations(doc, list) : parseYpDirectory(doc, list);
    QVERIFY(result.stationsCut);
    QCOMPARE(list.size(), std::size_t(MaxListStations));
    QCOMPARE(list[0].name(), QByteArray(MaxDirectoryNameLength, 'n'));
}

void TestDirectoryParse::genres_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("tags");
    QTest::newRow("alternative is rock") << QByteArray("Alternative") << QList<int>{7};
    QTest::newRow("hip hop is rap") << QByteArray("Hip-Hop / RnB") << QList<int>{9};
    QTest::newRow("electronic is techno") << QByteArray("electronic,ambient") << QList<int>{4};
    QTest::newRow("80's") << QByteArray("80's Pop") << QList<int>{10, 13};
    QTest::newRow("whole words only") << QByteArray("Poplar Jazzy Rocky") << QList<int>{};
    QTest::newRow("several") << QByteArray("Jazz Classical Talk") << QList<int>{2, 11, 12};
    QTest::newRow("nothing") << QByteArray("Various") << QList<int>{};
}

void TestDirectoryParse::genres() {
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, tags);
    GenreMask expected = 0;
    for (const int tag : tags)
        expected |= genreBit(tag);
    QCOMPARE(genresOfText(text), expected);
}

void TestDirectoryParse::radioBrowserAddresses() {
    QCOMPARE(radioBrowserTags(13), QStringList{QStringLiteral("80s")});
    QCOMPARE(radioBrowserTags(7),
             (QStringList{QStringLiteral("rock"), QStringLiteral("alternative")}));
    QVERIFY(radioBrowserTags(1).isEmpty());
    QCOMPARE(radioBrowserBase("de1.api.radio-browser.info/"),
             QStringLiteral("https://de1.api.radio-browser.info"));
    QCOMPARE(radioBrowserBase("http://127.0.0.1:8000"), QStringLiteral("http://127.0.0.1:8000"));
    QCOMPARE(radioBrowserSearchAddress(QStringLiteral("http://h"), QStringLiteral("hip hop")),
             QStringLiteral("http://h/json/stations/search?tag=hip%20hop&hidebroken=true&"
                            "order=clickcount&reverse=true&limit=1000"));
    QCOMPARE(radioBrowserSearchAddress(QStringLiteral("http://h"), QString()),
             QStringLiteral("http://h/json/stations/search?hidebroken=true&order=clickcount&"
                            "reverse=true&limit=1000"));
    QCOMPARE(radioBrowserClickAddress(QStringLiteral("http://h"), "a/b c"),
             QStringLiteral("http://h/json/url/a%2Fb%20c"));
    QVERIFY(directoryUserAgent().startsWith("Tunemark/"));
}

QTEST_GUILESS_MAIN(TestDirectoryParse)
#include "tst_directoryparse.moc"
