// The open directories' lists: Radio Browser's JSON and the Icecast directory's yp.xml, read into
// stations; the genre words a broadcaster writes, matched to the genre buttons.
#include "model/streamaddress.h"
#include "query/directoryparse.h"
#include "query/genrematch.h"
#include "query/listformat.h"
#include "query/listsource.h"

#include <QStringEncoder>
#include <QTest>

using namespace tunemark;

namespace {

// Joins twelve fields with '|' in a fixed order, so a row can state a whole station as one text
// and a failed comparison prints both readably. The order is key, name, stream, bitrate, codec,
// country, genre, votes, broken or ok, source id, homepage, song. Values are not escaped, so a
// row's own texts should hold no '|'. The logo, the HLS flag and the second stream are left out;
// they have tests of their own.
QByteArray describe(const ListedStation& s) {
    return s.key() + '|' + s.name() + '|' + s.stream() + '|' + QByteArray::number(s.bitrate) + '|' +
           s.codec() + '|' + s.country() + '|' + s.genre() + '|' + QByteArray::number(s.votes) +
           '|' + (s.broken ? "broken" : "ok") + '|' + s.sourceId() + '|' + s.url() + '|' + s.song();
}

// Keeps the list's order, so comparing the result checks the number of stations and their sequence
// along with their fields.
QList<QByteArray> describeAll(const StationList& list) {
    QList<QByteArray> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.append(describe(list[i]));
    return out;
}

} // namespace

// Tests of the parsers on documents built in memory, with no server and no network. Most come in
// pairs: the slot ending in _data fills a table, and Qt Test runs its partner once for each row,
// fetching the columns by name.
class TestDirectoryParse : public QObject {
    Q_OBJECT
private slots:
    void radioBrowser_data();
    void radioBrowser();
    void radioBrowserOtherStream_data();
    void radioBrowserOtherStream();
    void radioBrowserHls_data();
    void radioBrowserHls();
    void radioBrowserLogos_data();
    void radioBrowserLogos();
    void radioBrowserRows();
    void radioBrowserLongAnswer_data();
    void radioBrowserLongAnswer();
    void yp_data();
    void yp();
    void ypRows();
    void boundsHold_data();
    void boundsHold();
    void boundsAfterDecoding_data();
    void boundsAfterDecoding();
    void ypLongDirectory_data();
    void ypLongDirectory();
    void genres_data();
    void voteAnswer_data();
    void voteAnswer();
    void genres();
    void radioBrowserAddresses();
};

