/*
 * Checks the station list parser from the genre address it is asked for down to the grid row made
 * of its result. Documents are backslash-separated text: a field count, that many names, then
 * values in the same order, one run per station. Most tests hand such a document to
 * parseStationList, which fills a StationList and returns the totals and cut flags to compare.
 * Later ones feed the same bytes to a ListParser in pieces and demand the result of the whole
 * document, or push oversized lists and bound the text held. Tables of rows come from the data
 * slots, and the file's helpers turn stations into comparable text.
 */
#include "model/netutils.h"
#include "query/listformat.h"
#include "support/hostilelists.h"
#include "support/recordingseams.h"

#include <QTest>

using namespace tunemark;
using tunemark::test::HostileList;
using tunemark::test::HostileShape;
using tunemark::test::HostileShapes;
using tunemark::test::ScopedSeams;

namespace {

// Compact view of a parsed station for table comparisons.
QByteArray describe(const ListedStation& s) {
    return s.key() + '|' + s.name() + '|' + QByteArray::number(s.listeners) + '/' +
           QByteArray::number(s.maxListeners) + '|' + QByteArray::number(s.bitrate) + '|' +
           s.avgTime() + '|' + s.uptime() + '|' + s.url();
}

// Every field of every station, and what the parse said.
QByteArray everything(const ListParseResult& result, const StationList& list) {
    // Status and first key come first, so two failed parses with empty lists still compare unequal
    // when they failed differently. The two cut flags are written as adjacent digits, 10 meaning
    // only the stations were cut.
    QByteArray all = QByteArray::number(int(result.status)) + ' ' + result.firstKey + ' ' +
                     QByteArray::number(result.listenerTotal) + ' ' +
                     QByteArray::number(result.stationCount) + ' ' +
                     QByteArray::number(result.stationsCut) + QByteArray::number(result.fieldsCut) +
                     '\n';
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The converted Station is written rather than the compact entry, so the conversion is
        // compared too; the entry's own key follows it on the same line.
        const Station s = list[i].toStation();
#define TUNEMARK_DESCRIBE_TEXT(field, column) all += s.field + '|';
#define TUNEMARK_DESCRIBE_NUMBER(field, initial) all += QByteArray::number(s.field) + '|';
        // The field list calls one macro for each field, text ones appended as they are and number
        // ones through QByteArray::number. A field added to that list therefore joins the
        // comparison without an edit here.
        TUNEMARK_STATION_FIELDS(TUNEMARK_DESCRIBE_TEXT, TUNEMARK_DESCRIBE_TEXT,
                                TUNEMARK_DESCRIBE_NUMBER, TUNEMARK_DESCRIBE_NUMBER)
#undef TUNEMARK_DESCRIBE_TEXT
#undef TUNEMARK_DESCRIBE_NUMBER
        all += list[i].key() + '\n';
    }
    return all;
}

// A small list whose fields hold what a piece can end inside: names, an escaped listen address,
// numbers, a long name.
const QByteArray SmallList =
    "\\fieldcount\\5\\ip\\hostname\\numplayers\\listenurl\\genre\\10.0.0.1:8000\\First One\\7"
    "\\http://10.0.0.1:8000/a%20b\x84" "c\\Jazz\\10.0.0.2:8000\\" +
    QByteArray(300, 'n') + "\\9\\\\Rock\\10.0.0.3:8001\\Third\\11\\\\Pop";

// A list with two names past the bound, whose values every record skips.
QByteArray wideList() {
    // The count is MaxListFields + 2: ip and then f1 up to f(MaxListFields + 1). The last two
    // names lie past the bound.
    QByteArray doc = "\\fieldcount\\" + QByteArray::number(MaxListFields + 2) + "\\ip";
    for (int i = 1; i < MaxListFields + 2; ++i)
        doc += "\\f" + QByteArray::number(i);
    for (int r = 1; r <= 3; ++r) {
        doc += "\\10.0.1." + QByteArray::number(r) + ":80";
        for (int i = 1; i < MaxListFields + 2; ++i)
            doc += "\\v" + QByteArray::number(r);
    }
    return doc;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name. That test then runs once per row, and its QFETCH names and types must
// match the columns added there.
class TestListFormat : public QObject {
    Q_OBJECT
private slots:
    void genreAddresses_data();
    void genreAddresses();
    void parse_data();
    void parse();
    void streamFields_data();
    void streamFields();
    void logoField_data();
    void logoField();
    void hostnameCutTo200();
    void scanOfThisBuild();
    void valueEndsAtAnyOffset();
    void escapedListenAddressIsKeptOnce();
    void badInputNeverCrashes_data();
    void badInputNeverCrashes();
    void hugeDocument();
    void hostileLists_data();
    void hostileLists();
    void hostileShapes_data();
    void hostileShapes();
    void listenerTotalPastTwoBillion();
    void reportsErrorsAsValues_data();
    void reportsErrorsAsValues();
    void piecesParseAsTheWhole_data();
    void piecesParseAsTheWhole();
    void onlyTheUnendedRecordIsKept();
};

// Tags count from 1. Tag 1 asks for the whole list, so nothing follows the dash; 0 and 15 lie just
// outside the fourteen genres and give that same address.
void TestListFormat::genreAddresses_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("address");
    QTest::newRow("All") << 1 << "http://127.0.0.1:8000/info-";
    QTest::newRow("Rock") << 7 << "http://127.0.0.1:8000/info-Rock";
    QTest::newRow("80s") << 13 << "http://127.0.0.1:8000/info-80s";
    QTest::newRow("70s") << 14 << "http://127.0.0.1:8000/info-70s";
    QTest::newRow("unknown tag") << 15 << "http://127.0.0.1:8000/info-";
    QTest::newRow("zero") << 0 << "http://127.0.0.1:8000/info-";
}

void TestListFormat::genreAddresses() {
    QFETCH(int, tag);
    QFETCH(QString, address);
    // The host is passed bare; the expected addresses show that genreListAddress adds the scheme,
    // port 8000 and the info- path.
    QCOMPARE(genreListAddress("127.0.0.1", tag), address);
    QCOMPARE(genres().size(), std::size_t(14));
    // The caption is not the word in the address: tag 7 asks for info-Rock, while the entry at
    // index 6 is captioned Rock/Alt.
    QCOMPARE(QByteArray(genres()[6].caption), QByteArray("Rock/Alt."));
}

