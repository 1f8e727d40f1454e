// The server's parsers of network input as plain functions: request heads, datagrams and the
// forms stream servers send to the directory.
#include "motdrequest.h"
#include "requesthead.h"
#include "yprequest.h"

#include <QTest>
#include <QUrl>

using namespace tunemark::server;

class TestServerParsers : public QObject {
    Q_OBJECT
private slots:
    void requestHead_data();
    void requestHead();
    void titlesAskedFor_data();
    void titlesAskedFor();
    void datagramKind_data();
    void datagramKind();
    void postNeedsALength_data();
    void postNeedsALength();
    void ypForm_data();
    void ypForm();
    void ypAddFields();
    void ypLongTextsAreCut();
    void ypStreamAddress_data();
    void ypStreamAddress();
    void ypTextsStayOnOneLine_data();
    void ypTextsStayOnOneLine();
    void streamHostPort_data();
    void streamHostPort();
};

// Status 0 means the head is accepted; any other value is the HTTP status to refuse it with. The
// heads come without their closing blank line. A refused head gives an empty path and http10
// false, except that 405 keeps the path.
void TestServerParsers::requestHead_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("http10");
    QTest::newRow("plain") << QByteArray("GET /info-Rock HTTP/1.1\r\nHost: a") << 0
                           << QByteArray("/info-Rock") << false;
    // Everything from the question mark on is cut, so /how/?x=1#y is looked up as /how/.
    QTest::newRow("query and fragment cut")
        << QByteArray("HEAD /how/?x=1#y HTTP/1.0") << 0 << QByteArray("/how/") << true;
    // An absolute target loses its scheme, host and port. What is left here is nothing, which has
    // to become / and not an empty path.
    QTest::newRow("absolute form, no path")
        << QByteArray("GET http://127.0.0.1:8000 HTTP/1.1") << 0 << QByteArray("/") << false;
    QTest::newRow("bare LF lines")
        << QByteArray("GET / HTTP/1.1\nA: 1\nB:2") << 0 << QByteArray("/") << false;
    QTest::newRow("empty header value")
        << QByteArray("GET / HTTP/1.1\r\nX-Empty:") << 0 << QByteArray("/") << false;
    QTest::newRow("no colon") << QByteArray("GET / HTTP/1.1\r\nHost a") << 400 << QByteArray()
                              << false;
    QTest::newRow("empty name") << QByteArray("GET / HTTP/1.1\r\n: a") << 400 << QByteArray()
                                << false;
    // A line that starts with a blank or a tab would continue the header before it. Such folding
    // is refused, not joined.
    QTest::newRow("folded") << QByteArray("GET / HTTP/1.1\r\nA: 1\r\n\tmore") << 400 << QByteArray()
                            << false;
    // A CR counts as part of a line end just before LF. Alone inside a value it is refused, so
    // that no other reader of the same bytes can see a line break there.
    QTest::newRow("CR inside a header")
        << QByteArray("GET / HTTP/1.1\r\nA: 1\r2") << 400 << QByteArray() << false;
    // The 17 bytes are counted out because of the NUL: nine up to the second blank and eight for
    // HTTP/1.1. Without the count the head would end after /a and the row would test something
    // else.
    QTest::newRow("NUL in the target")
        << QByteArray("GET /a\0b HTTP/1.1", 17) << 400 << QByteArray() << false;
    QTest::newRow("tab in the target")
        << QByteArray("GET /info-\tRock HTTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("tab for the blank")
        << QByteArray("GET\t/ HTTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("tab in a header value is a blank")
        << QByteArray("GET / HTTP/1.1\r\nUser-Agent: a\tb") << 0 << QByteArray("/") << false;
    // Exactly one blank separates the parts, and there are exactly three parts; the request line
    // is not split on runs of blanks.
    QTest::newRow("two blanks") << QByteArray("GET  / HTTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("extra word") << QByteArray("GET / HTTP/1.1 x") << 400 << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << 400 << QByteArray() << false;
    QTest::newRow("not HTTP") << QByteArray("GET / FTP/1.1") << 400 << QByteArray() << false;
    // A well-formed HTTP version that is not supported gives 505, whereas something that is not
    // HTTP at all, as in the row before, gives 400.
    QTest::newRow("HTTP/1.2") << QByteArray("GET / HTTP/1.2") << 505 << QByteArray() << false;
    QTest::newRow("relative target")
        << QByteArray("GET info HTTP/1.1") << 400 << QByteArray() << false;
    // The request is sound apart from its method, so parsing gets as far as the path, and the path
    // is kept with the 405.
    QTest::newRow("other method") << QByteArray("DELETE / HTTP/1.1") << 405 << QByteArray("/")
                                  << false;
}

void TestServerParsers::requestHead() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(QByteArray, path);
    QFETCH(bool, http10);
    const RequestHead r = parseRequestHead(head);
    QCOMPARE(r.status, status);
    QCOMPARE(r.path, path);
    QCOMPARE(r.http10, http10);
}

// Titles are sent for a value of exactly 1 once the blanks around it are gone: " 1 " asks, 10 does
// not. The name matches in any case but as a whole, and a later header overrides an earlier one.
void TestServerParsers::titlesAskedFor_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("asked");
    QTest::newRow("as players ask") << QByteArray("GET / HTTP/1.1\r\nIcy-MetaData: 1") << true;
    QTest::newRow("name in any case, blanks around")
        << QByteArray("GET / HTTP/1.0\r\nHost: a\r\nicy-metadata:  1 ") << true;
    QTest::newRow("declined") << QByteArray("GET / HTTP/1.1\r\nIcy-MetaData: 0") << false;
    QTest::newRow("not a number one") << QByteArray("GET / HTTP/1.1\r\nIcy-MetaData: 10") << false;
    QTest::newRow("absent") << QByteArray("GET / HTTP/1.1\r\nHost: a") << false;
    QTest::newRow("a longer name") << QByteArray("GET / HTTP/1.1\r\nIcy-MetaData-X: 1") << false;
    QTest::newRow("the last one counts")
        << QByteArray("GET / HTTP/1.1\r\nIcy-MetaData: 1\r\nIcy-MetaData: 0") << false;
}