// The two flags are independent. `usable` says the document was a station array at all,
// `malformed` that reading broke off or found something after it. An error page is neither, and a
// list cut short is both. In the expected lines votes of -1 mean the field was absent, while a
// field that holds no number gives 0; a missing "lastcheckok" counts as ok.
void TestDirectoryParse::radioBrowser_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<QList<QByteArray>>("stations");
    // With both addresses present url_resolved becomes the stream, and "homepage" fills the url
    // column. The "]" inside the nested "extra" text must not end the array, and the fields that
    // have no column here are passed over.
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
    // Station A has an address, but rtmp is not a scheme the list takes. Dropping it leaves the
    // document usable and not malformed.
    QTest::newRow("unplayable stream skipped")
        << QByteArray(
               R"([{"name":"A","url_resolved":"rtmp://x/y"},{"name":"B","url":"http://h/b"}])")
        << true << false << QList<QByteArray>{"h:80/b|B|http://h:80/b|0||||-1|ok|||"};
    // An empty answer is still a good one: usable with no stations, which sets it apart from the
    // error page in the next row.
    QTest::newRow("empty array") << QByteArray(" [ ] ") << true << false << QList<QByteArray>{};
    QTest::newRow("error page") << QByteArray("<html>502 Bad Gateway</html>") << false << false
                                << QList<QByteArray>{};
    // The second station already had its url when the text ended inside its name. A station joins
    // the list once its object closes, so this one is dropped.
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
    // A null url_resolved falls back to url, and here url is null too, so no address is left and
    // the station cannot be listed.
    QTest::newRow("no stream at all is skipped, the next station kept")
        << QByteArray(R"([{"name":"none","url":null,"url_resolved":null},)"
                      R"({"name":"n","url":"http://h/n"}])")
        << true << false << QList<QByteArray>{"h:80/n|n|http://h:80/n|0||||-1|ok|||"};
    QTest::newRow("texts of other types are empty, escaped names still names")
        << QByteArray(R"([{"n\u0061me":"escaped","url":"http://h/1","codec":128,)"
                      R"("country":{"x":"y"},"tags":["a","b"],"homepage":true}])")
        << true << false << QList<QByteArray>{"h:80/1|escaped|http://h:80/1|0||||-1|ok|||"};
    // The text ends after a complete number, yet the object's closing brace never comes, so what
    // was read of it is not listed.
    QTest::newRow("cut short after a value drops the unfinished station")
        << QByteArray(R"([{"url":"http://h/1"},{"url":"http://h/2","bitrate":128)") << true << true
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    // The last byte is the backslash itself, so the character it should escape does not exist. The
    // reader has to stop at the end here and must not step two bytes on.
    QTest::newRow("cut short after an escape")
        << QByteArray(R"([{"url":"http://h/1"},{"url":"http://h/2","name":"a\)") << true << true
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    // Reading ends with the first array. Its stations stay, the second array gives none, and the
    // leftover text marks the document malformed. For yp.xml, text after the end is ignored
    // instead.
    QTest::newRow("text after the array")
        << QByteArray(R"([{"url":"http://h/1"}] [{"url":"http://h/2"}])") << true << true
        << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
    // A byte JSON does not allow costs no station: a control character reads as a blank, a
    // byte that is no part of a UTF-8 character as '?'; good characters around them stay.
    QTest::newRow("bytes that are not UTF-8 keep their station and the next")
        << QByteArray("[{\"name\":\"Caf\xe9 \xc3\xa9 \xed\xa0\x80 "
                      "\xf0\x9f\x8e\xb5\xf0\x9f\",\"url\":\"http://h/1\"},"
                      "{\"name\":\"next\",\"url\":\"http://h/2\"}]")
        << true << false
        << QList<QByteArray>{
               "h:80/1|Caf? \xc3\xa9 ??? \xf0\x9f\x8e\xb5??|http://h:80/1|0||||-1|ok|||",
               "h:80/2|next|http://h:80/2|0||||-1|ok|||"};
    // The tab, the 0x01 and the line feed each turn into one blank, unlike the escaped control
    // characters below, which vanish. The literal is split after \x01 because the "c" is a hex
    // digit and would otherwise become part of the escape.
    QTest::newRow("raw control characters in a text read as blanks")
        << QByteArray("[{\"name\":\"a\tb\x01"
                      "c\",\"url\":\"http://h/1\"},\r\n"
                      "{\"name\":\"d\ne\",\"url\":\"http://h/2\"}]")
        << true << false
        << QList<QByteArray>{"h:80/1|a b c|http://h:80/1|0||||-1|ok|||",
                             "h:80/2|d e|http://h:80/2|0||||-1|ok|||"};
    // Some answers write numbers and flags as strings; each reads as its value.
    QTest::newRow("flags written as strings")
        << QByteArray(R"([{"url":"http://h/1","lastcheckok":"true"},)"
                      R"({"url":"http://h/2","lastcheckok":" TRUE "},)"
                      R"({"url":"http://h/3","lastcheckok":"1"},)"
                      R"({"url":"http://h/4","lastcheckok":"false"},)"
                      R"({"url":"http://h/5","lastcheckok":"0"}])")
        << true << false
        << QList<QByteArray>{
               "h:80/1||http://h:80/1|0||||-1|ok|||", "h:80/2||http://h:80/2|0||||-1|ok|||",
               "h:80/3||http://h:80/3|0||||-1|ok|||", "h:80/4||http://h:80/4|0||||-1|broken|||",
               "h:80/5||http://h:80/5|0||||-1|broken|||"};
    // The whole text has to be a number, apart from blanks around it: " 96.0 " gives 96 and "1e2"
    // gives 100, but "12 kbps" gives 0. "99999999999" is held to 2147483647, the largest 32-bit
    // int, and "inf" counts as no number.
    QTest::newRow("numbers written as strings")
        << QByteArray(R"([{"url":"http://h/1","bitrate":"128","votes":"12"},)"
                      R"({"url":"http://h/2","bitrate":" 96.0 ","votes":"1e2"},)"
                      R"({"url":"http://h/3","bitrate":"+64","votes":"99999999999"},)"
                      R"({"url":"http://h/4","bitrate":"12 kbps","votes":"inf"}])")
        << true << false
        << QList<QByteArray>{"h:80/1||http://h:80/1|128||||12|ok|||",
                             "h:80/2||http://h:80/2|96||||100|ok|||",
                             "h:80/3||http://h:80/3|64||||2147483647|ok|||",
                             "h:80/4||http://h:80/4|0||||0|ok|||"};
    // An escape may stand for any character; those that would break or reorder a line go, in
    // every text, before the text is cut to its bound.
    QTest::newRow("escaped control characters are removed")
        << QByteArray(R"([{"name":"A\u0000B\u0007C\u001b","url":"http://h/1",)"
                      R"("tags":"jazz\n\r\trock","homepage":"http://x.example/\u0085",)"
                      R"("country":"N\u202eL","codec":"MP\u007f3","stationuuid":"u\u2028-1"}])")
        << true << false
        << QList<QByteArray>{"h:80/1|ABC|http://h:80/1|0|MP3|NL|jazzrock|-1|ok|u-1|"
                             "http://x.example/|"};
    // The 300 escapes take 1800 bytes as written and 300 once decoded, yet they use up nothing of
    // the name's bound, so "tail" is kept whole.
    QTest::newRow("control characters removed before the bound")
        << R"([{"name":")" + QByteArray(R"(\u0001)").repeated(300) + R"(tail","url":"http://h/1"}])"
        << true << false << QList<QByteArray>{"h:80/1|tail|http://h:80/1|0||||-1|ok|||"};
    // The second object lacks its colon. The parser does not look for a place to resume, so the
    // well-formed third station is not read either.
    QTest::newRow("a broken station ends the parse")
        << QByteArray(R"([{"url":"http://h/1"},{"url" "http://h/2"},{"url":"http://h/3"}])") << true
        << true << QList<QByteArray>{"h:80/1||http://h:80/1|0||||-1|ok|||"};
}

// Runs each row twice, because where a slice ends must not change the result: the same flags,
// stations and count are expected from one big piece and from the shortest ones.
void TestDirectoryParse::radioBrowser() {
    QFETCH(QByteArray, document);
    QFETCH(bool, usable);
    QFETCH(bool, malformed);
    QFETCH(QList<QByteArray>, stations);
    // Read whole, and a station at a time (each slice as short as it can be).
    for (const qsizetype slice : {qsizetype(1) << 20, qsizetype(1)}) {
        // A new list for each pass; the stations of the first would otherwise still be there in
        // the second.
        StationList list;
        const DirectoryParseResult result = parseRadioBrowserStations(document, list, slice);
        QCOMPARE(result.usable, usable);
        QCOMPARE(result.malformed, malformed);
        QCOMPARE(describeAll(list), stations);
        // The count is of stations that entered the list, not of objects met: the row with the
        // rtmp address reads two objects and counts one.
        QCOMPARE(result.stationCount, int(stations.size()));
    }
}

// `stream` is the address that gets played and `other` the one kept for a second try. An empty
// `other` means that the url was the same text, was not fit to keep, or had already become the
// stream.
void TestDirectoryParse::radioBrowserOtherStream_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("resolved");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("other");
    // The url and url_resolved are compared as they were sent. The stream that comes of them has
    // gained ":80", but that is no difference worth keeping a second address for.
    QTest::newRow("the same") << QByteArray("http://h/live") << QByteArray("http://h/live")
                              << QByteArray("http://h:80/live") << QByteArray();
    // The kept url is not normalised: it has no ":80", while addresses used as the stream carry
    // their port.
    QTest::newRow("a playlist beside its stream")
        << QByteArray("http://h/listen.pls") << QByteArray("https://s.h:8443/live")
        << QByteArray("https://s.h:8443/live") << QByteArray("http://h/listen.pls");
    // Read as an address only when the station is played (stationStreams).
    QTest::newRow("as it stands") << QByteArray("HTTP://H:80/live") << QByteArray("http://h/live")
                                  << QByteArray("http://h:80/live") << QByteArray("HTTP://H:80/live");
    QTest::newRow("with a line separator")
        << QByteArray("http://h/a\\u2028b") << QByteArray("http://h/live")
        << QByteArray("http://h:80/live") << QByteArray();
    QTest::newRow("with a blank") << QByteArray("http://h/a b") << QByteArray("http://h/live")
                                  << QByteArray("http://h:80/live") << QByteArray();
    QTest::newRow("longer than a stream address")
        << "http://h/" + QByteArray(MaxStreamAddressLength, 'x') << QByteArray("http://h/live")
        << QByteArray("http://h:80/live") << QByteArray();
    // Even as a second try an address must be http or https; the station itself stays, because its
    // url_resolved can be played.
    QTest::newRow("url not http") << QByteArray("rtsp://h/live") << QByteArray("http://h/live")
                                  << QByteArray("http://h:80/live") << QByteArray();
    // The roles turn round: url_resolved cannot be used, so url becomes the stream, written with
    // its port, and nothing is left over for `other`.
    QTest::newRow("url_resolved not http")
        << QByteArray("http://h/live") << QByteArray("mms://h/live")
        << QByteArray("http://h:80/live") << QByteArray();
    QTest::newRow("url_resolved empty") << QByteArray("http://h/live") << QByteArray()
                                        << QByteArray("http://h:80/live") << QByteArray();
}

// A station's url is kept beside its url_resolved for a second try, when it is an address that
// stays on one line; it reaches the grid's row.
void TestDirectoryParse::radioBrowserOtherStream() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, resolved);
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, other);
    // The values are pasted between quotes as they are, so a row must write them as JSON would.
    // Station B has one address and shows that nothing of A's second one carries over to it.
    const QByteArray document = R"([{"name":"A","url":")" + url + R"(","url_resolved":")" +
                                resolved + R"("},{"name":"B","url":"http://h/2"}])";
    StationList list;
    QVERIFY(parseRadioBrowserStations(document, list).usable);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].stream(), stream);
    QCOMPARE(list[0].otherStream(), other);
    QCOMPARE(publishedRow(list[0], 10).otherStream(), other);
    QCOMPARE(list[1].otherStream(), QByteArray());
}