// Expected stations are written in the form describe() gives. Each row here must end as Parsed,
// even those that yield no station; unusable documents have their own table.
void TestListFormat::parse_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QList<QByteArray>>("stations");
    QTest::addColumn<int>("listenerTotal");

    // Eight names, so each run of eight values after them is one station.
    const QByteArray header =
        "\\fieldcount\\8\\ip\\hostname\\numplayers\\maxplayers\\bitrate\\avgtime\\uptime\\url";
    QTest::newRow("full record")
        << header + "\\10.1.2.3:8000\\Jazz FM\\12\\50\\128\\34\\2d 3h\\http://127.0.0.1/j"
        << QList<QByteArray>{"10.1.2.3:8000|Jazz FM|12/50|128|34|2d 3h|http://127.0.0.1/j"} << 12;
    // A field missing from the names reads as 0, hence 5/0 and 7/0. The total is 5 + 7 = 12.
    QTest::newRow("two stations without maxplayers")
        << QByteArray("\\fieldcount\\3\\ip\\hostname\\numplayers\\1.1.1.1:1\\A\\5\\2.2.2.2:2\\B\\7")
        << QList<QByteArray>{"1.1.1.1:1|A|5/0|0|||", "2.2.2.2:2|B|7/0|0|||"} << 12;
    // Five values for two fields make two full records and a third with an address only. An
    // address without a port gets 8000.
    QTest::newRow("missing trailing values are empty")
        << QByteArray("\\fieldcount\\2\\ip\\hostname\\1.1.1.1\\A\\2.2.2.2\\B\\3.3.3.3")
        << QList<QByteArray>{"1.1.1.1:8000|A|0/0|0|||", "2.2.2.2:8000|B|0/0|0|||",
                             "3.3.3.3:8000||0/0|0|||"}
        << 0;
    // The closing backslash starts one more value, an empty one, and that is enough to begin a
    // record. With no address its key is just the default port, :8000.
    QTest::newRow("trailing backslash adds an empty station")
        << QByteArray("\\fieldcount\\2\\ip\\hostname\\1.1.1.1:5\\A\\")
        << QList<QByteArray>{"1.1.1.1:5|A|0/0|0|||", ":8000||0/0|0|||"} << 0;
    // A count below zero is accepted as a list with no stations, unlike a count of zero, which is
    // an error.
    QTest::newRow("negative count")
        << QByteArray("\\fieldcount\\-3\\ip\\x\\y") << QList<QByteArray>{} << 0;
    QTest::newRow("blanks around the count") << QByteArray("\\fieldcount\\ 1 \\ip\\1.1.1.1:2")
                                             << QList<QByteArray>{"1.1.1.1:2||0/0|0|||"} << 0;
    QTest::newRow("line end after the name is dropped")
        << QByteArray("\\fieldcount\\2\\hostname\\ip\\Rock FM\r\n\\1.2.3.4:9")
        << QList<QByteArray>{"1.2.3.4:9|Rock FM|0/0|0|||"} << 0;
    // The value ends at its first control character, so nothing stands before the line end and the
    // Rock after it is dropped too.
    QTest::newRow("line end at the start empties the value")
        << QByteArray("\\fieldcount\\2\\ip\\hostname\\1.2.3.4\\\r\nRock")
        << QList<QByteArray>{"1.2.3.4:8000||0/0|0|||"} << 0;
    // The accented letter stays although its last byte equals the last byte of the mark right
    // behind it, so characters must be dropped as whole sequences and not byte by byte.
    QTest::newRow("characters that break or turn a row are left out")
        << QByteArray("\\fieldcount\\2\\ip\\hostname\\1.2.3.4:9\\Rock\xe2\x80\xa8"
                      "FM\xc2\x85 "
                      "\xe2\x80\xaeyks\xe2\x81\xa6\xc3\xa9\xe2\x81\xa9")
        << QList<QByteArray>{"1.2.3.4:9|RockFM yks\xc3\xa9|0/0|0|||"} << 0;
    // Invisible marks whose UTF-8 begins with other bytes than the separators' and overrides'.
    QTest::newRow("invisible marks of every lead byte are left out")
        << QByteArray("\\fieldcount\\2\\ip\\hostname\\1.2.3.4:9\\\xef\xbb\xbfRo\xd8\x9c"
                      "ck\xe1\xa0\x8e FM\xef\xbf\xb9")
        << QList<QByteArray>{"1.2.3.4:9|Rock FM|0/0|0|||"} << 0;
    QTest::newRow("value equal to a field name")
        << QByteArray("\\fieldcount\\2\\hostname\\ip\\ip\\10.0.0.1")
        << QList<QByteArray>{"ip:8000|ip|0/0|0|||"} << 0;
    QTest::newRow("no ip field") << QByteArray("\\fieldcount\\1\\hostname\\X")
                                 << QList<QByteArray>{":8000|X|0/0|0|||"} << 0;
    // A port that does not read as a number falls back to 8000; the host is kept.
    QTest::newRow("port that is not a number") << QByteArray("\\fieldcount\\1\\ip\\1.2.3.4:x")
                                               << QList<QByteArray>{"1.2.3.4:8000||0/0|0|||"} << 0;
    // A valid port keeps the text it was sent with, so 0080 is not shortened to 80 in the key.
    QTest::newRow("port with leading zeros") << QByteArray("\\fieldcount\\1\\ip\\1.2.3.4:0080")
                                             << QList<QByteArray>{"1.2.3.4:0080||0/0|0|||"} << 0;
    // Words, a lone sign and a number too large for 32 bits each read as 0; the large one is not
    // clamped to the maximum.
    QTest::newRow("numbers that are not numbers")
        << QByteArray("\\fieldcount\\3\\numplayers\\maxplayers\\bitrate\\many\\-\\99999999999")
        << QList<QByteArray>{":8000||0/0|0|||"} << 0;
    // The genre is not among the columns describe() writes. What counts here is that numplayers
    // still takes the second value, 4.
    QTest::newRow("unused names are ignored")
        << QByteArray("\\fieldcount\\2\\genre\\numplayers\\Jazz\\4")
        << QList<QByteArray>{":8000||4/0|0|||"} << 4;
    // The NUL is appended as a character, since a literal would end at it. It also closes the
    // value before it, so the second station is whole and the third is never seen.
    QTest::newRow("NUL ends the document")
        << QByteArray("\\fieldcount\\1\\ip\\1.1.1.1:1\\2.2.2.2:2") + '\0' +
               QByteArray("\\3.3.3.3:3")
        << QList<QByteArray>{"1.1.1.1:1||0/0|0|||", "2.2.2.2:2||0/0|0|||"} << 0;
    // Both texts are taken as names and no values are left, so the list is empty but still counts
    // as parsed.
    QTest::newRow("count larger than the fields present")
        << QByteArray("\\fieldcount\\2147483647\\ip\\hostname") << QList<QByteArray>{} << 0;
    // The total is a plain sum, -5 + 7 = 2, with no lower limit at zero.
    QTest::newRow("negative listeners count in the total")
        << QByteArray("\\fieldcount\\1\\numplayers\\-5\\7")
        << QList<QByteArray>{":8000||-5/0|0|||", ":8000||7/0|0|||"} << 2;
}

