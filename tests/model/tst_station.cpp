/*
 * Tests that station data survives the trip from a plain station record, through a growing list
 * that stores the texts, into the row a view shows. Two table-driven tests pin the limits that
 * turn a ping or a listener count into a picture. The row tests build a one-entry list first,
 * because published rows are made from listed stations, and then read back cells, number keys and
 * pictures. The list tests check order, duplicates, stable addresses, text lifetime and the cut
 * applied to overlong texts.
 */
#include "model/station.h"

#include <QTest>

using namespace tunemark;

// Qt Test runs each private slot as a test, in declaration order, and calls the slot with the same
// name plus _data first to fill its table. Renaming one of such a pair without the other leaves
// the test without its rows.
class TestStation : public QObject {
    Q_OBJECT
private slots:
    void pingPicture_data();
    void pingPicture();
    void fullnessPicture_data();
    void fullnessPicture();
    void placeholderRowShowsKeyUntilQueried();
    void publishedRowTakesTextsFromStation();
    void rewrittenCellLeavesTheRestOfTheRow();
    void listKeepsOrderAndDuplicates();
    void listTextsOutliveGrowthAndTheList();
    void longestTextsFitTogether();
};

// Both sides of each limit are listed: 300 is still good and 301 is fair, 500 is still fair and
// 501 is poor. NoPing must land in the poor band too.
void TestStation::pingPicture_data() {
    QTest::addColumn<int>("ping");
    QTest::addColumn<int>("picture");
    QTest::newRow("0") << 0 << int(PicPingGood);
    QTest::newRow("300") << 300 << int(PicPingGood);
    QTest::newRow("301") << 301 << int(PicPingFair);
    QTest::newRow("500") << 500 << int(PicPingFair);
    QTest::newRow("501") << 501 << int(PicPingPoor);
    QTest::newRow("no answer") << NoPing << int(PicPingPoor);
}

void TestStation::pingPicture() {
    QFETCH(int, ping);
    QFETCH(int, picture);
    // The namespace is spelled out because inside the class the bare name finds the test slot,
    // which hides the free function. QCOMPARE needs one type on both sides, so the picture is cast
    // to the int of the column.
    QCOMPARE(int(tunemark::pingPicture(ping)), picture);
}

void TestStation::fullnessPicture_data() {
    QTest::addColumn<int>("listeners");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("picture");
    QTest::newRow("full") << 10 << 10 << int(PicFull);
    QTest::newRow("over full") << 12 << 10 << int(PicFull);
    // A maximum of 0 means no limit is known, so 10 of 0 counts as some listeners although 10 is
    // above 0.
    QTest::newRow("no maximum is never full") << 10 << 0 << int(PicSomeListeners);
    QTest::newRow("empty without maximum") << 0 << 0 << int(PicNoListeners);
    QTest::newRow("negative listeners") << -3 << 10 << int(PicNoListeners);
    QTest::newRow("some") << 3 << 10 << int(PicSomeListeners);
    // The fullness test comes first, so negative maxima are not "full".
    QTest::newRow("negative maximum") << 0 << -1 << int(PicNoListeners);
}

void TestStation::fullnessPicture() {
    QFETCH(int, listeners);
    QFETCH(int, maximum);
    QFETCH(int, picture);
    QCOMPARE(int(tunemark::fullnessPicture(listeners, maximum)), picture);
}

void TestStation::placeholderRowShowsKeyUntilQueried() {
    // With nothing known but the key, the key stands in for the name, and the ping cell reads
    // 9999, the same text a station without an answer gets.
    const StationRow row = placeholderRow("10.1.2.3:8000");
    QCOMPARE(row.cell(ColAddress), QByteArray("10.1.2.3:8000"));
    QCOMPARE(row.cell(ColName), QByteArray("10.1.2.3:8000"));
    QCOMPARE(row.cell(ColPing), QByteArray("9999"));
    QCOMPARE(int(row.namePicture), int(PicNotQueried));
    QCOMPARE(int(row.listenersPicture), int(NoPicture));
}