void TestServerParsers::titlesAskedFor() {
    QFETCH(QByteArray, head);
    QFETCH(bool, asked);
    const RequestHead r = parseRequestHead(head);
    // Asking for titles or not must have no effect on whether the head is accepted, so this is
    // checked for every row.
    QCOMPARE(r.status, 0);
    QCOMPARE(r.icyMetadata, asked);
}

// A request needs the word MOTD in capitals, a version of digits, at least eleven fields and a
// closing bar. Each rejected row from the bare word on breaks one of these rules or the limits on
// length and line ends.
void TestServerParsers::datagramKind_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<DatagramKind>("kind");
    const QByteArray request = "MOTD|100105|tunemark|me@example.org|Ab12-Cd34-Ef56-Gh78|N|1|1|"
                               "Pat|33|12345|";
    QTest::newRow("the program's request") << request << DatagramKind::MotdRequest;
    // Empty fields still count: the bars make eleven fields here, though five of them hold
    // nothing.
    QTest::newRow("personal data empty")
        << QByteArray("MOTD|100105|tunemark|||N|1|0||||") << DatagramKind::MotdRequest;
    // The extra bar makes twelve fields. More than eleven must pass, because a user's own text may
    // contain a bar and the request is still a real one.
    QTest::newRow("a bar typed into the name")
        << QByteArray("MOTD|100105|tunemark|a@b|c|N|1|1|P|t|33|1|") << DatagramKind::MotdRequest;
    QTest::newRow("bare MOTD|") << QByteArray("MOTD|") << DatagramKind::Rejected;
    QTest::newRow("version only") << QByteArray("MOTD|100105|") << DatagramKind::Rejected;
    // One bar fewer than the accepted row with empty personal data, so this pair marks the exact
    // limit.
    QTest::newRow("ten fields") << QByteArray("MOTD|100105|tunemark|||N|1|0|||")
                                << DatagramKind::Rejected;
    QTest::newRow("no closing bar")
        << QByteArray("MOTD|100105|tunemark|||N|1|0||||x") << DatagramKind::Rejected;
    QTest::newRow("version not a number")
        << QByteArray("MOTD|1.0|tunemark|||N|1|0||||") << DatagramKind::Rejected;
    QTest::newRow("line end inside")
        << QByteArray("MOTD|100105|tunemark|||N|1|0|||\n|") << DatagramKind::Rejected;
    // The closing bar is put back after the padding, so the length is the one thing wrong with
    // this datagram.
    QTest::newRow("too long") << request + QByteArray(MaxRequestBytes, 'x') + '|'
                              << DatagramKind::Rejected;
    QTest::newRow("usage report") << QByteArray("TIME|100105|tunemark|code|17|12|")
                                  << DatagramKind::UsageReport;
    QTest::newRow("lower case") << QByteArray("motd|100105|tunemark|||N|1|0||||")
                                << DatagramKind::Rejected;
    QTest::newRow("empty") << QByteArray() << DatagramKind::Rejected;
}

