// Debian's icecast2 announcing a generated stream to tunemark-server: the stream is listed
// with its bit rate, its touches carry listeners and titles, it goes when its source stops, and
// it expires when icecast2 dies without a word.
#include "httpclient.h"
#include "support/companionserver.h"
#include "support/icecastserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark::test;

namespace {

// Each address gets its own server, so the short expiry set for the second one cannot drop streams
// that the other two tests are still watching.
const QString directoryHost = QStringLiteral("127.0.3.100");
const QString expiringHost = QStringLiteral("127.0.3.101");

using Record = QHash<QByteArray, QByteArray>;

Record streamIn(const QString& host, const QByteArray& word, const QString& listenUrl) {
    const QByteArray document =
        httpGet(QStringLiteral("http://%1:8000/info-").arg(host) + QString::fromLatin1(word)).body;
    const QList<QByteArray> parts = document.split('\\');
    if (parts.size() < 3 || parts[1] != "fieldcount")
        return {};
    const int n = parts[2].toInt();
    const QList<QByteArray> names = parts.mid(3, n);
    // A count that is not a number becomes 0, and without the n > 0 test the step of 0 would never
    // end the loop. The second bound leaves out an incomplete last record: with n = 2 and 8 parts,
    // the record at 5 is read and the one at 7 is not, since 9 is past the end.
    for (qsizetype i = 3 + n; n > 0 && i + n <= parts.size(); i += n) {
        Record r;
        for (int f = 0; f < n; ++f)
            r.insert(names[f], parts[i + f]);
        if (r.value("listenurl") == listenUrl.toUtf8())
            return r;
    }
    return {};
}

QString ypUrl(const QString& host) {
    return QStringLiteral("http://%1:8000/cgi-bin/yp-cgi").arg(host);
}

} // namespace

// Qt Test runs initTestCase first and then the tests in the order of their declaration. The
// directory servers are shared, but each test runs its own icecast2 on its own address, so a
// listen URL identifies the stream of one test only.
class TestYpIcecast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void announcedStreamIsListedAndPlays();
    void touchesCarryListenersAndTitle();
    void killedServerExpires();

private:
    // Declared before the servers so that it is destroyed after them: their log files lie in this
    // directory.
    QTemporaryDir dir_;
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<CompanionServer> expiring_;
};

// A failed check here makes Qt Test skip the tests, so they can use both server pointers without
// testing them.
void TestYpIcecast::initTestCase() {
    server_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", directoryHost, "--udp-port", "0", "--motd-log",
                    dir_.filePath(QStringLiteral("motd.log")), "--yp-touch-freq", "30"});
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    // The expiry of 3 lets a silent stream go within the 10 seconds that killedServerExpires waits
    // for it.
    expiring_ = std::make_unique<CompanionServer>(
        QStringList{"--listen", expiringHost, "--udp-port", "0", "--motd-log",
                    dir_.filePath(QStringLiteral("expiring.log")), "--yp-touch-freq", "30",
                    "--yp-expiry", "3"});
    QVERIFY2(expiring_->start(), qPrintable(expiring_->errorString()));
}

void TestYpIcecast::announcedStreamIsListedAndPlays() {
    IcecastServer icecast(QStringLiteral("127.0.16.1"), 8000, ypUrl(directoryHost));
    QVERIFY2(icecast.startAnnounced(QStringLiteral("/jazz.mp3"), 96, QStringLiteral("Tone Jazz"),
                                    QStringLiteral("Cool Jazz")),
             qPrintable(icecast.errorString()));
    const QString listenUrl = icecast.listenUrl(QStringLiteral("/jazz.mp3"));
    // icecast2 announces in its own time, so the list is polled until the stream shows up. The
    // record is then fetched once more, because the macro does not keep what it saw.
    QTRY_VERIFY2_WITH_TIMEOUT(!streamIn(directoryHost, "Jazz", listenUrl).isEmpty(),
                              qPrintable(icecast.diagnostics()), 15000);
    const Record r = streamIn(directoryHost, "Jazz", listenUrl);
    QCOMPARE(r.value("hostname"), QByteArray("Tone Jazz"));
    QCOMPARE(r.value("bitrate"), QByteArray("96"));
    QCOMPARE(r.value("ip"), QByteArray("127.0.16.1:8000"));
    QCOMPARE(r.value("genre"), QByteArray("Cool Jazz"));
    QVERIFY(server_->waitForOutput("yp add from 127.0.0.1: ok " + listenUrl.toUtf8(), 5000));

    // The listed address is the stream itself: mpv plays it.
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty())
        QFAIL("mpv is missing (scripts/setup installs it)");
    // With null outputs the player needs neither a sound device nor a display, and the length of
    // one second makes it exit by itself. The exit code then tells whether the stream could be
    // played.
    QProcess player;
    player.start(mpv, {QStringLiteral("--no-config"), QStringLiteral("--ao=null"),
                       QStringLiteral("--vo=null"), QStringLiteral("--length=1"),
                       QString::fromUtf8(r.value("listenurl"))});
    QVERIFY(player.waitForFinished(20000));
    QCOMPARE(player.exitCode(), 0);

    // The source stops: icecast2 removes the stream at once.
    icecast.stopSource();
    QTRY_VERIFY_WITH_TIMEOUT(streamIn(directoryHost, "", listenUrl).isEmpty(), 10000);
    // A stream that had merely expired would be missing from the list too; this line shows that a
    // remove request arrived.
    QVERIFY(server_->waitForOutput("yp remove from 127.0.0.1: ok", 5000));
}