void TestStation::publishedRowTakesTextsFromStation() {
    Station s;
    s.address = "10.1.2.3";
    s.port = "0080";
    s.name = "Jazz FM";
    s.listeners = 10;
    s.maxListeners = 10;
    s.bitrate = 128;
    s.uptime = "2d 3h";
    s.url = "http://127.0.0.1/jazz";
    StationList one;
    one.append(s.key(), s);
    // A ping of 320 falls between 301 and 500, so the name gets the fair picture, while 10
    // listeners of 10 give the full one.
    StationRow row = publishedRow(one[0], 320);
    QCOMPARE(row.cell(ColAddress), QByteArray("10.1.2.3:0080"));
    QCOMPARE(row.cell(ColName), QByteArray("Jazz FM"));
    QCOMPARE(row.cell(ColPing), QByteArray("320"));
    QCOMPARE(int(row.namePicture), int(PicPingFair));
    QCOMPARE(row.cell(ColListeners), QByteArray("10/10"));
    QCOMPARE(int(row.listenersPicture), int(PicFull));
    QCOMPARE(row.cell(ColBitrate), QByteArray("128"));
    QCOMPARE(row.cell(ColUptime), QByteArray("2d 3h"));
    QCOMPARE(row.cell(ColUrl), QByteArray("http://127.0.0.1/jazz"));
    QCOMPARE(row.plays, 0);

    // A station that did not answer keeps its name, with the red light.
    row = publishedRow(one[0], NoPing);
    QCOMPARE(row.cell(ColName), QByteArray("Jazz FM"));
    QCOMPARE(row.cell(ColPing), QByteArray("9999"));
    QCOMPARE(int(row.namePicture), int(PicPingPoor));
}

// Rewriting one text of a written row leaves every other text and number as it was; the
// numbers are the station's and cannot be written over as text.
void TestStation::rewrittenCellLeavesTheRestOfTheRow() {
    Station s;
    s.address = "10.1.2.3";
    s.port = "8000";
    // The accented letter takes two bytes, so this name is 10 bytes long and its replacement
    // "Smooth FM" is 9. The rewrite thus changes the length of a text that has others around it.
    s.name = "Caf\xc3\xa9 Jazz";
    s.listeners = 7;
    s.maxListeners = 20;
    s.bitrate = 96;
    s.uptime = "1d 2h";
    s.url = "http://127.0.0.1/jazz";
    s.stream = "http://10.1.2.3:8000/jazz";
    s.song = "Take Five";
    StationList one;
    one.append(s.key(), s);
    StationRow row = publishedRow(one[0], 40);

    row.setText(ColName, "Smooth FM");
    // Numbers are not written as text: the cell still shows the station's count.
    row.setText(ColListeners, "12/500");
    row.setText(ColPing, "Not a number");
    QCOMPARE(row.cell(ColName), QByteArray("Smooth FM"));
    QCOMPARE(row.cell(ColListeners), QByteArray("7/20"));
    QCOMPARE(row.numberKey(ColListeners), NumberKey(7, 20));
    QCOMPARE(row.cell(ColPing), QByteArray("40"));
    QCOMPARE(row.numberKey(ColPing), NumberKey(40, 0));
    QCOMPARE(row.cell(ColAddress), QByteArray("10.1.2.3:8000"));
    QCOMPARE(row.cell(ColBitrate), QByteArray("96"));
    // The sort key of an uptime is in minutes: 1d 2h is 1440 + 120 = 1560.
    QCOMPARE(row.numberKey(ColUptime), NumberKey(1560, 0));
    QCOMPARE(row.cell(ColUrl), QByteArray("http://127.0.0.1/jazz"));
    QCOMPARE(row.stream(), QByteArray("http://10.1.2.3:8000/jazz"));
    QCOMPARE(row.song(), QByteArray("Take Five"));

    // Unlike the counts, uptime is a text, so it can be rewritten, and its number key must follow
    // the new text.
    row.setText(ColUptime, "3m");
    QCOMPARE(row.cell(ColUptime), QByteArray("3m"));
    QCOMPARE(row.numberKey(ColUptime), NumberKey(3, 0));

    // An absurd text is cut; the texts around it stay whole.
    row.setText(ColUrl, QByteArray(100000, 'u'));
    QCOMPARE(row.cell(ColUrl), QByteArray(4096, 'u'));
    QCOMPARE(row.cell(ColName), QByteArray("Smooth FM"));
    QCOMPARE(row.song(), QByteArray("Take Five"));
}