void TestServerParsers::datagramKind() {
    QFETCH(QByteArray, datagram);
    QFETCH(DatagramKind, kind);
    QCOMPARE(classifyDatagram(datagram), kind);
}

// A length of -1 stands for none given or none usable. A POST without a length gets 411, one whose
// length is contradictory or not a plain number gets 400.
void TestServerParsers::postNeedsALength_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length");
    QTest::newRow("with a length") << QByteArray("POST /cgi-bin/yp-cgi HTTP/1.1\r\n"
                                                 "Content-Length: 42")
                                   << 0 << qint64(42);
    QTest::newRow("no length") << QByteArray("POST /cgi-bin/yp-cgi HTTP/1.1") << 411 << qint64(-1);
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked") << 411
                             << qint64(-1);
    // Two ways of marking the end of the body contradict each other, so the request is refused
    // even though 3 is a good length and is still reported.
    QTest::newRow("chunked and a length")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked") << 400
        << qint64(3);
    // On a conflict the first value stays in the result. The next row shows that a repeated header
    // is accepted as long as both values agree, whatever the case of the name.
    QTest::newRow("two lengths") << QByteArray(
                                        "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4")
                                 << 400 << qint64(3);
    QTest::newRow("the same length twice")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3") << 0
        << qint64(3);
    // Digits alone are allowed. Qt's own number conversion would take +3 as 3, so the sign has to
    // be caught separately.
    QTest::newRow("signed length")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: +3") << 400 << qint64(-1);
    // Twenty nines do not fit a qint64, which ends at about 9.2 times 10 to the 18th. The value
    // must be refused, not wrapped or cut.
    QTest::newRow("huge length") << QByteArray(
                                        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999")
                                 << 400 << qint64(-1);
}

void TestServerParsers::postNeedsALength() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(qint64, length);
    const RequestHead r = parseRequestHead(head);
    QCOMPARE(r.status, status);
    QCOMPARE(r.contentLength, length);
}