// `value` is pasted into the document as raw JSON, so the rows can try numbers, flags, texts, null
// and an object. Case and surrounding blanks do not matter in a text; what is not a yes counts as
// no.
void TestDirectoryParse::radioBrowserHls_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("hls");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("\"1\"") << QByteArray(R"("1")") << true;
    QTest::newRow("\" TRUE \"") << QByteArray(R"(" TRUE ")") << true;
    QTest::newRow("\"0\"") << QByteArray(R"("0")") << false;
    QTest::newRow("\"false\"") << QByteArray(R"("false")") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("a word") << QByteArray(R"("yes please")") << false;
    // The object holds an "hls" of its own that says 1. A field inside a nested object must not be
    // taken for the station's.
    QTest::newRow("an object") << QByteArray(R"({"hls":1})") << false;
}

// Radio Browser's "hls" says the stream is an HLS playlist; it reaches the grid's row, and the
// station after it keeps its own.
void TestDirectoryParse::radioBrowserHls() {
    QFETCH(QByteArray, value);
    QFETCH(bool, hls);
    // The address ends in .m3u8 in every row, also in those that expect false, so it is the field
    // that decides and not the address. The bitrate stands after the value under test to show that
    // reading goes on correctly behind it.
    const QByteArray document = R"([{"name":"A","url_resolved":"https://h/live/master.m3u8","hls":)" +
                                value + R"(,"bitrate":64},{"name":"B","url":"http://h/2","hls":1}])";
    StationList list;
    const DirectoryParseResult result = parseRadioBrowserStations(document, list);
    QVERIFY(result.usable);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].hls, hls);
    QCOMPARE(list[0].bitrate, 64);
    QCOMPARE(list[0].stream(), QByteArray("https://h:443/live/master.m3u8"));
    QCOMPARE(publishedRow(list[0], 10).hls, hls);
    // A placeholder row made from the listed station has to carry the flag too, not just the
    // published one.
    QCOMPARE(placeholderRow(list[0].keyView(), &list[0]).hls, hls);
    QVERIFY(list[1].hls);
}

// `favicon` is raw JSON with its own quotes, so that null and an array can be tried as well; both
// give an empty logo.
void TestDirectoryParse::radioBrowserLogos_data() {
    QTest::addColumn<QByteArray>("favicon");
    QTest::addColumn<QByteArray>("logo");
    QTest::newRow("address") << QByteArray(R"("https://radio.example/favicon.png")")
                             << QByteArray("https://radio.example/favicon.png");
    QTest::newRow("empty") << QByteArray(R"("")") << QByteArray();
    QTest::newRow("null") << QByteArray("null") << QByteArray();
    QTest::newRow("not a text") << QByteArray("[1]") << QByteArray();
    // Here the line breaks are taken out and the address is kept, where a second stream address
    // holding one is refused whole.
    QTest::newRow("escaped line breaks removed")
        << QByteArray(R"("http://h/a\n.png\u2028")") << QByteArray("http://h/a.png");
    // The bound cuts the logo to its first 1024 bytes and does not drop it, so 3000 bytes of x
    // give 1024 of them.
    QTest::newRow("cut to 1024 bytes")
        << '"' + QByteArray(3000, 'x') + '"' << QByteArray(1024, 'x');
}

// Radio Browser's "favicon" is the station's picture; the stations around it are read as before.
void TestDirectoryParse::radioBrowserLogos() {
    QFETCH(QByteArray, favicon);
    QFETCH(QByteArray, logo);
    // A bitrate after the favicon and a second station without one show that neither a long nor an
    // odd value upsets what follows it.
    const QByteArray document = R"([{"name":"A","url":"http://h/1","favicon":)" + favicon +
                                R"(,"bitrate":96},{"name":"B","url":"http://h/2"}])";
    StationList list;
    const DirectoryParseResult result = parseRadioBrowserStations(document, list);
    QVERIFY(result.usable);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].logo(), logo);
    QCOMPARE(list[0].bitrate, 96);
    QCOMPARE(list[1].logo(), QByteArray());
    QCOMPARE(publishedRow(list[0], 10).logo(), logo);
}