// The list is no map: a repeated key makes a second entry with its own address. The stations have
// no port, so their own key would differ from the one passed in; the check on key() shows that the
// passed key is what gets stored.
void TestStation::listKeepsOrderAndDuplicates() {
    StationList list;
    const QList<QByteArray> keys{"1.1.1.1:1", "2.2.2.2:2", "1.1.1.1:1"};
    for (const QByteArray& key : keys) {
        Station station;
        station.address = key.left(key.indexOf(':'));
        station.name = "Name of " + key;
        list.append(key, station);
    }
    QCOMPARE(list.size(), std::size_t(3));
    for (std::size_t i = 0; i < list.size(); ++i) {
        QCOMPARE(list[i].key(), keys[int(i)]);
        QCOMPARE(list[i].name(), "Name of " + keys[int(i)]);
    }
    QVERIFY(&list[0] != &list[2]);
    list.clear();
    QVERIFY(list.empty());
}

// Stations keep their address while the list grows, their texts come out whole over many
// blocks (a station of long texts may need one of its own in the middle of the list), and
// texts copied out outlive the list, as do the stations another list took from it.
void TestStation::listTextsOutliveGrowthAndTheList() {
    // These three are declared outside the inner block so that they are still there once the list
    // is destroyed at its end.
    QList<QByteArray> names;
    QList<QByteArray> keys;
    StationList taken;
    const QByteArray huge(3000, 'h');
    {
        StationList list;
        std::vector<const ListedStation*> addresses;
        for (int i = 0; i < 30000; ++i) {
            Station s;
            s.address = "127.0.0." + QByteArray::number(i % 250 + 1);
            s.port = "8000";
            s.name = "Station " + QByteArray::number(i);
            s.listeners = i;
            // Texts past the cap are cut; a station of many long texts fills a block alone.
            if (i % 5000 == 1)
                s.url = s.avgTime = s.uptime = s.genre = s.song = huge + huge;
            list.append(s.key(), s);
            addresses.push_back(&list[std::size_t(i)]);
        }
        QCOMPARE(list.size(), std::size_t(30000));
        // These appends come after the addresses were noted, so the checks below also cover
        // growth. With an empty port the key ends in a bare colon.
        for (int i = 30000; i < 31000; ++i) {
            Station s;
            s.address = "10.0.0.1";
            s.name = "Late " + QByteArray::number(i);
            list.append(s.key(), s);
            addresses.push_back(&list[std::size_t(i)]);
        }
        for (std::size_t i = 0; i < 30000; ++i) {
            if (list[i].name() != "Station " + QByteArray::number(int(i)))
                QFAIL(qPrintable("station " + QByteArray::number(int(i)) + " lost its name"));
        }
        QCOMPARE(list[30999].name(), QByteArray("Late 30999"));
        QCOMPARE(list[30999].key(), QByteArray("10.0.0.1:"));
        for (std::size_t i = 0; i < 30000; i += 997) {
            // The pointer was taken right after the append; equality here means no later append
            // moved the station.
            QCOMPARE(&list[i], addresses[i]);
            QCOMPARE(list[i].listeners, int(i));
            QCOMPARE(list[i].key(), list[i].toStation().key());
            QCOMPARE(list[i].port(), QByteArray("8000"));
            names.append(list[i].name());
            keys.append(list[i].key());
        }
        for (std::size_t i = 1; i < 30000; i += 5000) {
            QCOMPARE(list[i].url().size(), MaxStationText);
            QCOMPARE(list[i].song().size(), MaxStationText);
            QCOMPARE(list[i].name(), "Station " + QByteArray::number(int(i)));
            taken.append(list[i]);
        }
        // A floor of 20 bytes a station, 600000 in all, not an exact figure.
        QVERIFY(list.textBytes() > 30000 * 20);
    }
    for (int n = 0; n < names.size(); ++n) {
        QCOMPARE(names[n], "Station " + QByteArray::number(n * 997));
        // A copied text must still end in a zero byte, so that it can be used as a C string.
        QCOMPARE(names[n].constData()[names[n].size()], '\0');
    }
    QCOMPARE(taken.size(), std::size_t(6));
    QCOMPARE(taken[5].name(), QByteArray("Station 25001"));
    QCOMPARE(taken[5].uptime(), QByteArray(MaxStationText, 'h'));
    // Changing a copy never shows through another text of the same block.
    QByteArray changed = keys[0];
    changed.append(":extra");
    QCOMPARE(keys[0], QByteArray("127.0.0.1:8000"));
    QCOMPARE(changed, QByteArray("127.0.0.1:8000:extra"));
    QByteArray last = keys.takeLast();
    last.append("-grown-well-beyond-the-block-" + QByteArray(200, 'x'));
    QVERIFY(last.startsWith("127.0.0."));
}

