#include "httpclient.h"
#include "model/favouritesfile.h"
#include "query/catalogue.h"
#include "query/listformat.h"
#include "support/companionserver.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTcpSocket>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {
// The port is fixed at 8000, so the address is what keeps this server apart from others on the
// machine. A test program that may run at the same time needs addresses different from these two.
const QString first = QStringLiteral("127.0.3.1");
const QString second = QStringLiteral("127.0.3.2");
const QByteArray bannerPath = "/cgi-bin/accipiter/adserver.exe/SITE=CVLITE/AREA=TUNEMARKLITE/";
const QByteArray clickPath = "/cgi-bin/accipiter/adclick.exe/SITE=CVLITE/AREA=TUNEMARKLITE/";

QString url(const QString& host, QByteArrayView path) {
    return QStringLiteral("http://%1:8000%2").arg(host, QString::fromLatin1(path));
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that needs
// the contents has to check for them itself.
QByteArray dataFile(const QString& name) {
    QFile f(CompanionServer::dataDirectory() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// One server for the whole program on the default ports, as the program's defaults reach it,
// but on two addresses of this test's own.
class TestServerHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void genreListMatchesCatalogue_data();
    void genreListMatchesCatalogue();
    void everyListenAddressServes();
    void unknownGenreIsNotFound();
    void genrePlaylists_data();
    void genrePlaylists();
    void tickerDocumentIsServedAsStored();
    void bannersRotate();
    void clickPageAndWebPages_data();
    void clickPageAndWebPages();
    void headSendsNoBody();
    void malformedRequestsAreAnswered_data();
    void malformedRequestsAreAnswered();
    void hugeRequestLineIsRefused();
    void silentAndHalfRequestsDoNotStopService();
    void logsOneLinePerRequest();

private:
    std::unique_ptr<CompanionServer> server_;
    std::vector<CatalogueStation> catalogue_;
};

void TestServerHttp::initTestCase() {
    // The log path is given explicitly so that this server's datagram log lands in the temporary
    // directory.
    server_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", first, "--listen", second, "--motd-log",
                    QDir::temp().filePath(QStringLiteral("tst_serverhttp-motd.log"))});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    // The order matters in this comparison: for each --listen address in turn, first its HTTP
    // port, then its UDP port.
    QCOMPARE(server_->listening(), QStringList({"http 127.0.3.1:8000", "udp 127.0.3.1:25636",
                                                "http 127.0.3.2:8000", "udp 127.0.3.2:25636"}));
    const CatalogueParse parse = parseCatalogue(dataFile(QStringLiteral("catalogue.txt")));
    QVERIFY(parse.errors.isEmpty());
    catalogue_ = parse.stations;
}

void TestServerHttp::genreListMatchesCatalogue_data() {
    QTest::addColumn<QByteArray>("word");
    // One row for each genre in the library's own table, so a genre added there is tested without
    // a change here. The caption names the row; the word goes into the request path.
    for (const GenreInfo& g : genres())
        QTest::newRow(g.caption) << QByteArray(g.word);
}

void TestServerHttp::genreListMatchesCatalogue() {
    QFETCH(QByteArray, word);
    const HttpResult r = httpGet(url(first, "/info-" + word));
    QCOMPARE(r.error, QNetworkReply::NoError);
    QCOMPARE(r.status, 200);
    // Content-Length has to match the bytes received, so a list cut short on the way cannot pass
    // as a shorter list.
    QCOMPARE(r.contentLength, r.body.size());
    StationList list;
    const ListParseResult parsed = parseStationList(r.body, list);
    QCOMPARE(parsed.status, ListParseStatus::Parsed);
    const std::vector<Station> want = stationsOfGenre(catalogue_, word);
    // Guards against an empty comparison: with a genre that has no stations, or a catalogue that
    // failed to load, two empty lists would agree and prove nothing.
    QVERIFY(!want.empty());
    // The sizes have to agree before the loop, which indexes both lists by the same number. The
    // loop then compares names position by position, so the order of the stations counts too.
    QCOMPARE(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        QCOMPARE(list[i].name(), want[i].name);
}

void TestServerHttp::everyListenAddressServes() {
    const HttpResult a = httpGet(url(first, "/info-Rock"));
    const HttpResult b = httpGet(url(second, "/info-Rock"));
    QCOMPARE(a.status, 200);
    QCOMPARE(b.status, 200);
    QCOMPARE(b.body, a.body);
    QTcpSocket elsewhere;
    // Nothing was asked to listen on 127.0.3.3. A server bound to all addresses instead of the two
    // given would accept here, as the whole 127 block is loopback on Linux.
    elsewhere.connectToHost(QStringLiteral("127.0.3.3"), 8000);
    QVERIFY(!elsewhere.waitForConnected(2000));
}

void TestServerHttp::unknownGenreIsNotFound() {
    for (const QByteArray path : {"/info-rock", "/info-All", "/info-Polka", "/nothing/here",
                                  "/playlists/Polka.pls", "/playlists/Jazz.txt", "/playlists/.m3u",
                                  "/tunein/Polka"}) {
        const HttpResult r = httpGet(url(first, path));
        QCOMPARE(r.status, 404);
        QCOMPARE(r.error, QNetworkReply::ContentNotFoundError);
        QVERIFY(!r.body.contains('\\')); // an error page never looks like a list
    }
}

void TestServerHttp::genrePlaylists_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("word"); // whose stations it lists; "none" for no station
    for (const auto& [suffix, type] : {std::pair<QByteArray, QByteArray>{".pls", "audio/x-scpls"},
                                       {".m3u", "audio/x-mpegurl"}}) {
        for (const QByteArray word : {"Jazz", "Rock", "all", "none"})
            QTest::newRow((word + suffix).constData())
                << "/playlists/" + word + suffix << type << word;
    }
    QTest::newRow("tune-in") << QByteArray("/tunein/Jazz") << QByteArray("audio/x-scpls")
                             << QByteArray("Jazz");
}

