/*
 * Runs a news ticker against a local companion server and checks when it downloads, which
 * documents replace its items, and what switching off stops. Each test starts its server, writes
 * the address to the webserver setting, then builds the ticker and switches it on. The ticker's
 * real timer fires whenever the event loop runs, but the time it reads moves only when ManualTicks
 * is advanced, so a test can wait for ticks without time passing.
 */
#include "manualticks.h"
#include "model/settings.h"
#include "news/newsticker.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// A companion server whose ticker document is the given bytes.
struct TickerServer {
    TickerServer(const QString& address, const QByteArray& document, const QStringList& faults = {})
        : server(QStringList{"--listen", address, "--udp-port", "0", "--scroller", write(document),
                             "--motd-log", dir.filePath("motd.log")} +
                 faults) {}
    QString write(const QByteArray& document) {
        const QString path = dir.filePath("scroller.txt");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(document);
        return path;
    }
    // Declared before the server, because write() runs inside the server's initializer and needs
    // the directory by then. Destruction goes in reverse, so the server ends before its files are
    // removed.
    QTemporaryDir dir;
    CompanionServer server;
};

} // namespace

class NewsTickerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void downloadsEveryFifteenMinutes();
    void busyClientStartsNone();
    void documents_data();
    void documents();
    void offKeepsItemsAndStopsDownloads();

private:
    std::unique_ptr<TemporaryHome> home_;
};

void NewsTickerTest::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void NewsTickerTest::cleanup() {
    // Left to the next init(), the old home would be destroyed only after the new one had been
    // built.
    home_.reset();
}

void NewsTickerTest::downloadsEveryFifteenMinutes() {
    TickerServer s("127.0.30.20", "A\r\nB\r\nC\r\n");
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("webserver", "127.0.30.20:8000");
    // Near the wrap of the tick count, so the fifteen minutes are counted across it.
    ManualTicks ticks(0xFFFFFF00u);
    NewsTicker ticker;
    QSignalSpy started(&ticker, &NewsTicker::downloadStarted);
    QVERIFY(!ticker.isOn());
    ticker.switchOn();
    QVERIFY(ticker.isOn());
    QCOMPARE(started.count(), 0); // the first tick starts it
    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE(ticker.items(), (QStringList{"A", "B", "C"}));
    QVERIFY(s.server.waitForOutput("\"GET /scroller.txt\" 200"));

    // Exactly RefreshMs after the last start is not yet due: real ticks come for three periods and
    // start nothing, and one millisecond more is enough. The count began 0x100 short of the wrap,
    // so it now reads RefreshMs - 256; only the unsigned difference from the start still gives
    // RefreshMs.
    ticks.advance(NewsTicker::RefreshMs);
    ticker.timerFired();
    QTest::qWait(3 * NewsTicker::PeriodMs);
    QCOMPARE(started.count(), 1);
    ticks.advance(1);
    QTRY_COMPARE(started.count(), 2);
}

void NewsTickerTest::busyClientStartsNone() {
    TickerServer s("127.0.30.21", "slow news", {"--delay", "1500"});
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("webserver", "127.0.30.21:8000");
    ManualTicks ticks(1000);
    NewsTicker ticker;
    QSignalSpy started(&ticker, &NewsTicker::downloadStarted);
    QSignalSpy changed(&ticker, &NewsTicker::changed);
    ticker.switchOn();
    QTRY_COMPARE(started.count(), 1);
    QVERIFY(ticker.isDownloading());
    // Due again, but the client is still busy: nothing new starts.
    ticks.advance(NewsTicker::RefreshMs + 1);
    ticker.timerFired();
    QCOMPARE(started.count(), 1);
    // The clock is not moved again, so the second start below can come only if the tick that found
    // the client busy did not count as a start.
    QTRY_COMPARE(ticker.items(), QStringList{"slow news"});
    // The next tick finds the client free and more than fifteen minutes since the last start.
    QTRY_COMPARE(started.count(), 2);
}