void TestDirectoryParse::radioBrowserRows() {
    // Radio Browser counts no listeners and knows no uptime: the grid says so, and never 0.
    StationList list;
    // The one station has neither listeners nor uptime, so what the grid shows for those two cells
    // comes from the parser's defaults.
    parseRadioBrowserStations(R"([{"url":"http://h/a","codec":"AAC","votes":3}])", list);
    QCOMPARE(list.size(), std::size_t(1));
    const StationRow row = publishedRow(list[0], 120);
    QCOMPARE(row.cell(ColListeners), QByteArray(UnknownText));
    QCOMPARE(row.cell(ColUptime), QByteArray(UnknownText));
    // The listeners picture must agree with the text beside it: with no known count there is no
    // picture.
    QCOMPARE(row.listenersPicture, NoPicture);
    QCOMPARE(row.cell(ColCodec), QByteArray("AAC"));
    QCOMPARE(row.cell(ColVotes), QByteArray("3"));
    QCOMPARE(row.stream(), QByteArray("http://h:80/a"));
}

namespace {

// The rows of a long document's test: read whole or cut short inside a late station, as the
// program reads it and in short slices.
void addLongDocumentRows(const char* unit) {
    // Sets up the columns both long tests fetch. `unit` goes into the row names and nothing else,
    // so that a failure names a station or an entry.
    QTest::addColumn<bool>("cutShort");
    // 0 cannot be a real slice length here; the tests take it as the sign to call the parser
    // without the argument and so use its default.
    QTest::addColumn<qsizetype>("slice"); // 0: as the program reads it
    QTest::newRow("whole") << false << qsizetype(0);
    QTest::newRow(qPrintable(QStringLiteral("cut inside a late %1").arg(QLatin1String(unit))))
        << true << qsizetype(0);
    // Many more slice ends, most of them at a place that only looks like one.
    QTest::newRow("whole, short slices") << false << qsizetype(4096);
    QTest::newRow(
        qPrintable(QStringLiteral("cut inside a late %1, short slices").arg(QLatin1String(unit))))
        << true << qsizetype(4096);
}

// A long document of `count` stations named s0, s1, ... read whole, or cut inside the station
// 100 before its end: every station before the cut is read, once and in order.
void checkLongDocument(const DirectoryParseResult& result, const StationList& list, bool cutShort,
                       int count) {
    // With 12000 stations the cut lies in s11900, so s0 to s11899 are expected, 11900 in number. A
    // check that fails in this helper returns from the helper alone, which is why both callers
    // make it their last step.
    const int expected = cutShort ? count - 100 : count;
    QCOMPARE(result.malformed, cutShort);
    QCOMPARE(result.stationCount, expected);
    // Compared before the loop, so that the index stays inside the list even when stations are
    // missing.
    QCOMPARE(list.size(), std::size_t(expected));
    for (int i = 0; i < expected; ++i) {
        // Compared by hand and not with QCOMPARE, so that a failure can say which station it was
        // and print all its fields. The message is built just for the one that fails.
        if (list[std::size_t(i)].name() != "s" + QByteArray::number(i))
            QFAIL(qPrintable(QStringLiteral("station %1 is %2")
                                 .arg(i)
                                 .arg(QString::fromUtf8(describe(list[std::size_t(i)])))));
    }
}

} // namespace

void TestDirectoryParse::radioBrowserLongAnswer_data() {
    addLongDocumentRows("station");
}

void TestDirectoryParse::radioBrowserLongAnswer() {
    // An answer of several megabytes whose stations hold what looks like the end of a station
    // ("},"), nested objects and arrays of objects, with arrays of objects between them: each
    // station is read once and in order, and no object inside another becomes a station.
    QFETCH(bool, cutShort);
    // Enough stations to pass the 4 MiB asked for below: the padding alone comes to 24 rounds of 0
    // to 499 bytes, 2,994,000 in all.
    constexpr int Count = 12000;
    QByteArray doc = "[\n";
    qsizetype cutAt = 0;
    for (int i = 0; i < Count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > 0)
            doc += " ,\n";
        if (i % 7 == 3)
            doc += R"([{"url":"http://inner/)" + n + R"("},{"x":1}], )";
        // Noted before the station is added, so the 40 bytes count from its opening brace. For
        // s11900 they end inside the text "}, {", just before its closing quote: the document then
        // ends on what looks like the start of a new station.
        if (cutShort && i == Count - 100)
            cutAt = doc.size() + 40;
        // The traps sit inside texts and nested values: "}, {", an escaped quote followed by "},",
        // and a whole fake url in "tags". The padding varies from 0 to 499 bytes, so slice ends
        // fall at ever different places within a station.
        doc += R"({"name":"s)" + n +
               R"(","extra":{"a":{"b":"}, {"},"c":[{"d":2},{"e":"\"},"}]},)"
               R"("tags":"x\"}, {\"url\":\"http://fake/\"}","url":"http://h/)" +
               n + R"(","padding":")" + QByteArray(i % 500, 'p') + R"("})";
    }
    doc += "\n]";
    // Checked before the cut. Over 4 MiB the short slices of 4096 bytes make more than a thousand,
    // so stations are split again and again.
    QVERIFY(doc.size() > 4 * 1024 * 1024);
    if (cutShort)
        doc.truncate(cutAt);
    QFETCH(qsizetype, slice);
    StationList list;
    // A slice of 0 takes the call without the argument, which tests the parser's own default
    // length.
    const DirectoryParseResult result =
        slice ? parseRadioBrowserStations(doc, list, slice) : parseRadioBrowserStations(doc, list);
    checkLongDocument(result, list, cutShort, Count);
}