// These rows cover how listenurl decides the station's key and the address to play, and how ip
// fills in when listenurl gives nothing usable.
void TestListFormat::streamFields_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("genre");
    QTest::addColumn<QByteArray>("song");
    // In rows ending in three backslashes and J, the genre and song are empty and J is the
    // hostname.
    const QByteArray header = "\\fieldcount\\5\\ip\\listenurl\\genre\\song\\hostname";
    QTest::newRow("mount path joins the key")
        << header + "\\10.1.2.3:8000\\http://10.1.2.3:8000/jazz.ogg\\Smooth Jazz\\A - B\\J"
        << QByteArray("10.1.2.3:8000/jazz.ogg") << QByteArray("http://10.1.2.3:8000/jazz.ogg")
        << QByteArray("Smooth Jazz") << QByteArray("A - B");
    // A path of a single slash counts as no path, so it leaves both the key and the stream
    // address.
    QTest::newRow("no path keeps host:port")
        << header + "\\10.1.2.3:8000\\http://10.1.2.3:8000/\\\\\\J" << QByteArray("10.1.2.3:8000")
        << QByteArray("http://10.1.2.3:8000") << QByteArray() << QByteArray();
    // Host and port come from the listen address as well as the path; the ip value is then not
    // used for the key.
    QTest::newRow("listen address wins over ip")
        << header + "\\10.1.2.3:8000\\http://radio.example:8010/live\\\\\\J"
        << QByteArray("radio.example:8010/live") << QByteArray("http://radio.example:8010/live")
        << QByteArray() << QByteArray();
    // Only the scheme differs from a usable address here. The stream stays empty and the key is
    // built from ip.
    QTest::newRow("not a stream address: ip stays")
        << header + "\\10.1.2.3:8000\\ftp://10.1.2.3/x\\\\\\J" << QByteArray("10.1.2.3:8000")
        << QByteArray() << QByteArray() << QByteArray();
    // The ip value is empty, so the whole key comes from the listen address, with the brackets
    // that keep the IPv6 colons apart from the port.
    QTest::newRow("IPv6 listen address")
        << header + "\\\\http://[::1]:8001/a\\\\\\J" << QByteArray("[::1]:8001/a")
        << QByteArray("http://[::1]:8001/a") << QByteArray() << QByteArray();
    // Without a port, https stands for 443, and the number is written out in both the key and the
    // stream address.
    QTest::newRow("secure listen address")
        << header + "\\10.1.2.3:8000\\https://radio.example/live\\\\\\J"
        << QByteArray("radio.example:443/live") << QByteArray("https://radio.example:443/live")
        << QByteArray() << QByteArray();
    QTest::newRow("older document")
        << QByteArray("\\fieldcount\\1\\ip\\1.2.3.4:9") << QByteArray("1.2.3.4:9") << QByteArray()
        << QByteArray() << QByteArray();
    // The 300 bytes sent keep their first 200. With neither ip nor listenurl the key is the bare
    // default port.
    QTest::newRow("song cut to 200")
        << QByteArray("\\fieldcount\\1\\song\\") + QByteArray(300, 's') << QByteArray(":8000")
        << QByteArray() << QByteArray() << QByteArray(200, 's');
}

void TestListFormat::streamFields() {
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, genre);
    QFETCH(QByteArray, song);
    StationList list;
    QCOMPARE(parseStationList(document, list).status, ListParseStatus::Parsed);
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].key(), key);
    // The compact entry and the full Station must agree on the key, or one station would be known
    // under two names.
    QCOMPARE(list[0].toStation().key(), key);
    QCOMPARE(list[0].stream(), stream);
    QCOMPARE(list[0].genre(), genre);
    QCOMPARE(list[0].song(), song);
    // The row plays the stream and ticks the favourite by the same key.
    const StationRow row = publishedRow(list[0], 40);
    QCOMPARE(row.cell(ColAddress), key);
    QCOMPARE(row.stream(), stream);
}

// The logo address is carried as text; these rows check where it starts and ends and that its
// neighbours keep their own values.
void TestListFormat::logoField_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("listeners");
    QTest::addColumn<QByteArray>("logo");
    QTest::newRow("after the other fields")
        << QByteArray("\\fieldcount\\3\\hostname\\numplayers\\logo\\A\\7\\http://h.example/a.png")
        << QByteArray("A") << 7 << QByteArray("http://h.example/a.png");
    // A reader that knows no "logo" skips it by name: the fields around it stay in place.
    QTest::newRow("between fields it takes nothing from them")
        << QByteArray("\\fieldcount\\3\\hostname\\logo\\numplayers\\A\\https://h/l.svg\\7")
        << QByteArray("A") << 7 << QByteArray("https://h/l.svg");
    QTest::newRow("no logo field") << QByteArray("\\fieldcount\\2\\hostname\\numplayers\\A\\7")
                                   << QByteArray("A") << 7 << QByteArray();
    // The line break closes only this value. The next backslash still starts the next field, so
    // the name is read as A.
    QTest::newRow("a line end ends the address")
        << QByteArray("\\fieldcount\\2\\logo\\hostname\\http://h/x\r\n\\A") << QByteArray("A") << 0
        << QByteArray("http://h/x");
    QTest::newRow("cut to 1024 bytes")
        << QByteArray("\\fieldcount\\2\\hostname\\logo\\A\\http://h/") + QByteArray(5000, 'x')
        << QByteArray("A") << 0 << QByteArray("http://h/") + QByteArray(1024 - 9, 'x');
}