// A station whose every text is at its longest still keeps each text whole but for the end of
// the last, and the stations around it keep theirs.
void TestStation::longestTextsFitTogether() {
    StationList list;
    StationList::Fields f;
    QList<QByteArray> texts;
    // Each text is one repeated letter, given out in the order of the assignments below: index 3
    // makes the name all 'd', index 15 makes otherStream all 'p'. A mixed-up field shows at once.
    // The 10 extra bytes force the cut.
    for (int i = 0; i < ListedStation::TextCount; ++i)
        texts.append(QByteArray(MaxStationText + 10, char('a' + i)));
    f.key = texts[0];
    f.address = texts[1];
    f.port = texts[2];
    f.name = texts[3];
    f.avgTime = texts[4];
    f.uptime = texts[5];
    f.url = texts[6];
    f.path = texts[7];
    f.stream = texts[8];
    f.genre = texts[9];
    f.song = texts[10];
    f.codec = texts[11];
    f.country = texts[12];
    f.sourceId = texts[13];
    f.logo = texts[14];
    f.otherStream = texts[15];
    list.add(f);
    StationList::Fields next;
    next.key = "10.0.0.2:8000";
    next.name = "After";
    next.otherStream = "http://10.0.0.3:8000/";
    list.add(next);
    const ListedStation& station = list[0];
    QCOMPARE(station.key(), QByteArray(MaxStationText, 'a'));
    QCOMPARE(station.name(), QByteArray(MaxStationText, 'd'));
    QCOMPARE(station.logo(), QByteArray(MaxStationText, 'o'));
    // The texts of one station share 0xffff bytes, and the last gets what the others leave. With
    // 16 texts and a cap of 4096 that is 65535 - 61440 = 4095, one byte short of the cap.
    const qsizetype rest = 0xffff - (ListedStation::TextCount - 1) * MaxStationText;
    QCOMPARE(station.otherStream(), QByteArray(rest, 'p'));
    QCOMPARE(list[1].name(), QByteArray("After"));
    QCOMPARE(list[1].otherStream(), QByteArray("http://10.0.0.3:8000/"));
    // Both ways of making a row from a listed station must carry otherStream along, whether or not
    // it has been queried.
    QCOMPARE(placeholderRow(list[1].keyView(), &list[1]).otherStream(), list[1].otherStream());
    QCOMPARE(publishedRow(list[1], 10).otherStream(), list[1].otherStream());
}

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