// Turns UTF-8 into the given encoding with a byte order mark in front. The flag is needed for
// that: without it the encoder writes no mark, and the rows that use this would test something
// else.
QByteArray encoded(const QByteArray& utf8, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(QString::fromUtf8(utf8));
}

// Beside the columns of the JSON table there is `duplicates`, the number of entries left out
// because their stream was already listed. Radio Browser's fields that yp.xml lacks read as
// absent: no country, votes of -1, ok, no source id and no homepage.
void TestDirectoryParse::yp_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<QList<QByteArray>>("stations");
    QTest::addColumn<int>("duplicates");
    const QByteArray entry =
        "<entry><server_name>Jazz &amp; Blues</server_name><listen_url>http://10.0.0.2:8000/"
        "jazz</listen_url><server_type>audio/mpeg</server_type><bitrate>128</bitrate>"
        "<channels>2</channels><samplerate>44100</samplerate><genre>Jazz Blues</genre>"
        "<current_song>Miles - So What</current_song></entry>";
    const QByteArray jazz = "10.0.0.2:8000/jazz|Jazz & Blues|http://10.0.0.2:8000/jazz|128|MP3||"
                            "Jazz Blues|-1|ok|||Miles - So What";
    // The least an entry needs to be listed, its address. The rows about broken documents use it
    // as the good entry that must survive.
    const QByteArray other = "<entry><listen_url>http://h:8000/b</listen_url></entry>";
    const QByteArray otherRow = "h:8000/b||http://h:8000/b|0||||-1|ok|||";
    QTest::newRow("fields mapped")
        << "<?xml version=\"1.0\"?>\n<directory>" + entry + "</directory>" << true << false
        << QList<QByteArray>{jazz} << 0;
    // The second copy is counted as a duplicate and the first stays in place. In the third entry
    // the type application/ogg is shown as OGG, and the bitrate "x" reads as 0 without costing the
    // station.
    QTest::newRow("same stream twice shown once")
        << "<directory>" + entry + entry +
               "<entry><listen_url>http://10.0.0.2:8000/rock</listen_url>"
               "<server_type>application/ogg</server_type><bitrate>x</bitrate></entry>"
               "</directory>"
        << true << false
        << QList<QByteArray>{jazz, "10.0.0.2:8000/rock||http://10.0.0.2:8000/rock|0|OGG|||-1|ok|||"}
        << 1;
    // A character reference may stand for a control character too; it goes as in JSON.
    QTest::newRow("control characters are removed")
        << QByteArray("<directory><entry><server_name>&#1; A&#x7;B&#x1B;C&#x202E;D "
                      "</server_name><listen_url>http://h:8000/b</listen_url>"
                      "<server_type>audio/x&#1;</server_type><genre>Jazz&#x85;Blues</genre>"
                      "<current_song>Miles\x01 - So What</current_song></entry></directory>")
        << true << false
        << QList<QByteArray>{"h:8000/b|ABCD|http://h:8000/b|0|audio/x||JazzBlues|-1|ok|||"
                             "Miles - So What"}
        << 0;
    // The four marks go without leaving a blank, so "Ro" and "ck" join to "Rock", while the
    // ordinary blank before "FM" stays.
    QTest::newRow("invisible marks are removed")
        << QByteArray("<directory><entry><server_name>&#xFEFF;Ro&#x61C;ck&#x180E; FM&#xFFF9;"
                      "</server_name><listen_url>http://h:8000/b</listen_url></entry></directory>")
        << true << false << QList<QByteArray>{"h:8000/b|Rock FM|http://h:8000/b|0||||-1|ok|||"}
        << 0;
    QTest::newRow("cut short keeps the entries before")
        << "<directory>" + entry + "<entry><server_name>half" << true << true
        << QList<QByteArray>{jazz} << 0;
    QTest::newRow("cut short inside a stream address drops its entry")
        << "<directory>" + entry + "<entry><listen_url>http://10.0.0.2:8000/ja" << true << true
        << QList<QByteArray>{jazz} << 0;
    // Well-formed markup, but its root is not a directory, so it is not usable; it is not called
    // malformed either, just as JSON's error page is not.
    QTest::newRow("not a directory") << QByteArray("<html><body>404</body></html>") << false
                                     << false << QList<QByteArray>{} << 0;
    QTest::newRow("not XML") << QByteArray("{\"json\":1}") << false << false << QList<QByteArray>{}
                             << 0;
    QTest::newRow("empty") << QByteArray() << false << false << QList<QByteArray>{} << 0;
    // Comments next to tags, CDATA, entities and character references, as XML has them.
    QTest::newRow("comment before the directory")
        << "<!-- x --><directory>" + entry + "</directory>" << true << false
        << QList<QByteArray>{jazz} << 0;
    QTest::newRow("comment before an entry")
        << "<directory><!-- c -->" + entry + "<!-- d --></directory>" << true << false
        << QList<QByteArray>{jazz} << 0;
    // A text is put together from its pieces around the comment: "Jazz", then " &", then "
    // <Blues>" from the CDATA, in which "<" is an ordinary character. An address may stand in
    // CDATA as well.
    QTest::newRow("comment and CDATA inside a text")
        << QByteArray("<directory><entry><server_name>Jazz<!-- c --> &amp;<![CDATA[ <Blues>]]>"
                      "</server_name><listen_url><![CDATA[http://h:8000/b]]></listen_url>"
                      "</entry></directory>")
        << true << false
        << QList<QByteArray>{"h:8000/b|Jazz & <Blues>|http://h:8000/b|0||||-1|ok|||"} << 0;
    // The &amp; in the address is decoded before the key and the stream are made, so both hold a
    // plain "&". The decimal &#233; and the hexadecimal &#x431; each become two bytes of UTF-8.
    QTest::newRow("entities and references")
        << QByteArray("<directory><entry><server_name>&lt;&quot;Caf&#233;&quot;&gt; &#x431;&apos;s"
                      "</server_name><genre>R&amp;B</genre><listen_url>http://h:8000/b?a=1&amp;"
                      "b=2</listen_url></entry></directory>")
        << true << false
        << QList<QByteArray>{"h:8000/b?a=1&b=2|<\"Caf\xc3\xa9\"> "
                             "\xd0\xb1's|http://h:8000/b?a=1&b=2|0|||"
                             "R&B|-1|ok|||"}
        << 0;
    // The reference stays in the name as it was written. Expanding what a document defines for
    // itself would let a short one grow to any size.
    QTest::newRow("a document type's entities are not expanded")
        << QByteArray("<!DOCTYPE directory [<!ENTITY big \"BIGBIGBIG\">]><directory><entry>"
                      "<server_name>&big;</server_name><listen_url>http://h:8000/b</listen_url>"
                      "</entry></directory>")
        << true << false << QList<QByteArray>{"h:8000/b|&big;|http://h:8000/b|0||||-1|ok|||"} << 0;
    // Nothing behind the closing tag is read: the entry there is not listed, and the stray "<"
    // does not make the document malformed.
    QTest::newRow("text after the directory does not count")
        << "<directory>" + other +
               "</directory><entry><listen_url>http://h:8000/c</listen_url>"
               "</entry>junk<"
        << true << false << QList<QByteArray>{otherRow} << 0;
    // The entry's address was complete before the wrong end tag, but the entry was not, so it is
    // dropped. The good entry after the break is not read either, as with a broken station in
    // JSON.
    QTest::newRow("broken inside an entry")
        << "<directory>" + other + "<entry><listen_url>http://h:8000/c</listen_url></wrong>" +
               entry + "</directory>"
        << true << true << QList<QByteArray>{otherRow} << 0;
    QTest::newRow("broken between entries")
        << "<directory>" + other + "</wrong>" + entry + "</directory>" << true << true
        << QList<QByteArray>{otherRow} << 0;
    // The one entry is complete and listed; the missing end tag of the directory alone makes the
    // document malformed. That tells a download that broke off between two entries from a full
    // one.
    QTest::newRow("no end of the directory") << "<directory>" + other + "\n"
                                             << true << true << QList<QByteArray>{otherRow} << 0;
    // A search for the characters "</entry>" would end an entry in three wrong places here. In the
    // last entry the inner pair closes first, and the address after it still belongs to the outer
    // one.
    QTest::newRow("end tags in comments, CDATA and attributes")
        << "<directory>" + other +
               "<!-- </entry> --><entry a=\"</entry>\"><server_name><![CDATA[</entry>]]>"
               "</server_name><listen_url>http://h:8000/c</listen_url></entry>"
               "<entry><entry></entry><listen_url>http://h:8000/d</listen_url></entry>"
               "</directory>"
        << true << false
        << QList<QByteArray>{otherRow, "h:8000/c|</entry>|http://h:8000/c|0||||-1|ok|||",
                             "h:8000/d||http://h:8000/d|0||||-1|ok|||"}
        << 0;
    // Every encoding a declaration or byte order mark may give.
    const QByteArray named = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><directory><entry>"
                             "<server_name>Caf\xc3\xa9 \xd0\xb1</server_name><listen_url>"
                             "http://h:8000/e</listen_url></entry></directory>";
    // The expected station in UTF-8, the same for the three encodings below: the parser's output
    // does not depend on how the document was written.
    const QByteArray namedRow = "h:8000/e|Caf\xc3\xa9 \xd0\xb1|http://h:8000/e|0||||-1|ok|||";
    QTest::newRow("UTF-16, little end first") << encoded(named, QStringConverter::Utf16LE) << true
                                              << false << QList<QByteArray>{namedRow} << 0;
    QTest::newRow("UTF-16, big end first") << encoded(named, QStringConverter::Utf16BE) << true
                                           << false << QList<QByteArray>{namedRow} << 0;
    // The declaration still says UTF-16, so the byte order mark has to win over it. UTF-32's mark
    // FF FE 00 00 also begins like UTF-16's FF FE, and a reader that looked at two bytes would
    // take it for that.
    QTest::newRow("UTF-32") << encoded(named, QStringConverter::Utf32LE) << true << false
                            << QList<QByteArray>{namedRow} << 0;
    // There is no mark here, so the declaration alone tells that the byte E9 is an é. It comes out
    // as the two bytes C3 A9.
    QTest::newRow("Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><directory><entry>"
                      "<server_name>Caf\xe9</server_name><listen_url>http://h:8000/e"
                      "</listen_url></entry></directory>")
        << true << false << QList<QByteArray>{"h:8000/e|Caf\xc3\xa9|http://h:8000/e|0||||-1|ok|||"}
        << 0;
}