// Each genre's stations as a station's site offers them, at the addresses they stream at;
// "none" is a playlist without a stream.
void TestServerHttp::genrePlaylists() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, word);
    const HttpResult r = httpGet(url(first, path));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.contentType, type);
    const FavouritesFileParse parse = parseStationPlaylist(r.body);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    std::vector<FavouriteEntry> want;
    if (word != "none") {
        for (const Station& s : stationsOfGenre(catalogue_, word == "all" ? "" : word))
            want.push_back({s.key(), QString::fromUtf8(s.name), "http://" + s.key()});
        QVERIFY(!want.empty());
    }
    QCOMPARE(parse.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        QCOMPARE(parse.entries[i].stream, want[i].stream);
        QCOMPARE(parse.entries[i].name, want[i].name);
    }
}

void TestServerHttp::tickerDocumentIsServedAsStored() {
    const HttpResult r = httpGet(url(second, "/scroller.txt"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, dataFile(QStringLiteral("scroller.txt")));
}

void TestServerHttp::bannersRotate() {
    // Whatever the rotation's position, four fetches show each of the two pictures twice,
    // alternating, and each decodes as a 468 x 60 picture of the announced type.
    QList<QByteArray> bodies;
    for (int i = 0; i < 4; ++i) {
        const HttpResult r = httpGet(url(first, bannerPath));
        QCOMPARE(r.status, 200);
        QBuffer buffer;
        buffer.setData(r.body);
        QImageReader reader(&buffer);
        // The reader was given no format, so it finds one from the bytes. Any announced type other
        // than image/gif is held to be JPEG, which makes a wrong Content-Type fail here.
        QCOMPARE(reader.format(),
                 r.contentType == "image/gif" ? QByteArray("gif") : QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(468, 60));
        bodies.append(r.body);
    }
    QVERIFY(bodies[0] != bodies[1]);
    QCOMPARE(bodies[2], bodies[0]);
    QCOMPARE(bodies[3], bodies[1]);
    // A set, because the rotation may start at either picture: the fetches can come as GIF, JPEG,
    // GIF, JPEG or the other way round. Three bytes are enough to tell the two signatures apart.
    QSet<QByteArray> signatures{bodies[0].first(3), bodies[1].first(3)};
    QCOMPARE(signatures, QSet<QByteArray>({"GIF", "\xff\xd8\xff"}));

    // The GIF moves.
    const QByteArray gif = bodies[0].startsWith("GIF") ? bodies[0] : bodies[1];
    QBuffer buffer;
    buffer.setData(gif);
    QImageReader reader(&buffer);
    QVERIFY(reader.supportsAnimation());
    QVERIFY(reader.imageCount() > 1);
}

void TestServerHttp::clickPageAndWebPages_data() {
    QTest::addColumn<QByteArray>("path");
    // The rows cover paths with and without a closing slash, a numbered station page and a query
    // string, which must not keep the page from being found.
    for (const QByteArray& path :
         {clickPath, QByteArray("/home/"), QByteArray("/maker/"), QByteArray("/player/"),
          QByteArray("/server"), QByteArray("/how/"), QByteArray("/contact/"),
          QByteArray("/download"), QByteArray("/stations/17"), QByteArray("/home"),
          QByteArray("/download?from=splash")})
        QTest::newRow(path.constData()) << path;
}

void TestServerHttp::clickPageAndWebPages() {
    QFETCH(QByteArray, path);
    const HttpResult r = httpGet(url(second, path));
    QCOMPARE(r.status, 200);
    QVERIFY(r.contentType.startsWith("text/html"));
    QVERIFY(r.body.contains("<h1>"));
}

void TestServerHttp::headSendsNoBody() {
    // Sent raw so that stray bytes after the headers stay visible. The reply must end at the blank
    // line, yet must not claim a length of 0, since HEAD describes the body that GET would have
    // sent.
    const QByteArray reply =
        rawExchange(first, 8000, "HEAD /info-Jazz HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n"), reply.constData());
    QVERIFY(reply.endsWith("\r\n\r\n"));
    QVERIFY(!reply.contains("Content-Length: 0\r\n"));
}

