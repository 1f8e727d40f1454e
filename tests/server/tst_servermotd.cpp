/*
 * Checks the server's UDP side: requests that draw the reply file, reports and rejected datagrams
 * that are logged without an answer, and the limits that hold under a flood. Each test starts its
 * own server process on its own loopback address, with options built by args(), while init() puts
 * the shared reply and log files back to a known state first. A test then writes datagrams from a
 * connected socket, collects answers with receive() and reads the log with waitForLogLines() and
 * logLines(). Replies and log lines arrive on their own time, so a test waits for them before it
 * compares.
 */
#include "support/companionserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

using namespace tunemark::test;

namespace {

QString address(int n) {
    return QStringLiteral("127.0.3.%1").arg(30 + n);
}

// Eleven fields, each closed by a bar. The log tests look for this text as it stands, so it must
// hold nothing that the log would write as an escape.
const QByteArray request = "MOTD|100105|tunemark|me@example.org|Ab12-Cd34-Ef56-Gh78|N|1|1|"
                           "Pat|33|12345|";
const QByteArray report = "TIME|100105|tunemark|Ab12-Cd34-Ef56-Gh78|17|12|";
// Written to the reply file and compared with the datagram byte by byte, so the CR LF line ends
// have to survive the trip too.
const QByteArray replyText = "bannerinterval=60000\r\nMOTD\r\nHello from the test.\r\n";

// Every datagram that arrives within the time. Once `expected` are in, only a short while
// more is spent watching for extra ones.
QList<QByteArray> receive(QUdpSocket& socket, int ms, int expected = 0) {
    QList<QByteArray> got;
    QElapsedTimer clock;
    clock.start();
    // With expected at 0 the whole time is spent listening, which is how the tests show that no
    // reply comes.
    while (clock.elapsed() < ms) {
        // The minimum lets the deadline move closer but not further away. If the wanted reply is
        // in at 40 ms, ms drops from 2000 to 340, and later passes keep 340 because elapsed + 300
        // has grown.
        if (expected > 0 && got.size() >= expected)
            ms = int(std::min<qint64>(ms, clock.elapsed() + 300));
        // Datagrams already queued are read before any waiting, since a wait for new arrivals may
        // not report those that came earlier.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(ms - clock.elapsed())))
            continue;
        while (socket.hasPendingDatagrams())
            got.append(socket.receiveDatagram().data());
    }
    return got;
}

} // namespace

class TestServerMotd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls init() before each test and also before each data row, so every row starts
    // with the standard reply and no log.
    void init();
    void requestGetsTheReplyFile();
    void replyFileIsReadForEachRequest();
    void reportsAndRejectsAreLoggedOnly_data();
    void reportsAndRejectsAreLoggedOnly();
    void lateReply();
    void replyTwice();
    void silentServerStillLogs();
    void repliesPerSenderAreLimited();
    void floodKeepsTheLogSmall();
    void burstOfSmallDatagramsLeavesTheServerAnswering();