// Runs each row whole and in the shortest slices, as the JSON test does. The short pass also shows
// that an entry is known as a duplicate when its first copy came in an earlier slice, and that the
// encoding holds beyond the first one.
void TestDirectoryParse::yp() {
    QFETCH(QByteArray, document);
    QFETCH(bool, usable);
    QFETCH(bool, malformed);
    QFETCH(QList<QByteArray>, stations);
    QFETCH(int, duplicates);
    // Read whole, and an entry at a time (each slice as short as it can be).
    for (const qsizetype slice : {qsizetype(1) << 20, qsizetype(1)}) {
        StationList list;
        const DirectoryParseResult result = parseYpDirectory(document, list, slice);
        QCOMPARE(result.usable, usable);
        QCOMPARE(result.malformed, malformed);
        QCOMPARE(describeAll(list), stations);
        QCOMPARE(result.duplicates, duplicates);
        QCOMPARE(result.stationCount, int(stations.size()));
    }
}

// The first entry gives its listeners and the second does not. A known count shows as "7/0", the
// second number being 0 when the entry states none; an absent one shows as unknown and not as a
// count of nobody.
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
        // 200,000 nested arrays would take as many nested calls in a parser that called itself for
        // each level, so passing needs one that steps over them without recursion.
        doc = "[{\"name\":\"" + longName +
              "\",\"url\":\"http://h/x\",\"deep\":" + QByteArray(200000, '[') +
              QByteArray(200000, ']') + "}";
        // With the first station this offers six more than the cap allows. The addresses all
        // differ, so it is the cap that stops the list and not the removal of duplicates.
        for (int i = 0; i < MaxListStations + 5; ++i)
            doc += ",{\"url\":\"http://h/" + QByteArray::number(i) + "\"}";
        doc += "]";
    } else {
        // The address comes after the 100,000 nested elements, so the parser has to find its way
        // back to the entry's own level or the station would be lost.
        doc = "<directory><entry><server_name>" + longName + "</server_name>" +
              QByteArray("<d>").repeated(100000) + QByteArray("</d>").repeated(100000) +
              "<listen_url>http://h/x</listen_url></entry>";
        for (int i = 0; i < MaxListStations + 5; ++i)
            doc += "<entry><listen_url>http://h/" + QByteArray::number(i) + "</listen_url></entry>";
        doc += "</directory>";
    }
    StationList list;
    const DirectoryParseResult result =
        json ? parseRadioBrowserStations(doc, list) : parseYpDirectory(doc, list);
    // The list says that it was cut, so a full list can be told from one that merely reached the
    // cap. The stations kept are the first ones, which is why the long name is still at the front.
    QVERIFY(result.stationsCut);
    QCOMPARE(list.size(), std::size_t(MaxListStations));
    QCOMPARE(list[0].name(), QByteArray(MaxDirectoryNameLength, 'n'));
}