void NewsTickerTest::documents_data() {
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a new document replaces the items")
        << QByteArray("X\nY") << QStringList() << QStringList{"X", "Y"};
    QTest::newRow("zero bytes leave the items")
        << QByteArray() << QStringList() << QStringList{"A", "B", "C"};
    // A 404 does not discard the body, and each line becomes an item. The adjacent literals
    // holding the links join into one string, so the page gives six items.
    QTest::newRow("an error page is shown as text")
        << QByteArray("X") << QStringList{"--http-status", "404"}
        << QStringList{"<!DOCTYPE html>",
                       "<html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>",
                       "<body><h1>404 Not Found</h1>",
                       "<p>The server was told to fail.</p>",
                       "<p><a href=\"/home/\">Tunemark home</a> | <a href=\"/how/\">Help</a> | "
                       "<a href=\"/download\">Download</a></p>",
                       "</body></html>"};
    QTest::newRow("a refused connection leaves the items")
        << QByteArray("X") << QStringList{"--refuse"} << QStringList{"A", "B", "C"};
    QTest::newRow("a broken transfer leaves the items")
        << QByteArray("X\nY\nZ") << QStringList{"--close-mid-body"} << QStringList{"A", "B", "C"};
}

// The first document comes from one server, the second from another: a new webserver setting
// counts from the next download.
void NewsTickerTest::documents() {
    QFETCH(QByteArray, second);
    QFETCH(QStringList, faults);
    TickerServer first("127.0.30.22", "A\nB\nC");
    QVERIFY2(first.server.start(), qPrintable(first.server.errorString()));
    TickerServer other("127.0.30.23", second, faults);
    QVERIFY2(other.server.start(), qPrintable(other.server.errorString()));
    writeSettingByName("webserver", "127.0.30.22:8000");
    ManualTicks ticks(5000);
    NewsTicker ticker;
    ticker.switchOn();
    QTRY_COMPARE(ticker.items(), (QStringList{"A", "B", "C"}));
    QTRY_VERIFY(!ticker.isDownloading());

    writeSettingByName("webserver", "127.0.30.23:8000");
    QSignalSpy started(&ticker, &NewsTicker::downloadStarted);
    ticks.advance(NewsTicker::RefreshMs + 1);
    // Rows that expect unchanged items would also match before the download had run. Seeing it
    // start and then end makes the comparison mean something, and requires that a failed download
    // frees the client too.
    QTRY_COMPARE(started.count(), 1);
    QTRY_VERIFY(!ticker.isDownloading());
    QTEST(ticker.items(), "expected");
}

void NewsTickerTest::offKeepsItemsAndStopsDownloads() {
    TickerServer s("127.0.30.24", "A\nB");
    QVERIFY2(s.server.start(), qPrintable(s.server.errorString()));
    writeSettingByName("webserver", "127.0.30.24:8000");
    ManualTicks ticks(100);
    NewsTicker ticker;
    QSignalSpy started(&ticker, &NewsTicker::downloadStarted);
    ticker.switchOn();
    QTRY_COMPARE(ticker.items(), (QStringList{"A", "B"}));
    QCOMPARE(ticker.frame(), (TickerFrame{0, 1, 0}));

    QSignalSpy changed(&ticker, &NewsTicker::changed);
    ticker.toggle();
    QVERIFY(!ticker.isOn());
    QCOMPARE(changed.count(), 1);
    // Far enough for a download to fall due and for the first item's 3000 ms rest to end. With the
    // ticker off, neither may show, though real time for three ticks goes by.
    ticks.advance(NewsTicker::RefreshMs + 3500);
    QTest::qWait(3 * NewsTicker::PeriodMs);
    QCOMPARE(started.count(), 1);
    QCOMPARE(ticker.frame(), (TickerFrame{0, 1, 0}));

    // On again: the stored items go on from where they stood, and the overdue download starts.
    ticker.toggle();
    QVERIFY(ticker.isOn());
    QCOMPARE(ticker.items(), (QStringList{"A", "B"}));
    // The wait also lets a tick come before the clock moves again. The rest is long over, so the
    // slide is timed from here: 1000 ms later, at 200 ms a pixel, the rise is 5. Begun only by the
    // timerFired() below, it would still be 0.
    QTRY_COMPARE(started.count(), 2);
    ticks.advance(1000);
    ticker.timerFired();
    QCOMPARE(ticker.frame(), (TickerFrame{0, 1, 5, true}));
}

QTEST_GUILESS_MAIN(NewsTickerTest)
#include "tst_newsticker.moc"