// An empty problem means the form is accepted. The action is reported even when there is a
// problem, so a caller can tell which kind of request failed.
void TestServerParsers::ypForm_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("problem");
    // Complete except for the stream address, so the rows that build on it differ in that one
    // field and a problem can be traced to it.
    const QByteArray add = "action=add&sn=Smooth&genre=Jazz&listenurl=";
    QTest::newRow("add") << add + "http%3A%2F%2F127.0.7.1%3A8000%2Fjazz.mp3" << int(YpAction::Add)
                         << QString();
    QTest::newRow("add over https")
        << add + "https://radio.example.org/live" << int(YpAction::Add) << QString();
    QTest::newRow("add, no stream address")
        << QByteArray("action=add&sn=Smooth") << int(YpAction::Add) << "Missing listenurl";
    QTest::newRow("add, ftp stream") << add + "ftp://127.0.7.1/x" << int(YpAction::Add)
                                     << "listenurl must be an http or https address";
    // Listed addresses end up with other people's players and pages, so anything but http and
    // https is refused by scheme, as is an address without a host or with a user name in it.
    QTest::newRow("add, javascript stream") << add + "javascript:alert(1)" << int(YpAction::Add)
                                            << "listenurl must be an http or https address";
    QTest::newRow("add, no host") << add + "http:///x" << int(YpAction::Add)
                                  << "listenurl must be an http or https address";
    QTest::newRow("add, user in the address")
        << add + "http://me:pw@127.0.7.1/x" << int(YpAction::Add)
        << "listenurl must be an http or https address";
    // The address is 609 characters long. It is refused, not shortened, since a shortened address
    // would point somewhere else.
    QTest::newRow("add, stream address too long")
        << add + "http://a/" + QByteArray(600, 'x') << int(YpAction::Add) << "listenurl too long";
    QTest::newRow("add, no name") << QByteArray("action=add&listenurl=http://a/x")
                                  << int(YpAction::Add) << "Missing server name";
    QTest::newRow("touch") << QByteArray("action=touch&sid=0123abcd&listeners=3")
                           << int(YpAction::Touch) << QString();
    QTest::newRow("touch without a session id")
        << QByteArray("action=touch&listeners=3") << int(YpAction::Touch) << "Missing SID";
    // An id of 65 characters is answered as one that is not recognised, without a separate message
    // about its length.
    QTest::newRow("session id too long") << "action=remove&sid=" + QByteArray(65, 'a')
                                         << int(YpAction::Remove) << "SID not recognised";
    QTest::newRow("remove") << QByteArray("action=remove&sid=0123abcd") << int(YpAction::Remove)
                            << QString();
    QTest::newRow("unknown action")
        << QByteArray("action=delist&sid=1") << int(YpAction::Unknown) << "Unknown action";
    QTest::newRow("no action") << QByteArray("sid=1") << int(YpAction::Unknown) << "No action";
    QTest::newRow("empty") << QByteArray() << int(YpAction::Unknown) << "No action";
    // The first action, remove, wins over the later add. This is the opposite of the Icy-MetaData
    // header, where the last one counts.
    QTest::newRow("the first of a repeated name counts")
        << QByteArray("action=remove&action=add&sid=1") << int(YpAction::Remove) << QString();
    // The text %zz%4 holds no valid escape and is kept as it is, so the id is not empty and the
    // form passes.
    QTest::newRow("broken escapes stay as they are")
        << QByteArray("action=touch&sid=%zz%4") << int(YpAction::Touch) << QString();
    // The padding fills the limit exactly, so the action starts just past it and the form is
    // treated as having none.
    QTest::newRow("the action past the form's limit is not read")
        << QByteArray(MaxYpFormBytes, 'x') + "&action=add" << int(YpAction::Unknown) << "No action";
}

void TestServerParsers::ypForm() {
    QFETCH(QByteArray, form);
    QFETCH(int, action);
    QFETCH(QString, problem);
    const YpRequest r = parseYpRequest(form);
    QCOMPARE(int(r.action), action);
    QCOMPARE(r.problem, problem);
}

void TestServerParsers::ypAddFields() {
    // The name hides a CR LF and what looks like a header line behind escapes. After decoding,
    // each of the two bytes becomes a blank, hence the double blank in the expected name. The form
    // also carries cpswd and zz, and is accepted all the same.
    const YpRequest r = parseYpRequest(
        "action=add&sn=Caf%C3%A9+Jazz%0D%0AX-Evil%3A+1&genre=Smooth+Jazz&desc=Late+night"
        "&url=http%3A%2F%2Fexample.org%2F&listenurl=http%3A%2F%2F127.0.7.1%3A8000%2Fjazz.mp3"
        "&type=audio%2Fmpeg&stype=MP3&b=128&channels=2&samplerate=44100&cpswd=secret&zz=1");
    QCOMPARE(r.problem, QString());
    QCOMPARE(r.name, QStringLiteral("Café Jazz  X-Evil: 1")); // line ends are blanks
    QCOMPARE(r.genre, QStringLiteral("Smooth Jazz"));
    QCOMPARE(r.description, QStringLiteral("Late night"));
    QCOMPARE(r.url, QStringLiteral("http://example.org/"));
    QCOMPARE(r.listenUrl, QStringLiteral("http://127.0.7.1:8000/jazz.mp3"));
    QCOMPARE(r.contentType, QStringLiteral("audio/mpeg"));
    QCOMPARE(r.codec, QStringLiteral("MP3"));
    QCOMPARE(r.bitrate, 128);
    QCOMPARE(r.channels, 2);
    QCOMPARE(r.samplerate, 44100);

    const YpRequest touch =
        parseYpRequest("action=touch&sid=abc&st=Miles+-+So+What&listeners=7&max_listeners=x");
    QCOMPARE(touch.sid, QByteArray("abc"));
    QCOMPARE(touch.song, QStringLiteral("Miles - So What"));
    QCOMPARE(touch.listeners, 7);
    QCOMPARE(touch.maxListeners, 0); // not a number
    // The number has to be the whole value: "Quality 3" gives 0 and not 3, and the add itself goes
    // on.
    QCOMPARE(parseYpRequest("action=add&sn=a&listenurl=http://a/&b=Quality+3").bitrate, 0);
    // 99999999999 is too large for a 32-bit int; the result is held at 10000000 instead of
    // overflowing or falling back to 0.
    QCOMPARE(parseYpRequest("action=add&sn=a&listenurl=http://a/&b=99999999999").bitrate, 10000000);
}

