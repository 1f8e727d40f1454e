/*
 * Gives the server one fault option per case and checks what a client then sees. Most cases fetch
 * through httpGet, which reports status, error, timings and body; two also use rawExchange to look
 * at the bytes on the wire, which an HTTP library would hide. The scroller text built in
 * initTestCase is both the file the servers are given and the reference for the bodies, so that
 * step has to come first. Fetches of the station lists rely on the server's default catalogue
 * instead.
 */
#include "httpclient.h"
#include "query/listformat.h"
#include "support/companionserver.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Each case runs its own server on its own address, since faults hold for a whole run.
QString address(int n) {
    return QStringLiteral("127.0.3.%1").arg(10 + n);
}

QString url(int n, QByteArrayView path) {
    return QStringLiteral("http://%1:8000%2").arg(address(n), QString::fromLatin1(path));
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void delayHoldsBackTheWholeAnswer();
    void refusedConnections();
    void errorStatusWithBody_data();
    void errorStatusWithBody();
    void noContentLengthBodyEndsAtClose();
    void slowBodyKeepsToTheRate();
    void closeMidBodyCutsTheBody();
    void faultPathLeavesOtherPathsAlone();

private:
    // Puts the options shared by the cases first and the case's own faults after them.
    QStringList args(int n, QStringList more) const {
        return QStringList{"--listen", address(n),   "--scroller",
                           scroller_,  "--motd-log", dir_.filePath(QStringLiteral("motd.log"))} +
               more;
    }
    // Lives as long as the test object, so the scroller file stays on disk for every server
    // started here.
    QTemporaryDir dir_;
    QString scroller_;
    QByteArray scrollerText_;
};

void TestServerFaults::initTestCase() {
    QVERIFY(dir_.isValid());
    scroller_ = dir_.filePath(QStringLiteral("scroller.txt"));
    for (int i = 0; i < 40; ++i)
        scrollerText_ += "News item " + QByteArray::number(i) + " of the fault tests.\r\n";
    QFile f(scroller_);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, before the first case starts a
    // server.
    f.write(scrollerText_);
}

void TestServerFaults::delayHoldsBackTheWholeAnswer() {
    CompanionServer server(args(0, {"--delay", "1200"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const HttpResult r = httpGet(url(0, "/scroller.txt"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, scrollerText_);
    // Timing the headers shows that the delay comes before the head and not just before the body.
    // The bound leaves 100 ms for timer inaccuracy.
    QVERIFY2(r.headersAfterMs >= 1100, qPrintable(QString::number(r.headersAfterMs)));
}

void TestServerFaults::refusedConnections() {
    CompanionServer server(args(1, {"--refuse"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Port 0 stands for no reported HTTP listener, while the UDP side stays up on its usual port.
    QCOMPARE(server.port(QStringLiteral("http"), address(1)), quint16(0));
    QCOMPARE(server.port(QStringLiteral("udp"), address(1)), quint16(25636));
    const HttpResult r = httpGet(url(1, "/info-"));
    QCOMPARE(r.error, QNetworkReply::ConnectionRefusedError);
    // A refusal comes back quickly; a long wait would point to a connection attempt that timed
    // out.
    QVERIFY(r.elapsedMs < 5000);
}

// Pairs each status with the error QNetworkReply derives from it.
void TestServerFaults::errorStatusWithBody_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::newRow("404") << 404 << QNetworkReply::ContentNotFoundError;
    QTest::newRow("500") << 500 << QNetworkReply::InternalServerError;
    QTest::newRow("503") << 503 << QNetworkReply::ServiceUnavailableError;
    QTest::newRow("403") << 403 << QNetworkReply::ContentAccessDenied;
}

void TestServerFaults::errorStatusWithBody() {
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    CompanionServer server(args(2, {"--http-status", QString::number(status)}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const HttpResult r = httpGet(url(2, "/info-Jazz"));
    QCOMPARE(r.status, status);
    QCOMPARE(r.error, error);
    QVERIFY(r.body.contains(QByteArray::number(status)));
    // The error page is what a list client has to reject: it has no field count.
    StationList list;
    QCOMPARE(parseStationList(r.body, list).status, ListParseStatus::NoFieldCount);
}

void TestServerFaults::noContentLengthBodyEndsAtClose() {
    CompanionServer server(args(3, {"--no-content-length"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const HttpResult r = httpGet(url(3, "/info-"));
    QCOMPARE(r.error, QNetworkReply::NoError);
    QVERIFY(!r.hasContentLength);
    StationList list;
    QCOMPARE(parseStationList(r.body, list).status, ListParseStatus::Parsed);
    // With no length to check against, the station count shows that the body arrived whole. It is
    // tied to the default catalogue's 200 stations.
    QCOMPARE(list.size(), std::size_t(200));

    const QByteArray raw = rawExchange(address(3), 8000, "GET /scroller.txt HTTP/1.0\r\n\r\n");
    QVERIFY(!raw.contains("Content-Length"));
    // Matching the end of the exchange shows that the body follows the head directly, with no
    // chunk framing and nothing after it.
    QVERIFY(raw.endsWith("\r\n\r\n" + scrollerText_));
}

void TestServerFaults::slowBodyKeepsToTheRate() {
    // About 1.5 s of body at 1000 bytes a second; the head comes at once.
    QCOMPARE(scrollerText_.size() / 1000, 1);
    CompanionServer server(args(4, {"--slow", "1000"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const HttpResult r = httpGet(url(4, "/scroller.txt"));
    QCOMPARE(r.error, QNetworkReply::NoError);
    QCOMPARE(r.body, scrollerText_);
    QVERIFY2(r.headersAfterMs < 500, qPrintable(QString::number(r.headersAfterMs)));
    const qint64 expected = scrollerText_.size(); // milliseconds at 1000 B/s
    // For 1350 bytes the accepted range is 1150 ms up to, but not including, 3350 ms. The upper
    // side is wider because a loaded machine can only make the transfer slower.
    QVERIFY2(r.elapsedMs >= expected - 200 && r.elapsedMs < expected + 2000,
             qPrintable(QString::number(r.elapsedMs)));
}

void TestServerFaults::closeMidBodyCutsTheBody() {
    CompanionServer server(args(5, {"--close-mid-body"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const HttpResult r = httpGet(url(5, "/scroller.txt"));
    // The announced length is larger than what arrives, so the client reports the early close as
    // an error.
    QCOMPARE(r.error, QNetworkReply::RemoteHostClosedError);

    const QByteArray raw = rawExchange(address(5), 8000, "GET /scroller.txt HTTP/1.1\r\n\r\n");
    QVERIFY(raw.contains("Content-Length: " + QByteArray::number(scrollerText_.size())));
    const QByteArray body = raw.sliced(raw.indexOf("\r\n\r\n") + 4);
    // Exactly the first half must arrive: 675 of the 1350 bytes announced in the head.
    QCOMPARE(body, scrollerText_.first(scrollerText_.size() / 2));
}

void TestServerFaults::faultPathLeavesOtherPathsAlone() {
    // The fault path works as a prefix: "/info-" also covers "/info-Rock", while "/scroller.txt"
    // is answered as usual.
    CompanionServer server(args(6, {"--http-status", "500", "--fault-path", "/info-"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(httpGet(url(6, "/info-Rock")).status, 500);
    QCOMPARE(httpGet(url(6, "/info-")).status, 500);
    const HttpResult news = httpGet(url(6, "/scroller.txt"));
    QCOMPARE(news.status, 200);
    QCOMPARE(news.body, scrollerText_);
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