void TestServerHttp::malformedRequestsAreAnswered_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("garbage") << QByteArray("hello there\r\n\r\n")
                             << QByteArray("HTTP/1.1 400 Bad Request");
    // The length is spelled out because the text starts with a NUL byte; without it the array
    // would end there and the row would send nothing.
    QTest::newRow("binary") << QByteArray("\x00\xff\x01\x02 \x80 \x10\n\n", 10)
                            << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("no version") << QByteArray("GET /info-Rock\r\n\r\n")
                                << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("relative target")
        << QByteArray("GET info-Rock HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("HTTP/2 text") << QByteArray("GET / HTTP/2.0\r\n\r\n")
                                 << QByteArray("HTTP/1.1 505 HTTP Version Not Supported");
    QTest::newRow("POST") << QByteArray("POST /info-Rock HTTP/1.1\r\nContent-Length: 2\r\n\r\nab")
                          << QByteArray("HTTP/1.1 405 Method Not Allowed");
    // Lines ending in a bare LF are accepted, and the status line answers in the client's own
    // version, HTTP/1.0, where the other rows expect HTTP/1.1.
    QTest::newRow("bare LF, HTTP/1.0")
        << QByteArray("GET /scroller.txt HTTP/1.0\n\n") << QByteArray("HTTP/1.0 200 OK");
    QTest::newRow("absolute form") << QByteArray("GET http://127.0.3.1:8000/how/ HTTP/1.1\r\n\r\n")
                                   << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("header line without a colon")
        << QByteArray("GET /info-Rock HTTP/1.1\r\nHost 127.0.3.1\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("blank before the colon")
        << QByteArray("GET /info-Rock HTTP/1.1\r\nHost : 127.0.3.1\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("folded header line")
        << QByteArray("GET /info-Rock HTTP/1.1\r\nX-A: 1\r\n  more\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("well-formed headers")
        << QByteArray("GET /how/ HTTP/1.1\r\nHost: 127.0.3.1\r\nX-Odd_Name.1:\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK");
    // The request line is short and valid here and the 40000 bytes sit in a header, hence 431.
    // hugeRequestLineIsRefused puts the bulk in the target and expects 414.
    QTest::newRow("huge headers") << "GET / HTTP/1.1\r\nX: " + QByteArray(40000, 'x') + "\r\n\r\n"
                                  << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
}

void TestServerHttp::malformedRequestsAreAnswered() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    const QByteArray reply = rawExchange(first, 8000, request);
    QVERIFY2(reply.startsWith(statusLine + "\r\n"), reply.left(200).constData());
    // The server is still there.
    QCOMPARE(httpGet(url(first, "/scroller.txt")).status, 200);
}

void TestServerHttp::hugeRequestLineIsRefused() {
    // 1 << 20 is 1048576, so the target is a megabyte long, and the server has to refuse it with a
    // readable reply instead of just dropping the connection.
    const QByteArray request = "GET /" + QByteArray(1 << 20, 'a') + " HTTP/1.1\r\n\r\n";
    const QByteArray reply = rawExchange(second, 8000, request);
    QVERIFY2(reply.startsWith("HTTP/1.1 414 URI Too Long\r\n"), reply.left(200).constData());
    QCOMPARE(httpGet(url(second, "/info-Pop")).status, 200);
}

void TestServerHttp::silentAndHalfRequestsDoNotStopService() {
    // Clients that connect and say nothing, or half a request, and keep the connection open.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(first, 8000);
        QVERIFY(s->waitForConnected(2000));
        // Odd numbers send half a request and even ones stay silent, so ten connections of each
        // kind are open at once.
        if (i % 2)
            s->write("GET /info-Rock HTTP/1.1\r\nHost: ");
        s->flush();
        // The vector keeps the sockets alive past the loop; a socket destroyed at the end of its
        // turn would close its connection and leave nothing idle to test.
        idle.push_back(std::move(s));
    }
    QCOMPARE(httpGet(url(first, "/info-Talk")).status, 200);
    idle.clear(); // and then they vanish without a word
    QCOMPARE(httpGet(url(first, "/info-Talk")).status, 200);
}

void TestServerHttp::logsOneLinePerRequest() {
    httpGet(url(second, "/info-70s?x=1"));
    // The log arrives through the server's output some time after the reply, so it has to be
    // awaited. No other test asks for this path with ?x=1, so an earlier line cannot match.
    QVERIFY(server_->waitForOutput("\"GET /info-70s?x=1\" 200 "));
    const QByteArray out = server_->output();
    const qsizetype at = out.lastIndexOf("\"GET /info-70s?x=1\"");
    // Cuts out the whole line around the match. If it is the first line of the output, lastIndexOf
    // gives -1 and the + 1 turns that into position 0.
    const QByteArray line = out.sliced(out.lastIndexOf('\n', at) + 1).split('\n').first();
    QVERIFY2(line.startsWith("http 127.0.3.2:8000 from "), line.constData());
}

QTEST_MAIN(TestServerHttp)
#include "tst_serverhttp.moc"