void TestServerParsers::ypLongTextsAreCut() {
    const QByteArray longName(300, 'n');
    // Three-byte characters, so a cut by bytes would split one.
    QByteArray longSong;
    // Each %E2%82%AC is one euro sign, U+20AC, which takes nine characters in the form, three
    // bytes decoded and one QChar in the result.
    for (int i = 0; i < 600; ++i)
        longSong += "%E2%82%AC";
    const YpRequest add = parseYpRequest("action=add&listenurl=http://a/&sn=" + longName +
                                         "&desc=" + QByteArray(2000, 'd'));
    // Texts for display are shortened and the form is still accepted, unlike an overlong stream
    // address or session id, which is a problem.
    QCOMPARE(add.problem, QString());
    QCOMPARE(add.name.size(), MaxYpNameChars);
    QCOMPARE(add.description.size(), MaxYpDescriptionChars);
    const YpRequest touch = parseYpRequest("action=touch&sid=1&st=" + longSong);
    // Exactly the allowed number of whole euro signs: the cut must come after decoding, or a
    // broken character would stand at the end.
    QCOMPARE(touch.song, QString(MaxYpSongChars, QChar(0x20ac)));
}

void TestServerParsers::ypStreamAddress_data() {
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("kept"); // empty: refused
    QTest::addColumn<QString>("problem");
    const QString refused;
    QTest::newRow("scheme and host in lower case")
        << "HTTP://Radio.Example.ORG:8000/Live"
        << "http://radio.example.org:8000/Live" << refused;
    QTest::newRow("http's own port") << "http://radio.example.org:80/live"
                                     << "http://radio.example.org/live" << refused;
    QTest::newRow("https's own port") << "HTTPS://radio.example.org:443/live"
                                      << "https://radio.example.org/live" << refused;
    QTest::newRow("port 80 over https is not its own")
        << "https://radio.example.org:80/live"
        << "https://radio.example.org:80/live" << refused;
    QTest::newRow("no path") << "http://192.0.2.1:8000"
                             << "http://192.0.2.1:8000/" << refused;
    QTest::newRow("a query and no path") << "http://192.0.2.1?mount=Jazz"
                                         << "http://192.0.2.1/?mount=Jazz" << refused;
    QTest::newRow("path, escapes and query as written")
        << "http://Host/Jazz%2fMix/A%20b.mp3?Mount=X&y=%41#Top"
        << "http://host/Jazz%2fMix/A%20b.mp3?Mount=X&y=%41#Top" << refused;
    QTest::newRow("IPv6 host in its short form") << "http://[2001:DB8:0:0::9]:80/a"
                                                 << "http://[2001:db8::9]/a" << refused;
    QTest::newRow("port 0") << "http://192.0.2.1:0/a" << QString()
                            << "listenurl names port 0, where no stream can be";
    QTest::newRow("port 0, written long") << "http://192.0.2.1:000/a" << QString()
                                          << "listenurl names port 0, where no stream can be";
    QTest::newRow("port past 65535")
        << "http://192.0.2.1:65536/a" << QString() << "listenurl must be an http or https address";
    QTest::newRow("an address the added \"/\" takes past the bound")
        << "http://h" + QString(MaxYpUrlChars - 8, QLatin1Char('?')) << QString()
        << "listenurl too long";
}