void TestListFormat::logoField() {
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, name);
    QFETCH(int, listeners);
    QFETCH(QByteArray, logo);
    StationList list;
    QCOMPARE(parseStationList(document, list).status, ListParseStatus::Parsed);
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].name(), name);
    QCOMPARE(list[0].listeners, listeners);
    QCOMPARE(list[0].logo(), logo);
    // The logo has to survive both ways out of the list: the converted Station here and the grid
    // row below.
    QCOMPARE(list[0].toStation().logo, logo);
    // The grid row keeps it for the picture in the name column.
    QCOMPARE(publishedRow(list[0], 40).logo(), logo);
}

void TestListFormat::parse() {
    QFETCH(QByteArray, document);
    QFETCH(QList<QByteArray>, stations);
    QFETCH(int, listenerTotal);
    StationList list;
    const ListParseResult r = parseStationList(document, list);
    QCOMPARE(int(r.status), int(ListParseStatus::Parsed));
    // All stations are gathered before comparing, so a missing or extra one fails against the
    // expected list instead of being read past its end.
    QList<QByteArray> got;
    for (std::size_t i = 0; i < list.size(); ++i) {
        got.append(describe(list[i]));
        QCOMPARE(list[i].key(), list[i].toStation().key());
    }
    QCOMPARE(got, stations);
    // The count in the result must match the stations really stored, so a caller can show it
    // without looking at the list.
    QCOMPARE(r.stationCount, int(stations.size()));
    QCOMPARE(r.listenerTotal, listenerTotal);
}

void TestListFormat::hostnameCutTo200() {
    StationList list;
    const QByteArray name(250, 'n');
    parseStationList("\\fieldcount\\1\\hostname\\" + name, list);
    QCOMPARE(list.size(), std::size_t(1));
    // One byte per character here, so the cut of 250 falls at exactly 200.
    QCOMPARE(list[0].name(), name.left(200));

    // A name in another code page with a byte that starts a line break in UTF-8 is made anew
    // as UTF-8, where each such byte takes three; it still ends within 200 bytes, between
    // characters.
    const QByteArray codePage = QByteArray("\xe2") + QByteArray(249, '\x80');
    // The list is emptied before reuse so that the size of 1 below counts only the second
    // document.
    list.clear();
    parseStationList("\\fieldcount\\1\\hostname\\" + codePage, list);
    QCOMPARE(list.size(), std::size_t(1));
    const QByteArray made = list[0].name();
    // At three bytes a character, 66 characters take 198 bytes and one more would pass 200. That
    // is why a range is checked and not an exact length.
    QVERIFY(made.size() <= 200 && made.size() > 190);
    // A character cut in half would decode to a replacement character and come back as other
    // bytes, so an unchanged round trip shows the cut fell between characters.
    QCOMPARE(QString::fromUtf8(made).toUtf8(), made);
}

// This program runs once over the SSE2 scan and once over the portable one; each must be the
// scan it was built to test, or one of them goes untested.
void TestListFormat::scanOfThisBuild() {
    // Both sides are bool, so a build macro given as 0 or 1 compares directly.
    QCOMPARE(listScanUsesSse2(), bool(TUNEMARK_EXPECT_SSE2_SCAN));
}

// The parse reads several bytes at a time, so where a value ends may fall anywhere among them: at
// a backslash, at a control character with more of the field after it, or at the end of the
// document. A line separator at the end of a name is found wherever the name's last bytes fall.
void TestListFormat::valueEndsAtAnyOffset() {
    // An SSE2 step reads 16 bytes, so lengths 0 to 40 put the end of the value at every position
    // of a step more than twice over. Length 0 covers an empty value.
    for (int length = 0; length <= 40; ++length) {
        const QByteArray name(length, 'n');
        StationList list;
        // Three records of hostname and bitrate: the name with 64, the name with a line end and
        // junk behind it and a control character as bitrate, and the name alone at the end of the
        // document.
        parseStationList("\\fieldcount\\2\\hostname\\bitrate\\" + name + "\\64\\" + name +
                             "\r\njunk\\\x01\\" + name,
                         list);
        QCOMPARE(list.size(), std::size_t(3));
        for (std::size_t i = 0; i < list.size(); ++i)
            QCOMPARE(list[i].name(), name);
        QCOMPARE(list[0].bitrate, 64);
        // The second bitrate begins with a control character, so it is empty and reads as 0. Had
        // the junk been taken for a value, the fields would have shifted.
        QCOMPARE(list[1].bitrate, 0);

        list.clear();
        parseStationList("\\fieldcount\\1\\hostname\\" + name + "\xe2\x80\xa8", list);
        QCOMPARE(list.size(), std::size_t(1));
        // Checked as two halves: nothing of the name is lost, and the separator behind it is gone.
        QVERIFY(list[0].name().startsWith(name));
        QVERIFY(!list[0].name().contains("\xe2\x80\xa8"));
    }
}

// Escaping makes each byte of a listen address outside printable ASCII three; the key holds the
// escaped address once, and its path and whole address are read from the key, so such a list
// makes the program hold about three times what it sent, not nine.
void TestListFormat::escapedListenAddressIsKeptOnce() {
    // Each of these 300 bytes becomes the three characters %84, which makes 900 in the escaped
    // path.
    const QByteArray raw(300, '\x84');
    QByteArray escaped;
    for (int i = 0; i < raw.size(); ++i)
        escaped += "%84";
    StationList list;
    parseStationList("\\fieldcount\\1\\listenurl\\http://10.1.2.3:8000/" + raw, list);
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].key(), "10.1.2.3:8000/" + escaped);
    QCOMPARE(list[0].path(), "/" + escaped);
    QCOMPARE(list[0].stream(), "http://10.1.2.3:8000/" + escaped);
    QCOMPARE(list[0].toStation().key(), list[0].key());
    // The key is 14 bytes of host, port and slash plus 900 escaped ones, 914 in all. The text held
    // must stay below 1828, so a second full copy anywhere would fail.
    QVERIFY2(list.textBytes() < 2 * list[0].key().size(),
             qPrintable(QString::number(list.textBytes())));
}

