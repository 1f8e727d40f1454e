// The server's parsers of network input as plain functions: request heads and datagrams.
#include "motdrequest.h"
#include "requesthead.h"

#include <QTest>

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
};

void TestServerParsers::requestHead_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("http10");
    QTest::newRow("plain") << QByteArray("GET /info-Rock HTTP/1.1\r\nHost: a") << 0
                           << QByteArray("/info-Rock") << false;
    QTest::newRow("query and fragment cut")
        << QByteArray("HEAD /how/?x=1#y HTTP/1.0") << 0 << QByteArray("/how/") << true;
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
    QTest::newRow("folded") << QByteArray("GET / HTTP/1.1\r\nA: 1\r\n\tmore") << 400 << QByteArray()
                            << false;
    QTest::newRow("CR inside a header")
        << QByteArray("GET / HTTP/1.1\r\nA: 1\r2") << 400 << QByteArray() << false;
    QTest::newRow("NUL in the target")
        << QByteArray("GET /a\0b HTTP/1.1", 17) << 400 << QByteArray() << false;
    QTest::newRow("tab in the target")
        << QByteArray("GET /info-\tRock HTTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("tab for the blank")
        << QByteArray("GET\t/ HTTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("tab in a header value is a blank")
        << QByteArray("GET / HTTP/1.1\r\nUser-Agent: a\tb") << 0 << QByteArray("/") << false;
    QTest::newRow("two blanks") << QByteArray("GET  / HTTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("extra word") << QByteArray("GET / HTTP/1.1 x") << 400 << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << 400 << QByteArray() << false;
    QTest::newRow("not HTTP") << QByteArray("GET / FTP/1.1") << 400 << QByteArray() << false;
    QTest::newRow("HTTP/1.2") << QByteArray("GET / HTTP/1.2") << 505 << QByteArray() << false;
    QTest::newRow("relative target")
        << QByteArray("GET info HTTP/1.1") << 400 << QByteArray() << false;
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
    QCOMPARE(r.status, 0);
    QCOMPARE(r.icyMetadata, asked);
}

void TestServerParsers::datagramKind_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<DatagramKind>("kind");
    const QByteArray request = "MOTD|100105|tunemark|me@example.org|Ab12-Cd34-Ef56-Gh78|N|1|1|"
                               "Pat|33|12345|";
    QTest::newRow("the program's request") << request << DatagramKind::MotdRequest;
    QTest::newRow("personal data empty")
        << QByteArray("MOTD|100105|tunemark|||N|1|0||||") << DatagramKind::MotdRequest;
    QTest::newRow("a bar typed into the name")
        << QByteArray("MOTD|100105|tunemark|a@b|c|N|1|1|P|t|33|1|") << DatagramKind::MotdRequest;
    QTest::newRow("bare MOTD|") << QByteArray("MOTD|") << DatagramKind::Rejected;
    QTest::newRow("version only") << QByteArray("MOTD|100105|") << DatagramKind::Rejected;
    QTest::newRow("ten fields") << QByteArray("MOTD|100105|tunemark|||N|1|0|||")
                                << DatagramKind::Rejected;
    QTest::newRow("no closing bar")
        << QByteArray("MOTD|100105|tunemark|||N|1|0||||x") << DatagramKind::Rejected;
    QTest::newRow("version not a number")
        << QByteArray("MOTD|1.0|tunemark|||N|1|0||||") << DatagramKind::Rejected;
    QTest::newRow("line end inside")
        << QByteArray("MOTD|100105|tunemark|||N|1|0|||\n|") << DatagramKind::Rejected;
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

QTEST_GUILESS_MAIN(TestServerParsers)
#include "tst_serverparsers.moc"