private:
    // Extra options go after the common ones. The paths are filled in by initTestCase, so this
    // cannot be used before it.
    QStringList args(int n, QStringList more = {}) const {
        return QStringList{"--listen", address(n),   "--motd-reply",
                           replyPath_, "--motd-log", logPath_} +
               more;
    }
    // A log that does not exist yet counts as no lines. Empty pieces are dropped because splitting
    // after the last line end leaves one, which would put every count one too high.
    QList<QByteArray> logLines() const {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // Polls, as the log is written by another process. The file is read once more at the end, so
    // the result reflects the log as it is then and not the reason the loop stopped.
    bool waitForLogLines(int n) const {
        QElapsedTimer clock;
        clock.start();
        while (logLines().size() < n && clock.elapsed() < 5000)
            QTest::qWait(20);
        return logLines().size() >= n;
    }
    // The file is closed when f goes out of scope, so the new text is on disk before the caller
    // sends its next request. A failed QVERIFY here leaves this function but not the caller.
    void writeReply(const QByteArray& text) const {
        QFile f(replyPath_);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QTemporaryDir dir_;
    QString replyPath_;
    QString logPath_;
};

void TestServerMotd::initTestCase() {
    QVERIFY(dir_.isValid());
    replyPath_ = dir_.filePath(QStringLiteral("motd.txt"));
    logPath_ = dir_.filePath(QStringLiteral("motd.log"));
}

void TestServerMotd::init() {
    writeReply(replyText);
    // The tests count lines from zero, so both the current log and the one moved aside to .1 have
    // to go.
    QFile::remove(logPath_);
    QFile::remove(logPath_ + ".1");
}

void TestServerMotd::requestGetsTheReplyFile() {
    CompanionServer server(args(0));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket client;
    // Connected, as the program's socket is: only the server's own address and port get in.
    client.connectToHost(QHostAddress(address(0)), 25636);
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    // Comparing the whole list checks the number as well as the text: a second reply within the
    // 300 ms after the first would fail.
    QCOMPARE(receive(client, 2000, 1), QList<QByteArray>{replyText});
    QVERIFY(waitForLogLines(1));
    const QByteArray line = logLines().constFirst();
    QVERIFY2(line.contains(" MOTD " + request), line.constData());
}

void TestServerMotd::replyFileIsReadForEachRequest() {
    CompanionServer server(args(1));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket client;
    client.connectToHost(QHostAddress(address(1)), 25636);
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    QCOMPARE(receive(client, 2000, 1), QList<QByteArray>{replyText});
    // The server keeps running while the file changes, so a copy kept from the start or from the
    // first request would show up as the old text.
    writeReply("MOTD-EXPIRED\r\nGet the new one.\r\n");
    client.write(request);
    QCOMPARE(receive(client, 2000, 1), QList<QByteArray>{"MOTD-EXPIRED\r\nGet the new one.\r\n"});
}

void TestServerMotd::reportsAndRejectsAreLoggedOnly_data() {
    QTest::addColumn<QByteArray>("datagram");
    // The expected end of the log line, not all of it; what comes before differs from run to run.
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("usage report") << report << " TIME " + report;
    QTest::newRow("lower case") << QByteArray("motd|100105|tunemark|")
                                << QByteArray(" REJECTED motd|100105|tunemark|");
    QTest::newRow("no bar") << QByteArray("MOTD") << QByteArray(" REJECTED MOTD");
    // A few bytes from a claimed sender must not draw the whole reply file towards it.
    QTest::newRow("bare bar") << QByteArray("MOTD|") << QByteArray(" REJECTED MOTD|");
    QTest::newRow("cut request") << QByteArray("MOTD|100105|tunemark|")
                                 << QByteArray(" REJECTED MOTD|100105|tunemark|");
    QTest::newRow("empty") << QByteArray() << QByteArray(" REJECTED ");
    // Nine bytes, with the length given because of the leading NUL. Unprintable bytes are logged
    // as \x and two digits, so the line end inside the datagram cannot start a second log line.
    QTest::newRow("binary") << QByteArray("\x00\x01\xffMOTD|\n", 9)
                            << QByteArray(" REJECTED \\x00\\x01\\xffMOTD|\\x0a");
    // A large datagram is not logged in full: the line ends with a mark that gives its size.
    QTest::newRow("large") << QByteArray(60000, 'z') << QByteArray("...(60000 bytes)");
}

void TestServerMotd::reportsAndRejectsAreLoggedOnly() {
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, logged);
    CompanionServer server(args(2));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket client;
    client.connectToHost(QHostAddress(address(2)), 25636);
    QVERIFY(client.waitForConnected(1000));
    client.write(datagram);
    QVERIFY(waitForLogLines(1));
    // Exactly one line, so a datagram cannot be logged twice or be spread over several lines.
    QCOMPARE(logLines().size(), 1);
    QVERIFY2(logLines().constFirst().endsWith(logged), logLines().constFirst().constData());
    QCOMPARE(receive(client, 500), QList<QByteArray>());
    // Still serving.
    client.write(request);
    QCOMPARE(receive(client, 2000, 1), QList<QByteArray>{replyText});
}