// NoFieldCount means the first name is not fieldcount; ZeroFieldCount means it is, but its value
// is missing or reads as 0. A negative count is neither.
void TestListFormat::badInputNeverCrashes_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("status");
    QTest::newRow("empty") << QByteArray() << int(ListParseStatus::NoFieldCount);
    // The first name is the empty text between the first two backslashes, so it does not match.
    QTest::newRow("only backslashes")
        << QByteArray(1000, '\\') << int(ListParseStatus::NoFieldCount);
    // The length of 14 is given because the NUL would otherwise end the literal at once. For the
    // parser it ends the document before the first name.
    QTest::newRow("NUL first") << QByteArray("\0\\fieldcount\\1", 14)
                               << int(ListParseStatus::NoFieldCount);
    QTest::newRow("count not a number")
        << QByteArray("\\fieldcount\\abc\\ip\\1") << int(ListParseStatus::ZeroFieldCount);
    QTest::newRow("count zero") << QByteArray("\\fieldcount\\0\\ip\\1")
                                << int(ListParseStatus::ZeroFieldCount);
    QTest::newRow("count missing")
        << QByteArray("\\fieldcount") << int(ListParseStatus::ZeroFieldCount);
    // A number too large for 32 bits reads as 0, so it ends as a zero count and not as a huge one.
    QTest::newRow("count beyond 32 bits")
        << QByteArray("\\fieldcount\\99999999999\\ip") << int(ListParseStatus::ZeroFieldCount);
    // The lowest 32-bit value, whose negation does not fit in 32 bits. It is handled like other
    // negative counts: parsed, with no stations.
    QTest::newRow("huge negative count")
        << QByteArray("\\fieldcount\\-2147483648\\ip\\x") << int(ListParseStatus::Parsed);
    QTest::newRow("wrong case") << QByteArray("\\FIELDCOUNT\\1")
                                << int(ListParseStatus::NoFieldCount);
    // The three names include bytes that are not valid UTF-8, and the values end in a trailing
    // backslash. The document is still a list.
    QTest::newRow("binary noise") << QByteArray(
                                         "\\fieldcount\\3\\\xff\xfe\x01\\\x80\\ip\\\x7f\x01\\")
                                  << int(ListParseStatus::Parsed);
}

void TestListFormat::badInputNeverCrashes() {
    QFETCH(QByteArray, document);
    QFETCH(int, status);
    StationList list;
    const ListParseResult r = parseStationList(document, list);
    QCOMPARE(int(r.status), status);
    // A failed parse leaves no stations behind, so the count below must be 0 as well.
    if (r.status != ListParseStatus::Parsed)
        QVERIFY(list.empty());
    QCOMPARE(std::size_t(r.stationCount), list.size());
}

void TestListFormat::hugeDocument() {
    // About 20 MB of real-looking records, far more stations than a list keeps.
    QByteArray doc = "\\fieldcount\\3\\ip\\numplayers\\hostname";
    // One megabyte more than the loop aims for, so the last record can pass 20 MiB without the
    // buffer growing again.
    doc.reserve(21 * 1024 * 1024);
    int n = 0;
    while (doc.size() < 20 * 1024 * 1024) {
        // The two remainders repeat together every 1000 records, so addresses recur while names do
        // not. Stations with the same address must all be kept, or the last name checked below
        // would be another.
        doc += "\\127.0." + QByteArray::number(n % 250) + '.' + QByteArray::number(n % 200 + 1) +
               ":8000\\1\\Station " + QByteArray::number(n);
        ++n;
    }
    // Guards the test itself: with too few records nothing would be cut and the checks below would
    // prove nothing.
    QVERIFY(n > MaxListStations);
    StationList list;
    const ListParseResult r = parseStationList(doc, list);
    QCOMPARE(int(r.status), int(ListParseStatus::Parsed));
    QCOMPARE(r.stationCount, MaxListStations);
    QVERIFY(r.stationsCut);
    // Each station has one listener, so the total equals the stations kept; those cut off do not
    // count.
    QCOMPARE(r.listenerTotal, MaxListStations);
    // The first stations are kept in document order, so the last one carries the number just below
    // the bound.
    QCOMPARE(list[std::size_t(MaxListStations - 1)].name(),
             "Station " + QByteArray::number(MaxListStations - 1));
}