void TestDirectoryParse::boundsAfterDecoding_data() {
    QTest::addColumn<bool>("json");
    QTest::addColumn<QByteArray>("written"); // how one character of the name is written
    QTest::addColumn<QByteArray>("character");
    // The six bytes of the escape stand for two of UTF-8. A bound counted on the text as written
    // would cut the name at about a third of its proper length.
    QTest::newRow("radio browser, \\u escape")
        << true << QByteArray("\\u0431") << QByteArray("\xd0\xb1");
    QTest::newRow("yp.xml, character reference")
        << false << QByteArray("&#x431;") << QByteArray("\xd0\xb1");
    QTest::newRow("yp.xml, decimal reference")
        << false << QByteArray("&#8364;") << QByteArray("\xe2\x82\xac");
    // Five bytes as written and one decoded, so here the cut falls exactly on the bound with
    // nothing left over.
    QTest::newRow("yp.xml, entity") << false << QByteArray("&amp;") << QByteArray("&");
}

void TestDirectoryParse::boundsAfterDecoding() {
    // A name's bound counts its decoded bytes, and a cut falls between two characters.
    QFETCH(bool, json);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, character);
    // The single byte in front shifts the characters after it, so that a cut at the bound can fall
    // in the middle of one. As many characters follow as the bound has bytes, which makes the
    // decoded name too long at any character size.
    QByteArray name = "a";
    for (int i = 0; i < MaxDirectoryNameLength; ++i)
        name += written;
    const QByteArray doc =
        json ? "[{\"name\":\"" + name + "\",\"url\":\"http://h/x\"}]"
             : "<directory><entry><server_name>" + name +
                   "</server_name><listen_url>http://h/x</listen_url></entry></directory>";
    StationList list;
    json ? parseRadioBrowserStations(doc, list) : parseYpDirectory(doc, list);
    QCOMPARE(list.size(), std::size_t(1));
    // The bytes left after the "a", divided by a character's size and rounded down. Were the bound
    // 10, two-byte characters would give (10 - 1) / 2 = 4 and a name of 9 bytes: the half
    // character that still had room is left out.
    const qsizetype whole = (MaxDirectoryNameLength - 1) / character.size();
    QCOMPARE(list[0].name(), "a" + character.repeated(whole));
}

void TestDirectoryParse::ypLongDirectory_data() {
    addLongDocumentRows("entry");
}

void TestDirectoryParse::ypLongDirectory() {
    // A directory of several megabytes whose entries hold end tags of entries in comments,
    // CDATA and attributes, and entries inside entries: each entry is read once and in order.
    QFETCH(bool, cutShort);
    // As in the JSON test, the padding brings the document over 4 MiB, and the station 100 before
    // the end is s11900.
    constexpr int Count = 12000;
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!-- </entry> -->\n<directory>\n";
    qsizetype cutAt = 0;
    for (int i = 0; i < Count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // For s11900 the 60 bytes end right behind the "<!--" of its comment, so the document
        // stops inside an open entry and at the start of an unfinished comment.
        if (cutShort && i == Count - 100)
            cutAt = doc.size() + 60;
        // Two end tags are written "</entry >", with the blank XML allows there, so looking for
        // the exact characters misses the real ends and finds the false ones. The inner entry's
        // address must neither become a station nor replace the outer one's.
        doc += "<entry note=\"</entry>\"><server_name>s" + n +
               "</server_name><!-- </entry> --><genre><![CDATA[</entry><entry>]]></genre>"
               "<entry><listen_url>http://inner/" +
               n +
               "</listen_url></entry >"
               "<listen_url>http://h/" +
               n + "</listen_url><padding>" + QByteArray(i % 500, 'p') + "</padding></entry >\n";
    }
    doc += "</directory>\n";
    QVERIFY(doc.size() > 4 * 1024 * 1024);
    if (cutShort)
        doc.truncate(cutAt);
    QFETCH(qsizetype, slice);
    StationList list;
    const DirectoryParseResult result =
        slice ? parseYpDirectory(doc, list, slice) : parseYpDirectory(doc, list);
    checkLongDocument(result, list, cutShort, Count);
}