void TestServerMotd::lateReply() {
    CompanionServer server(args(3, {"--motd-delay", "1500"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket client;
    client.connectToHost(QHostAddress(address(3)), 25636);
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    // The delay is 1500 ms: the first window closes at about 1000 ms and must be empty, the second
    // runs on to about 3000 ms and must hold the reply.
    QCOMPARE(receive(client, 1000), QList<QByteArray>());
    QCOMPARE(receive(client, 2000, 1), QList<QByteArray>{replyText});
}

void TestServerMotd::replyTwice() {
    CompanionServer server(args(4, {"--motd-twice"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket client;
    client.connectToHost(QHostAddress(address(4)), 25636);
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    // Waits for two, then 300 ms more, so a third copy would be caught.
    QCOMPARE(receive(client, 2000, 2), QList<QByteArray>({replyText, replyText}));
}

void TestServerMotd::silentServerStillLogs() {
    CompanionServer server(args(5, {"--motd-silent"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket client;
    client.connectToHost(QHostAddress(address(5)), 25636);
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    client.write(report);
    QVERIFY(waitForLogLines(2));
    // The request was sent first and must be logged first; being silent changes neither the order
    // nor the wording of the log.
    QVERIFY(logLines()[0].contains(" MOTD " + request));
    QVERIFY(logLines()[1].contains(" TIME " + report));
    QCOMPARE(receive(client, 1000), QList<QByteArray>());
}

void TestServerMotd::repliesPerSenderAreLimited() {
    CompanionServer server(args(6));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket flooder;
    flooder.connectToHost(QHostAddress(address(6)), 25636);
    QVERIFY(flooder.waitForConnected(1000));
    for (int i = 0; i < 15; ++i)
        flooder.write(request);
    // Of 15 requests sent at once, five are answered. The short wait after the fifth would let a
    // sixth reply in and fail the comparison.
    QCOMPARE(receive(flooder, 3000, 5).size(), 5);
    QVERIFY(server.waitForOutput("over the reply rate"));
    // Another sender is still answered.
    QUdpSocket other;
    // The limit goes by sender address, so the second client binds to one of its own. Port 0 lets
    // the system choose a free port.
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.3.37")), 0));
    other.connectToHost(QHostAddress(address(6)), 25636);
    QVERIFY(other.waitForConnected(1000));
    other.write(request);
    QCOMPARE(receive(other, 2000, 1), QList<QByteArray>{replyText});
}

// 64 KiB datagrams as fast as one sender can: a few log lines, and a log that moves aside at
// its size limit instead of growing.
void TestServerMotd::floodKeepsTheLogSmall() {
    CompanionServer server(args(7, {"--motd-log-max", "3000"}));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket flooder;
    flooder.connectToHost(QHostAddress(address(7)), 25636);
    QVERIFY(flooder.waitForConnected(1000));
    const QByteArray big(65000, 'z');
    for (int i = 0; i < 300; ++i) {
        // At 65000 bytes each, the 300 datagrams come to about 19 MB, against a log limit of 3000
        // bytes. The pauses fall after every 50th.
        flooder.write(big);
        if (i % 50 == 49)
            QTest::qWait(20); // let the kernel buffers drain, so most arrive
    }
    QVERIFY(waitForLogLines(1));
    // The move has to be awaited before .1 is looked at, or the file might not exist yet.
    QVERIFY(server.waitForOutput("log moved to"));
    QFile older(logPath_ + ".1");
    QVERIFY(older.exists());
    QVERIFY2(older.size() <= 3000, qPrintable(QString::number(older.size())));
    QVERIFY2(QFileInfo(logPath_).size() <= 3000,
             qPrintable(QString::number(QFileInfo(logPath_).size())));
    // Log lines per sender are limited: 20 at once, not one per datagram.
    QTest::qWait(300);
    // The move splits the lines between two files, so both are counted. The bound of 25 leaves
    // room for a few lines allowed after the first 20, far below one for each of the 300
    // datagrams.
    const int lines =
        logLines().size() + int(older.open(QIODevice::ReadOnly) ? older.readAll().count('\n') : 0);
    QVERIFY2(lines <= 25, qPrintable(QString::number(lines)));
    // Still answering someone else.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.3.38")), 0));
    other.connectToHost(QHostAddress(address(7)), 25636);
    QVERIFY(other.waitForConnected(1000));
    other.write(request);
    QCOMPARE(receive(other, 2000, 1), QList<QByteArray>{replyText});
}

// Many small datagrams at once fill the socket's queue far past what one turn of the event loop
// reads; whatever order the server's reads and the socket's notifications come in, it must go on
// answering.
void TestServerMotd::burstOfSmallDatagramsLeavesTheServerAnswering() {
    CompanionServer server(args(8));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QUdpSocket flooder;
    flooder.connectToHost(QHostAddress(address(8)), 25636);
    QVERIFY(flooder.waitForConnected(1000));
    // Six fields are too few for a request, so these datagrams draw no reply of their own and cost
    // the server just the reading and rejecting.
    const QByteArray small = "MOTD|12|a|b|c|d|";
    QCOMPARE(small.size(), 16);
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 1000; ++i)
            flooder.write(small);
        // The reply rate lets this sender draw one reply every 12 s, so each round asks from
        // an address of its own.
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress(QStringLiteral("127.0.3.%1").arg(90 + round)), 0));
        asker.connectToHost(QHostAddress(address(8)), 25636);
        QVERIFY(asker.waitForConnected(1000));
        // The kernel drops what its queue cannot hold, the request too at times; a client asks
        // again, and one of its requests must be answered.
        QList<QByteArray> got;
        for (int attempt = 0; attempt < 3 && got.isEmpty(); ++attempt) {
            asker.write(request);
            got = receive(asker, 1000, 1);
        }
        // Looks for the reply instead of comparing the list, since the answer to an earlier
        // attempt may arrive together with that of a later one.
        QVERIFY2(got.contains(replyText),
                 qPrintable(QStringLiteral("no reply after burst %1").arg(round + 1)));
    }
}

QTEST_GUILESS_MAIN(TestServerMotd)
#include "tst_servermotd.moc"