// What a hostile or broken list server can send. Each row is as small as still shows the fault;
// the 64 MiB document runs in the benchmark.
void TestListFormat::hostileLists_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("stations");
    QTest::addColumn<QByteArray>("lastKey");
    QTest::addColumn<qint64>("listenerTotal");
    QTest::addColumn<bool>("stationsCut");
    QTest::addColumn<bool>("fieldsCut");

    // Each backslash is an empty station: 60 MiB of them once made 62.9 million.
    const QByteArray empties = "\\fieldcount\\1\\ip";
    QTest::newRow("empty stations past the bound")
        << empties + QByteArray(MaxListStations + 5000, '\\') << MaxListStations
        << QByteArray(":8000") << qint64(0) << true << false;
    // Exactly at the bound nothing was lost, so the cut flag must stay false. One row either side
    // catches a bound that is off by one.
    QTest::newRow("empty stations up to the bound")
        << empties + QByteArray(MaxListStations, '\\') << MaxListStations << QByteArray(":8000")
        << qint64(0) << false << false;
    // With so large a count, the address and the A are taken as names as well, leaving no values.
    // The count itself passes the bound, which sets the field cut flag.
    QTest::newRow("field count 2147483647, short document")
        << QByteArray("\\fieldcount\\2147483647\\ip\\hostname\\1.1.1.1:1\\A") << 0 << QByteArray()
        << qint64(0) << false << true;
    QTest::newRow("field count 2147483647, many names")
        << QByteArray("\\fieldcount\\2147483647") + QByteArray(200000, '\\') << 0 << QByteArray()
        << qint64(0) << false << true;

    // Names past the bound are skipped with their values, so later records stay in step.
    QByteArray wide = "\\fieldcount\\" + QByteArray::number(MaxListFields + 2) + "\\ip";
    // The ip name and these fillers make exactly MaxListFields names, which puts numplayers and
    // hostname just past the bound.
    for (int i = 1; i < MaxListFields; ++i)
        wide += "\\filler";
    wide += "\\numplayers\\hostname";
    // Each record has MaxListFields + 2 values. The 7 is skipped, so the total stays 0, and the
    // second address is right only if the first record was skipped to its very end.
    for (const QByteArray& address : {QByteArray("1.1.1.1:1"), QByteArray("2.2.2.2:2")}) {
        wide += "\\" + address;
        for (int i = 1; i < MaxListFields; ++i)
            wide += "\\x";
        wide += "\\7\\Name";
    }
    QTest::newRow("fields past the bound")
        << wide << 2 << QByteArray("2.2.2.2:2") << qint64(0) << false << true;

    // A value equal to a field name makes the lookup yield the next name; with a long name and
    // many short records, copying it per station once took gigabytes from a megabyte. What a
    // station takes from the names is now cut to the size of its own record (here 5 bytes), an
    // address counting three times since the station keeps it as key, host and port.
    const QByteArray longName(16384, 'n');
    for (const char* field : {"ip", "hostname", "avgtime", "uptime", "url"}) {
        // The record's first value is the field's own name, so the lookup takes it for the name
        // and yields the long name behind it.
        QByteArray doc = "\\fieldcount\\3\\k\\" + longName + "\\k2";
        for (int i = 0; i < 2000; ++i)
            doc += "\\" + QByteArray(field) + "\\\\";
        // For ip the record is 5 bytes, and a third of that leaves one byte of the long name for
        // the host, so the key is n:8000. The other fields do not touch the address, and the key
        // stays :8000.
        QTest::newRow(qPrintable(QStringLiteral("%1 values name a long field name").arg(field)))
            << doc << 2000
            << (field == QByteArrayView("ip") ? longName.first(1) + ":8000" : QByteArray(":8000"))
            << qint64(0) << false << false;
    }
    // The cut at 270 bytes takes the :80 away with the rest, so the port falls back to 8000.
    QTest::newRow("an address longer than any host name is cut")
        << "\\fieldcount\\1\\ip\\" + QByteArray(1000, 'h') + ":80" << 1
        << QByteArray(270, 'h') + ":8000" << qint64(0) << false << false;

    // 2147483647 twice plus 5 is 4294967299, which neither a signed nor an unsigned 32-bit sum can
    // hold.
    QTest::newRow("listener total past 32 bits")
        << QByteArray("\\fieldcount\\2\\ip\\numplayers\\1.1.1.1:1\\2147483647"
                      "\\2.2.2.2:2\\2147483647\\3.3.3.3:3\\5")
        << 3 << QByteArray("3.3.3.3:3") << qint64(4294967299) << false << false;
}

void TestListFormat::hostileLists() {
    QFETCH(QByteArray, document);
    QFETCH(int, stations);
    QFETCH(QByteArray, lastKey);
    QFETCH(qint64, listenerTotal);
    QFETCH(bool, stationsCut);
    QFETCH(bool, fieldsCut);
    StationList list;
    const ListParseResult r = parseStationList(document, list);
    QCOMPARE(int(r.status), int(ListParseStatus::Parsed));
    QCOMPARE(r.stationCount, stations);
    QCOMPARE(list.size(), std::size_t(stations));
    // Rows without stations have no last entry, and size() - 1 would wrap round to a huge index.
    if (stations > 0)
        QCOMPARE(list[list.size() - 1].key(), lastKey);
    QCOMPARE(r.listenerTotal, listenerTotal);
    QCOMPARE(r.stationsCut, stationsCut);
    QCOMPARE(r.fieldsCut, fieldsCut);
    // The notice to the person is empty exactly when neither stations nor fields were cut.
    QCOMPARE(listCutNotice(r).isEmpty(), !stationsCut && !fieldsCut);
    // Whatever the document holds, its stations hold little more text than it.
    const qint64 held = list.textBytes();
    // Escaping turns one byte into three, which the factor allows for. The 16 bytes a station
    // cover text no record sent, such as the :8000 that a single backslash gets as its key.
    QVERIFY2(held <= 3 * document.size() + 16 * qint64(list.size()),
             qPrintable(QStringLiteral("%1 bytes of text from a document of %2")
                            .arg(held)
                            .arg(document.size())));
    if (stations > 0)
        QCOMPARE(totalsSummary(r.listenerTotal, r.stationCount),
                 QStringLiteral("%1 listeners on %2 servers").arg(listenerTotal).arg(stations));
}

// The worst shapes the generator knows, small and large. A parse that read a long name once per
// station instead of once per list took minutes on the large ones.
void TestListFormat::hostileShapes_data() {
    QTest::addColumn<HostileShape>("shape");
    QTest::addColumn<qsizetype>("bytes");
    for (const HostileShape shape : HostileShapes) {
        // The larger size is sixteen times the smaller, so work that grows faster than the
        // document shows as time.
        for (const int mebibytes : {2, 32}) {
            QTest::addRow("%s, %d MiB", test::hostileShapeName(shape), mebibytes)
                << shape << qsizetype(mebibytes) * 1024 * 1024;
        }
    }
}

void TestListFormat::hostileShapes() {
    QFETCH(HostileShape, shape);
    QFETCH(qsizetype, bytes);
    // The generator returns the document together with what a right parse must find in it: the
    // number of records, the listener total and the last key.
    const HostileList hostile = test::hostileList(shape, bytes);
    StationList list;
    const ListParseResult r = parseStationList(hostile.document, list);
    QCOMPARE(int(r.status), int(ListParseStatus::Parsed));
    // A shape may hold more records than the list keeps, so the expected count is the smaller of
    // the two.
    const std::int32_t kept = std::min(hostile.records, MaxListStations);
    QCOMPARE(r.stationCount, kept);
    QCOMPARE(list.size(), std::size_t(kept));
    QCOMPARE(r.stationsCut, hostile.records > MaxListStations);
    QVERIFY(!r.fieldsCut);
    // The long names read as 7 however many zeros stand before it.
    QCOMPARE(r.listenerTotal, hostile.listenerTotal);
    // An empty lastKey means the shape states no expectation for it.
    if (!hostile.lastKey.isEmpty())
        QCOMPARE(list[list.size() - 1].key(), hostile.lastKey);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A plain test in the loop builds the message only on failure, and cuts the description to
        // 300 bytes so that a huge field cannot flood the log.
        if (list[i].name().size() > 200 || list[i].key() != list[i].toStation().key())
            QFAIL(qPrintable(QStringLiteral("station %1 is %2")
                                 .arg(i)
                                 .arg(QString::fromLatin1(describe(list[i]).left(300)))));
    }
    const qint64 held = list.textBytes();
    QVERIFY2(held <= 3 * hostile.document.size() + 16 * qint64(list.size()),
             qPrintable(QStringLiteral("%1 bytes of text from a document of %2")
                            .arg(held)
                            .arg(hostile.document.size())));
}

