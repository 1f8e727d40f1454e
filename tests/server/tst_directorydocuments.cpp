// The whole directory as yp.xml and as Radio Browser JSON, from entries made in the test: what
// a station's texts can hold still makes a document readers parse, and searches pick and order
// as asked.
#include "directorydocuments.h"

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

std::vector<const DirectoryEntry*> pointers(const std::vector<DirectoryEntry>& entries) {
    std::vector<const DirectoryEntry*> out;
    for (const DirectoryEntry& e : entries)
        out.push_back(&e);
    return out;
}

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
    void stationUrl();
};

void TestDirectoryDocuments::anyTextMakesReadableDocuments_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("markup") << QByteArray("<b>&amp;\"'") << QStringLiteral("<b>&amp;\"'");
    QTest::newRow("control characters") << QByteArray("a\x01\x1f\x7f"
                                                      "b",
                                                      5)
                                        << QStringLiteral("a  \x7f"
                                                          "b");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QStringLiteral("caf\ufffd");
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
    QCOMPARE(json.size(), 1);
    QCOMPARE(json.first(), QString::fromUtf8(name));
}

void TestDirectoryDocuments::searchPicksAndOrders_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("every station by name, any letter case")
        << QByteArray() << QStringList{"alpha", "Bravo", "Charlie", "Delta"};
    QTest::newRow("tag, part of a tag")
        << QByteArray("tag=jazz") << QStringList{"alpha", "Charlie", "Delta"};
    QTest::newRow("tag exactly") << QByteArray("tag=jazz&tagExact=true")
                                 << QStringList{"alpha", "Delta"};
    QTest::newRow("tag, escaped") << QByteArray("tag=smooth%20jazz") << QStringList{"Charlie"};
    QTest::newRow("broken hidden")
        << QByteArray("tag=jazz&hidebroken=true") << QStringList{"alpha", "Charlie"};
    QTest::newRow("most clicked first, limited")
        << QByteArray("order=clickcount&reverse=true&limit=2") << QStringList{"Charlie", "Bravo"};
    QTest::newRow("by bit rate, from an offset")
        << QByteArray("order=bitrate&offset=1") << QStringList{"Bravo", "Delta", "Charlie"};
    QTest::newRow("part of the name") << QByteArray("name=HA") << QStringList{"alpha", "Charlie"};
    QTest::newRow("nothing matches") << QByteArray("tag=polka") << QStringList{};
    QTest::newRow("zero limit") << QByteArray("limit=0") << QStringList{};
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
    const StationSearch s =
        parseStationSearch("limit=99999999&tag=" + QByteArray(10000, 'a') + "&reverse=true");
    QCOMPARE(s.limit, StationSearch::MaxSearchResults);
    QVERIFY(s.tag.size() <= 200);
    QVERIFY(s.reverse);
}

void TestDirectoryDocuments::stationUrl() {
    const DirectoryEntry e = entry("Alpha", "rock", 0, 64);
    const QJsonObject found = QJsonDocument::fromJson(stationUrlJson(&e)).object();
    QCOMPARE(found.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(found.value(QStringLiteral("stationuuid")).toString(), QStringLiteral("id-Alpha"));
    QCOMPARE(found.value(QStringLiteral("url")).toString(),
             QStringLiteral("http://127.0.7.1:8000/alpha"));
    const QJsonObject missing = QJsonDocument::fromJson(stationUrlJson(nullptr)).object();
    QCOMPARE(missing.value(QStringLiteral("ok")).toBool(true), false);
}

QTEST_GUILESS_MAIN(TestDirectoryDocuments)
#include "tst_directorydocuments.moc"