void TestServerParsers::ypStreamAddress() {
    QFETCH(QString, sent);
    QFETCH(QString, kept);
    QFETCH(QString, problem);
    const YpRequest r =
        parseYpRequest("action=add&sn=a&listenurl=" + QUrl::toPercentEncoding(sent));
    QCOMPARE(r.problem, problem);
    if (problem.isEmpty())
        QCOMPARE(r.listenUrl, kept);
}

void TestServerParsers::ypTextsStayOnOneLine_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("kept");
    QTest::newRow("line separator in the name")
        << QByteArray("sn") << QStringLiteral("Jazz\u2028Radio") << QStringLiteral("JazzRadio");
    QTest::newRow("paragraph separator in the description")
        << QByteArray("desc") << QStringLiteral("Late\u2029night") << QStringLiteral("Latenight");
    QTest::newRow("right-to-left override in the genre")
        << QByteArray("genre") << QStringLiteral("Rock \u202ekcoR") << QStringLiteral("Rock kcoR");
    QTest::newRow("isolates and marks in the title")
        << QByteArray("st") << QStringLiteral("\u2067Miles\u2069 \u200f-\u200e So What")
        << QStringLiteral("Miles - So What");
    QTest::newRow("zero-width space in the name")
        << QByteArray("sn") << QStringLiteral("Ra\u200bdio 1") << QStringLiteral("Radio 1");
    QTest::newRow("byte order mark and word joiner, then trimmed")
        << QByteArray("sn") << QStringLiteral("\ufeff Radio\u2060 ") << QStringLiteral("Radio");
    QTest::newRow("soft hyphen in the genre")
        << QByteArray("genre") << QStringLiteral("Hip\u00adHop") << QStringLiteral("HipHop");
    QTest::newRow("joiners that spell a word or an emoji stay")
        << QByteArray("sn") << QStringLiteral("\U0001f469\u200d\U0001f3a4 \u0645\u06cc\u200c")
        << QStringLiteral("\U0001f469\u200d\U0001f3a4 \u0645\u06cc\u200c");
}

void TestServerParsers::ypTextsStayOnOneLine() {
    QFETCH(QByteArray, field);
    QFETCH(QString, sent);
    QFETCH(QString, kept);
    const QByteArray value = QUrl::toPercentEncoding(sent);
    // A name to go with the other fields; the form's first "sn" is the one read.
    const YpRequest r = parseYpRequest(field == "st" ? "action=touch&sid=1&st=" + value
                                                     : "action=add&listenurl=http://a/&" + field +
                                                           "=" + value + "&sn=Name");
    QCOMPARE(r.problem, QString());
    const QString got = field == "sn"      ? r.name
                        : field == "genre" ? r.genre
                        : field == "desc"  ? r.description
                                           : r.song;
    QCOMPARE(got, kept);
}

// The key is host and port, with the scheme's own port filled in when the address names none: 80
// for http, 443 for https. IPv6 brackets stay, as the colons would otherwise run into the port. An
// address that is no stream address gives an empty key.
void TestServerParsers::streamHostPort_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("port given") << "http://127.0.7.1:8000/jazz.mp3" << QByteArray("127.0.7.1:8000");
    QTest::newRow("http default") << "http://radio.example.org/live"
                                  << QByteArray("radio.example.org:80");
    QTest::newRow("https default")
        << "https://radio.example.org/live" << QByteArray("radio.example.org:443");
    QTest::newRow("IPv6") << "http://[::1]:8001/a" << QByteArray("[::1]:8001");
    QTest::newRow("not a stream address") << "ftp://a/b" << QByteArray();
}

void TestServerParsers::streamHostPort() {
    QFETCH(QString, url);
    QFETCH(QByteArray, key);
    // The full name is needed, as the slot of the same name hides the function under test inside
    // this class.
    QCOMPARE(tunemark::server::streamHostPort(url), key);
}

QTEST_GUILESS_MAIN(TestServerParsers)
#include "tst_serverparsers.moc"