void TestListFormat::listenerTotalPastTwoBillion() {
    StationList list;
    // Each count fits in 32 bits on its own, but the sum passes 2147483647, so the total has to be
    // added up in 64 bits and printed from them.
    const ListParseResult r =
        parseStationList("\\fieldcount\\1\\numplayers\\2000000000\\2000000000", list);
    QCOMPARE(r.listenerTotal, qint64(4000000000));
    QCOMPARE(totalsSummary(r.listenerTotal, r.stationCount),
             QStringLiteral("4000000000 listeners on 2 servers"));
}

// Each row fills either the message or the totals, never both: a document is refused with words or
// parsed with a summary.
void TestListFormat::reportsErrorsAsValues_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("totals");
    // With no backslash in it, the whole page counts as the first name and is quoted in the
    // message.
    QTest::newRow("error page") << QByteArray("<html>404 Not Found</html>")
                                << "Expected: fieldcount, Got: <html>404 Not Found</html>"
                                << QString();
    QTest::newRow("other first key")
        << QByteArray("\\count\\3") << "Expected: fieldcount, Got: count" << QString();
    QTest::newRow("zero count") << QByteArray("\\fieldcount\\0")
                                << "Assertion failure (mp3query, line 139)" << QString();
    // A negative count is a parsed list without stations, so it has a summary and no message.
    QTest::newRow("negative count")
        << QByteArray("\\fieldcount\\-1") << QString() << "0 listeners on 0 servers";
    QTest::newRow("two stations") << QByteArray("\\fieldcount\\1\\numplayers\\3\\4") << QString()
                                  << "7 listeners on 2 servers";
    // A megabyte of markup where the list should be: the message shows the start of it as typed
    // text, cut with an ellipsis.
    QByteArray page;
    while (page.size() < 1000000)
        page += "<a href=\"http://elsewhere.example/\">click me</a> ";
    // The excerpt is one character short of DisplayExcerptLength, and the ellipsis fills that last
    // place.
    QTest::newRow("a megabyte without a backslash")
        << page
        << "Expected: fieldcount, Got: " +
               QString::fromLatin1(page.left(DisplayExcerptLength - 1)) + QChar(0x2026)
        << QString();
}

// An unusable document ends the parse with the words the person reads, as a value: the parse
// itself shows nothing. The totals of a parsed list are the caller's to show.
void TestListFormat::reportsErrorsAsValues() {
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    QFETCH(QString, totals);
    // Stands in for the user interface and records the messages shown. It must exist before the
    // parse, or a message shown during it would go unnoticed.
    ScopedSeams seams;
    StationList list;
    const ListParseResult r = parseList(document, list);
    QVERIFY(seams.ui.messages.isEmpty());
    QCOMPARE(bool(r.error), !message.isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(r.error.caption, QStringLiteral("Error"));
        QCOMPARE(r.error.text, message);
        // The error's kind has to name the same cause as the status, so a caller may go by either.
        QCOMPARE(r.error.kind, r.status == ListParseStatus::NoFieldCount
                                   ? ListError::Kind::NoFieldCount
                                   : ListError::Kind::ZeroFieldCount);
        QVERIFY(list.empty());
    }
    // A summary is expected exactly when the status is Parsed, which ties the table's empty totals
    // to the refused documents.
    QCOMPARE(r.status == ListParseStatus::Parsed, !totals.isEmpty());
    if (!totals.isEmpty())
        QCOMPARE(totalsSummary(r.listenerTotal, r.stationCount), totals);
}