void TestYpIcecast::touchesCarryListenersAndTitle() {
    IcecastServer icecast(QStringLiteral("127.0.16.2"), 8000, ypUrl(directoryHost));
    QVERIFY2(icecast.startAnnounced(QStringLiteral("/live"), 128, QStringLiteral("Tone Talk"),
                                    QStringLiteral("news")),
             qPrintable(icecast.errorString()));
    const QString listenUrl = icecast.listenUrl(QStringLiteral("/live"));
    // The word asked for is part of the stream's name here, not of its genre, which is "news".
    QTRY_VERIFY2_WITH_TIMEOUT(!streamIn(directoryHost, "Talk", listenUrl).isEmpty(),
                              qPrintable(icecast.diagnostics()), 15000);
    QCOMPARE(streamIn(directoryHost, "Talk", listenUrl).value("numplayers"), QByteArray("0"));

    // A real listener, and a title set the way a broadcaster's tools set it.
    QTcpSocket listener;
    // This socket has to stay connected until the loop below ends, since it is the one listener
    // that the touch should report.
    listener.connectToHost(icecast.address(), icecast.port());
    QVERIFY(listener.waitForConnected(3000));
    listener.write("GET /live HTTP/1.0\r\nUser-Agent: tst_ypicecast\r\n\r\n");
    QVERIFY(listener.waitForReadyRead(5000));
    QVERIFY(icecast.setSong(QStringLiteral("/live"), QStringLiteral("Test Tone - 440 Hz")));
    // The next touch comes about 5 s after the add, the ones after it every 30 s.
    QElapsedTimer clock;
    clock.start();
    Record r;
    // If the touch at about 5 s goes out before the listener and the title are in place, the next
    // one follows at about 35 s, still inside the 45 s.
    while (clock.elapsed() < 45000) {
        // The stream keeps sending audio, which would pile up in the socket's buffer if nobody
        // read it.
        listener.readAll();
        r = streamIn(directoryHost, "Talk", listenUrl);
        if (r.value("numplayers") == "1" && r.value("song") == "Test Tone - 440 Hz")
            break;
        QTest::qWait(500);
    }
    // After a timeout r still holds the last record read, so these comparisons print the values
    // that the list really had.
    QCOMPARE(r.value("numplayers"), QByteArray("1"));
    QCOMPARE(r.value("song"), QByteArray("Test Tone - 440 Hz"));
    QVERIFY(server_->waitForOutput("yp touch from 127.0.0.1: ok", 5000));
}

void TestYpIcecast::killedServerExpires() {
    IcecastServer icecast(QStringLiteral("127.0.16.3"), 8000, ypUrl(expiringHost));
    QVERIFY2(icecast.startAnnounced(QStringLiteral("/gone"), 64, QStringLiteral("Tone Gone"),
                                    QStringLiteral("Rock")),
             qPrintable(icecast.errorString()));
    const QString listenUrl = icecast.listenUrl(QStringLiteral("/gone"));
    QTRY_VERIFY2_WITH_TIMEOUT(!streamIn(expiringHost, "Rock", listenUrl).isEmpty(),
                              qPrintable(icecast.diagnostics()), 15000);
    // The order matters: a running icecast2 that loses its source sends a remove, as the first
    // test shows. Killed first, it can send nothing, and only the expiry is left to clear the
    // entry.
    icecast.kill();
    icecast.stopSource();
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(streamIn(expiringHost, "", listenUrl).isEmpty(), 10000);
    // No other test uses this server, so its output can be searched as a whole. Without a remove
    // in it, the stream must have gone by expiry.
    QVERIFY(!expiring_->output().contains("yp remove"));
}

// The tests need an event loop for their sockets and timers but no display, so the main function
// without a GUI is enough.
QTEST_GUILESS_MAIN(TestYpIcecast)
#include "tst_ypicecast.moc"