// The numbers are those of the genre buttons. A text may match several of them, and one that
// matches none is not an error.
void TestDirectoryParse::genres_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("tags");
    QTest::newRow("alternative is rock") << QByteArray("Alternative") << QList<int>{7};
    QTest::newRow("hip hop is rap") << QByteArray("Hip-Hop / RnB") << QList<int>{9};
    QTest::newRow("electronic is techno") << QByteArray("electronic,ambient") << QList<int>{4};
    // Two buttons match: 13 is the one for the eighties, which is found although the text writes
    // it with an apostrophe, and 10 comes from "Pop".
    QTest::newRow("80's") << QByteArray("80's Pop") << QList<int>{10, 13};
    // "Rock" is found before its apostrophe. "R&B" and "Drum & Bass" count although the "&" splits
    // them into separate words, so a genre may be made of more than one word.
    QTest::newRow("punctuation splits words")
        << QByteArray("Rock'n'Roll / R&B / Drum & Bass") << QList<int>{4, 7, 9};
    // Each word begins with a genre's name but goes on, so a search for the bare characters would
    // wrongly find three genres.
    QTest::newRow("whole words only") << QByteArray("Poplar Jazzy Rocky") << QList<int>{};
    QTest::newRow("several") << QByteArray("Jazz Classical Talk") << QList<int>{2, 11, 12};
    QTest::newRow("nothing") << QByteArray("Various") << QList<int>{};
}

void TestDirectoryParse::genres() {
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, tags);
    // The expected mask is built by setting a bit for each button, so the order of the numbers in
    // a row makes no difference and an empty list gives 0.
    GenreMask expected = 0;
    for (const int tag : tags)
        expected |= genreBit(tag);
    QCOMPARE(genresOfText(text), expected);
}

void TestDirectoryParse::radioBrowserAddresses() {
    // The way back from a button to the tags asked of Radio Browser: one tag, two of them for
    // rock, or none for button 1.
    QCOMPARE(radioBrowserTags(13), QStringList{QStringLiteral("80s")});
    QCOMPARE(radioBrowserTags(7),
             (QStringList{QStringLiteral("rock"), QStringLiteral("alternative")}));
    QVERIFY(radioBrowserTags(1).isEmpty());
    // A bare host gets https and loses its closing slash, so a path can be added to it. An address
    // that already names its scheme, as in the next check, keeps it, plain http and port included.
    QCOMPARE(radioBrowserBase("de1.api.radio-browser.info/"),
             QStringLiteral("https://de1.api.radio-browser.info"));
    QCOMPARE(radioBrowserBase("http://127.0.0.1:8000"), QStringLiteral("http://127.0.0.1:8000"));
    // The blank becomes %20, and the answer is limited to 1000 stations, those with the most
    // clicks first.
    QCOMPARE(radioBrowserSearchAddress(QStringLiteral("http://h"), QStringLiteral("hip hop")),
             QStringLiteral("http://h/json/stations/search?tag=hip%20hop&hidebroken=true&"
                            "order=clickcount&reverse=true&limit=1000"));
    // Without a tag the parameter is left out altogether; an empty "tag=" is not sent.
    QCOMPARE(radioBrowserSearchAddress(QStringLiteral("http://h"), QString()),
             QStringLiteral("http://h/json/stations/search?hidebroken=true&order=clickcount&"
                            "reverse=true&limit=1000"));
    // The slash in the id is encoded too, as %2F. Left as it is, it would split the id into two
    // parts of the path and ask for something else.
    QCOMPARE(radioBrowserClickAddress(QStringLiteral("http://h"), "a/b c"),
             QStringLiteral("http://h/json/url/a%2Fb%20c"));
    // Just the start is compared, so the version behind the slash can change without touching the
    // test.
    QVERIFY(directoryUserAgent().startsWith("Tunemark/"));
}

// Radio Browser's answer to a vote: ok as a flag, a number or a text; the message one short
// line; anything else, or too long an answer, is no vote counted.
void TestDirectoryParse::voteAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("counted") << QByteArray(
                                    R"({"ok":true,"message":"voted for station successfully"})")
                             << true << QStringLiteral("voted for station successfully");
    QTest::newRow("refused")
        << QByteArray(R"({"message":"you are voting for the same station too often","ok":false})")
        << false << QStringLiteral("you are voting for the same station too often");
    // The "ok" within the nested array must not replace the outer one, and the blanks around the
    // object are allowed.
    QTest::newRow("ok as text and number")
        << QByteArray(R"( {"ok":"true","other":[1,{"ok":0}]} )") << true << QString();
    QTest::newRow("ok as zero") << QByteArray(R"({"ok":0})") << false << QString();
    // Both characters are removed and nothing is put in their place, so the three letters join.
    QTest::newRow("message on one line")
        << QByteArray("{\"ok\":1,\"message\":\"a\\nb\\u202ec\"}") << true << QStringLiteral("abc");
    QTest::newRow("not an object") << QByteArray(R"([{"ok":true}])") << false << QString();
    // Anything after the object makes the whole answer void, even though the first object alone
    // would have counted.
    QTest::newRow("text after it")
        << QByteArray(R"({"ok":true} {"ok":false})") << false << QString();
    // The "ok" was read as true before the text ended, yet the vote does not count and no message
    // is given: the answer is believed once it is complete.
    QTest::newRow("cut short") << QByteArray(R"({"ok":true,"message":"vot)") << false << QString();
    QTest::newRow("error page") << QByteArray("<html>502</html>") << false << QString();
    // Well-formed and with a true "ok", so its length of more than 5000 bytes is the one reason to
    // refuse it.
    QTest::newRow("too long") << QByteArray(R"({"ok":true,"message":")" + QByteArray(5000, 'x') +
                                            R"("})")
                              << false << QString();
}

void TestDirectoryParse::voteAnswer() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    const VoteAnswer parsed = parseVoteAnswer(answer);
    QCOMPARE(parsed.ok, ok);
    QCOMPARE(parsed.message, message);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDirectoryParse)
#include "tst_directoryparse.moc"