// However the download cuts the document into pieces, the parse gives what it gives for the
// whole: the same stations with the same fields, the same totals, bounds and errors. `cuts` are
// the offsets where pieces end; an empty list feeds one byte at a time.
void TestListFormat::piecesParseAsTheWhole_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QList<qsizetype>>("cuts");
    // Offsets are searched for rather than counted, so the cuts stay in place when the text of
    // SmallList changes.
    const qsizetype hostname = SmallList.indexOf("hostname");
    const qsizetype escape = SmallList.indexOf("%20");
    const qsizetype second = SmallList.indexOf("\\10.0.0.2");
    const qsizetype longName = SmallList.indexOf("nnnn");
    QTest::newRow("inside a field name") << SmallList << QList<qsizetype>{hostname + 4};
    // The cuts leave \fi, then \fieldcou, and last the backslash without its 5, so neither the
    // name nor its value is complete in one piece.
    QTest::newRow("inside the field count")
        << SmallList << QList<qsizetype>{3, 9, SmallList.indexOf("\\5") + 1};
    // The first two cuts split %20 after the percent sign and after the 2; the third falls right
    // behind the raw byte that has to be escaped.
    QTest::newRow("inside an escape")
        << SmallList << QList<qsizetype>{escape + 1, escape + 2, SmallList.indexOf('\x84') + 1};
    // The piece ends with Jazz complete, but the parser cannot know that until the next piece
    // starts with a backslash.
    QTest::newRow("before the backslash between records") << SmallList << QList<qsizetype>{second};
    QTest::newRow("after the backslash between records")
        << SmallList << QList<qsizetype>{second + 1};
    // The 300-byte name arrives as 10, 190 and 100 bytes, yet must be cut as a single value.
    QTest::newRow("a value over three pieces")
        << SmallList << QList<qsizetype>{longName + 10, longName + 200};
    QTest::newRow("one byte at a time") << SmallList << QList<qsizetype>{};
    // The last piece is a lone backslash, which must still begin a fourth, empty station.
    QTest::newRow("before a trailing backslash")
        << SmallList + "\\" << QList<qsizetype>{SmallList.size()};

    const QByteArray wide = wideList();
    const qsizetype skipped = wide.indexOf("\\v1\\v1") + 2;
    // The first two cuts split neighbouring values between the v and the 1. The last falls behind
    // the backslash of record 2's final value, which belongs to a name past the bound.
    QTest::newRow("inside skipped values")
        << wide << QList<qsizetype>{skipped, skipped + 3, wide.lastIndexOf("\\v2") + 1};
    QTest::newRow("skipped values one byte at a time") << wide << QList<qsizetype>{};

    const QByteArray withNul = SmallList + QByteArray("\0\\10.9.9.9:80\\After", 17);
    // The cut stands before Pop, so the NUL arrives in the second piece and has to end the last
    // genre there.
    QTest::newRow("a NUL in a later piece")
        << withNul << QList<qsizetype>{SmallList.size() - 3};
    // Here many pieces follow the one with the NUL, so the parser must remember that the document
    // has ended.
    QTest::newRow("a NUL, one byte at a time") << withNul << QList<qsizetype>{};

    // What stands before the first backslash is no part of the list, however long.
    const QByteArray junk = QByteArray(3000, 'x') + "\\fieldcount\\1\\ip\\10.0.2.1:80";
    // The last two cuts stand one byte before and one byte after the first backslash.
    QTest::newRow("a long prefix") << junk << QList<qsizetype>{500, 1500, 2999, 3001};
    // Without a backslash the text itself is the first key. The cuts stand at 1024 bytes and just
    // past it, where the part kept for the message must not depend on the pieces.
    QTest::newRow("no backslash at all")
        << QByteArray(3000, 'x') << QList<qsizetype>{500, 1024, 1026};
    QTest::newRow("a page that is no list")
        << QByteArray("<html>busy</html>") << QList<qsizetype>{3};
    const QByteArray longKey = "\\" + QByteArray(3000, 'k') + "\\1\\ip\\10.0.2.1:80";
    // With the leading backslash, offset 1025 ends the piece after 1024 bytes of the name, and
    // 1027 two bytes later.
    QTest::newRow("a first name past the kilobyte shown")
        << longKey << QList<qsizetype>{600, 1025, 1027, 2000};
    // Offset 14 is just behind the backslash that ends the 0, so the error is settled in the first
    // piece and the second must not change it.
    QTest::newRow("a zero field count")
        << QByteArray("\\fieldcount\\0\\ip\\10.0.2.1:80") << QList<qsizetype>{14};
    QTest::newRow("a negative field count")
        << QByteArray("\\fieldcount\\-3\\ip\\10.0.2.1:80") << QList<qsizetype>{};

    QByteArray many = "\\fieldcount\\1\\ip";
    many += QByteArray(MaxListStations + 5, '\\');
    // This offset lies right behind the backslash of the last station kept; five more follow it.
    const qsizetype bound = many.size() - 5;
    QTest::newRow("stations past the bound")
        << many << QList<qsizetype>{bound / 2, bound - 1, bound, bound + 1};
    // The last piece is the single backslash that completes the bound, so the cut flag must stay
    // false here while the row above sets it.
    QTest::newRow("just the stations of the bound")
        << many.first(bound) << QList<qsizetype>{bound - 1};
}

void TestListFormat::piecesParseAsTheWhole() {
    QFETCH(QByteArray, document);
    QFETCH(QList<qsizetype>, cuts);
    StationList whole;
    const QByteArray expected = everything(parseStationList(document, whole), whole);
    // Cutting at each offset from 1 to one short of the end makes the pieces single bytes.
    if (cuts.isEmpty()) {
        for (qsizetype i = 1; i < document.size(); ++i)
            cuts.append(i);
    }
    StationList pieces;
    ListParser parser(pieces);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        // Offsets must rise and stay inside the document, since sliced() may not be given a
        // negative length or a range past the end.
        QVERIFY(cut >= from && cut <= document.size());
        // Each piece is a temporary of its own, gone after the call, so the parser has to hold on
        // to whatever part of it is still needed.
        parser.feed(QByteArray(document.sliced(from, cut - from)));
        from = cut;
    }
    parser.feed(QByteArray(document.sliced(from)));
    // No backslash follows the last value, so only finish() can close it. It is called once, after
    // the last piece.
    const QByteArray got = everything(parser.finish(), pieces);
    QCOMPARE(got, expected);
}

// A long list in a download's blocks: the parser keeps the names and the record the block cut,
// never what it has read.
void TestListFormat::onlyTheUnendedRecordIsKept() {
    QByteArray document = "\\fieldcount\\3\\ip\\hostname\\numplayers";
    for (int i = 0; i < 20000; ++i)
        document += "\\10.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250) +
                    ":8000\\Station number " + QByteArray::number(i) + "\\3";
    // The offset of the first record is also the size of everything before it: the count and the
    // names.
    const qsizetype namesBytes = document.indexOf("\\10.1.");
    StationList list;
    ListParser parser(list);
    qsizetype mostHeld = 0;
    // Records do not divide 4096 evenly, so blocks end at changing places inside them. The last
    // block is whatever remains.
    for (qsizetype from = 0; from < document.size(); from += 4096) {
        parser.feed(QByteArray(document.sliced(from, std::min<qsizetype>(4096, document.size() - from))));
        // Measured after each block, when a record may be waiting for its end; the peak matters,
        // since a final figure alone would hide growth in between.
        mostHeld = std::max(mostHeld, parser.heldBytes());
    }
    const ListParseResult result = parser.finish();
    QCOMPARE(result.stationCount, 20000);
    QCOMPARE(list[19999].name(), QByteArray("Station number 19999"));
    // Three listeners each make 60000. The longest record is 40 bytes, so the 64 allowed below
    // leaves room for one unended record but not for two of that length.
    QCOMPARE(result.listenerTotal, 60000);
    // The names and at most one record of about fifty bytes.
    QVERIFY2(mostHeld <= namesBytes + 64, qPrintable(QString::number(mostHeld)));
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the class with Q_OBJECT is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestListFormat)
#include "tst_listformat.moc"
