/*
 * Runs whole refreshes against list servers on loopback addresses and checks the download step:
 * which server is asked, what ends an attempt, and what reaches the gauge, the status texts and
 * the messages. A test starts its servers first, then calls refresh(), which returns when the
 * refresh is over, so the checks can follow directly. An address without a server refuses the
 * connection, which stands for a list server that is down. Timers and the in-process proxy work
 * because the event loop keeps running while refresh() waits.
 */
#include "enginesupport.h"
#include "model/netutils.h"
#include "support/companionserver.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test live on 127.0.4.x; nothing listens on an address unless the test
// starts a server there.
const QByteArray Server1 = "127.0.4.1";
const QByteArray Server2 = "127.0.4.2";

// The arguments are taken by value, so the rig's own list stays as it was and the fault options go
// at the end.
QStringList with(QStringList arguments, const QStringList& more) {
    return arguments + more;
}

// Station rows start at 1. A grid without stations still keeps one blank row, so gridRowCount() is
// 2 there while this count is 0; that is why the address cell is tested and not just the row
// count.
int stationRows(const StationGridModel& grid) {
    int n = 0;
    for (int r = 1; r < grid.gridRowCount(); ++r)
        n += grid.cellText(r, ColAddress).isEmpty() ? 0 : 1;
    return n;
}

// An HTTP proxy that wants credentials: it challenges the first request, and answers a request
// that brings them with a small list document. It records what it was sent.
class ChallengingProxy : public QObject {
public:
    explicit ChallengingProxy(const QHostAddress& address) {
        // No port is given, so the system picks a free one, and port() reads it back. It stays 0
        // if listening failed, which the test checks before using it.
        server_.listen(address);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Takes every waiting connection, since more than one may be queued by the time the
            // handler runs.
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QByteArray> requests;

private:
    // A request can arrive in several pieces, so the bytes are gathered per socket until the blank
    // line that ends the headers. Until then nothing is recorded or answered.
    void serve(QTcpSocket* s) {
        QByteArray& pending = buffers_[s];
        pending += s->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray request = pending.left(end);
        // Drops the request together with its four-byte end mark, so that a second request on the
        // same connection starts at the front of the buffer.
        pending.remove(0, end + 4);
        requests.append(request);
        if (!request.contains("Proxy-Authorization:")) {
            // The zero length tells the client that the challenge is complete, so it can repeat
            // the request with credentials without waiting for a body.
            s->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"t\"\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // Backslashes separate the values: a field count of 2, the two field names, then one
        // record with an address and a name. It yields a single station row.
        const QByteArray body = "\\fieldcount\\2\\ip\\hostname\\127.0.4.77:8000\\Via Proxy";
        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace

class TestListDownload : public QObject {
    Q_OBJECT

private slots:
    void server1Answers() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(rig.serverArguments(Server1));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The genre selects the document: 7 asks for /info-Rock, while the host's default of 1
        // asks for /info- with nothing after the dash. It has to be set before the refresh.
        rig.host.genre = 7;
        rig.refresh();
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(server.waitForOutput("\"GET /info-Rock\" 200"));
        QVERIFY(stationRows(rig.grid) > 0);
        QCOMPARE(rig.engine->stationCount(), stationRows(rig.grid));
        QCOMPARE(rig.host.panels.value(TotalsPanel),
                 totalsSummary(rig.engine->listenerTotal(), rig.engine->stationCount()));
        // The overall status goes up first and comes down last, with the download status inside
        // it. After the refresh nothing may be left shown, and each removal must have matched a
        // shown text.
        QCOMPARE(rig.host.pushed.first(), QStringLiteral("Querying Servers"));
        QCOMPARE(rig.host.pushed.at(1), QStringLiteral("Getting Server List (0)"));
        QCOMPARE(rig.host.removed.last(), QStringLiteral("Querying Servers"));
        QVERIFY(rig.host.shown.isEmpty());
        QVERIFY(rig.host.unmatched.isEmpty());
        QVERIFY(rig.engine->idle());
    }

    void fallsBackToServer2() {
        EngineRig rig(Server1, Server2);
        // Only the second address has a server, so the first attempt is refused and the list has
        // to come from the fallback.
        CompanionServer server(rig.serverArguments(Server2));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        rig.refresh();
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(server.waitForOutput("\"GET /info-\" 200"));
        QVERIFY(stationRows(rig.grid) > 0);
        // "Querying Servers" and one download status, never a second one for the retry.
        QCOMPARE(rig.host.mostShown, 2);
        QVERIFY(rig.host.unmatched.isEmpty());
        QVERIFY(rig.host.shown.isEmpty());
    }

    void bothServersDown() {
        EngineRig rig(Server1, Server2);
        rig.refresh();
        // Two attempts failed, but only one message may reach the person.
        QCOMPARE(rig.messages(), QStringList{"Error: GET Failed !\r\n0 Connection refused"});
        // The two rows are row 0 and one blank row.
        QCOMPARE(rig.grid.gridRowCount(), 2);
        QCOMPARE(rig.grid.cellText(1, ColAddress), QByteArray());
        QVERIFY(rig.host.shown.isEmpty());
        QVERIFY(rig.engine->idle());
    }

    // An error page is a document, so list server 2 is not asked; the parse rejects it.
    void errorPageIsRejectedByTheParse() {
        EngineRig rig(Server1, Server2);
        CompanionServer failing(with(rig.serverArguments(Server1), {"--http-status", "503"}));
        CompanionServer spare(rig.serverArguments(Server2));
        QVERIFY2(failing.start(), qPrintable(failing.errorString()));
        QVERIFY2(spare.start(), qPrintable(spare.errorString()));
        rig.refresh();
        QCOMPARE(rig.messages().size(), 1);
        QVERIFY2(rig.messages().first().startsWith("Error: Expected: fieldcount, Got: "),
                 qPrintable(rig.messages().first()));
        QVERIFY(rig.messages().first().contains("503"));
        // The spare server is running and would have logged a request, so the silence shows that
        // it was not asked.
        QVERIFY(!spare.output().contains("/info-"));
        QCOMPARE(rig.grid.gridRowCount(), 2);
        QVERIFY(rig.engine->idle());
    }

    void withoutContentLengthTheGaugeTopIsOne() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(with(rig.serverArguments(Server1), {"--no-content-length"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The watch must be connected before the refresh, since it only sees signals sent from
        // then on.
        GridWatch watch(rig.grid, rig.gauge);
        rig.refresh();
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(stationRows(rig.grid) > 0);
        // The download's states come first, before the pass sets the station count as maximum.
        QVERIFY(!watch.gaugeStates.isEmpty());
        QCOMPARE(watch.gaugeStates.first().maximum, 1);
        QCOMPARE(watch.gaugeStates.first().position, 0);
        bool reachedTop = false;
        // States are read up to the first one with another maximum, where the download's part
        // ends. Within that part the position stays between 0 and 1 and has to reach 1.
        for (const auto& state : watch.gaugeStates) {
            if (state.maximum != 1)
                break;
            QVERIFY(state.position >= 0 && state.position <= 1);
            reachedTop = reachedTop || state.position == 1;
        }
        QVERIFY(reachedTop);
    }

    void contentLengthSetsTheGaugeInKilobytes() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(rig.serverArguments(Server1));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, rig.gauge);
        rig.refresh();
        // Above 2048 bytes the size is more than 2 KB, so the gauge top cannot be mistaken for the
        // 1 that is used when the length is unknown.
        QVERIFY(rig.engine->contentLength() > 2048);
        const int kilobytes = roundByTenths(rig.engine->contentLength() / 1024.0L);
        QCOMPARE(watch.gaugeStates.first().maximum, kilobytes);
        // Stays -1 if no state carries the kilobyte maximum, and then the comparison below fails.
        int lastDownloadPosition = -1;
        for (const auto& state : watch.gaugeStates) {
            if (state.maximum != kilobytes)
                break;
            lastDownloadPosition = state.position;
        }
        QCOMPARE(lastDownloadPosition, kilobytes);
        QCOMPARE(rig.engine->receivedBytes(), rig.engine->contentLength());
    }

    // The user presses refresh during the download: it ends at once, the fallback too, and
    // the pass skips its rows.
    void abortDuringDownload() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(with(rig.serverArguments(Server1), {"--delay", "5000"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, rig.gauge);
        // Fires while refresh() is waiting for the delayed answer, so the abort lands in the
        // middle of the download.
        QTimer::singleShot(200, [&] { rig.engine->requestAbort(); });
        QElapsedTimer clock;
        clock.start();
        rig.refresh();
        // The server holds its answer back for longer than this bound, so an earlier return is
        // owed to the abort and not to the server.
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(rig.messages().size(), 1);
        QVERIFY(rig.messages().first().startsWith("Error: GET Failed !\r\n"));
        QCOMPARE(rig.grid.gridRowCount(), 2);
        QVERIFY(watch.selectedRows.isEmpty()); // no sort, no selection
        QVERIFY(rig.host.shown.isEmpty());
        QVERIFY(rig.engine->idle());
        // The request to abort must be used up by the refresh it ended; otherwise the next one
        // would stop as well.
        QVERIFY(!rig.engine->abortRequested());
    }

    // Both time limits count from the start of the attempt, whatever the tick count reads;
    // with one list server there is no second attempt.
    void timeLimits_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<uint>("ticksStartAt");
        QTest::newRow("no headers in time") << QStringList{"--delay", "30000"} << 1000u;
        QTest::newRow("slow body") << QStringList{"--slow", "1000"} << 1000u;
        // Starts 2001 ticks before the 32-bit count returns to 0, which at factor 100 happens
        // about 20 ms after the clock is made. A limit measured as an unsigned difference still
        // holds across that point.
        QTest::newRow("slow body across the tick wrap")
            << QStringList{"--slow", "1000"} << 0xFFFFFFFFu - 2000u;
    }
    void timeLimits() {
        QFETCH(QStringList, fault);
        QFETCH(uint, ticksStartAt);
        ScaledTicks fast(100, ticksStartAt);
        // Installed before the rig is built and, as locals go in reverse order, removed after it
        // is gone. The engine thus sees one clock for its whole life.
        ScopedTicks useFast(fast);
        // Giving the same address twice leaves a single list server, so the message comes from the
        // one attempt under test.
        EngineRig rig(Server1, Server1);
        CompanionServer server(with(rig.serverArguments(Server1), fault));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QElapsedTimer clock;
        clock.start();
        rig.refresh();
        // 35 s of ticks pass in 350 ms; the whole body would need far longer.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rig.messages(), QStringList{"Error: GET Failed !\r\n0 Time limit exceeded"});
        QCOMPARE(rig.grid.gridRowCount(), 2);
        QVERIFY(rig.engine->idle());
    }

    // A body cut off in the middle is not the station list: its last record could carry half
    // an address. List server 2 is asked instead.
    void bodyCutOffIsNotAList() {
        EngineRig rig(Server1, Server2);
        CompanionServer broken(with(rig.serverArguments(Server1), {"--close-mid-body"}));
        QVERIFY2(broken.start(), qPrintable(broken.errorString()));
        rig.refresh();
        // The refusal comes from the second address, where nothing listens yet. It shows that the
        // cut-off body made the engine go on to the fallback.
        QCOMPARE(rig.messages(), QStringList{"Error: GET Failed !\r\n0 Connection refused"});
        QCOMPARE(rig.grid.gridRowCount(), 2);

        CompanionServer spare(rig.serverArguments(Server2));
        QVERIFY2(spare.start(), qPrintable(spare.errorString()));
        // Drops the first refresh's error, so that the check below sees only messages from the
        // second.
        rig.seams.ui.messages.clear();
        rig.refresh();
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(stationRows(rig.grid) > 0);
        QVERIFY(rig.host.unmatched.isEmpty());
    }

    void documentPastTheLimitIsRefused() {
        EngineRig rig(Server1, Server1);
        CompanionServer server(rig.serverArguments(Server1));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The sample list is larger than 1000 bytes, so an otherwise healthy server goes past the
        // limit.
        rig.engine->setDocumentLimit(1000);
        rig.refresh();
        QCOMPARE(rig.messages(), QStringList{"Error: GET Failed !\r\n0 Document too large"});
        QCOMPARE(rig.grid.gridRowCount(), 2);
    }

    void failureAfterSuccessShowsNoOldStations() {
        EngineRig rig(Server1, Server2);
        // Held by pointer so that the server can be stopped between the two refreshes.
        auto server = std::make_unique<CompanionServer>(rig.serverArguments(Server1));
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        rig.refresh();
        QVERIFY(stationRows(rig.grid) > 0);
        server.reset();
        rig.refresh();
        QCOMPARE(rig.messages().size(), 1);
        // The rows of the first refresh must be gone, not left standing beside the error.
        QCOMPARE(stationRows(rig.grid), 0);
    }

    void downloadGoesThroughTheProxy() {
        EngineRig rig(Server1, Server2);
        ChallengingProxy proxy(QHostAddress(QStringLiteral("127.0.4.9")));
        QVERIFY(proxy.port() != 0);
        // The password comes before the user name, as the expected header below shows. No list
        // server runs in this test, so the station can only have come through the proxy.
        rig.engine->setProxy("127.0.4.9", QByteArray::number(proxy.port()), "s3cret", "alice");
        QVERIFY(rig.engine->proxyInUse());
        rig.refresh();
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QCOMPARE(rig.grid.cellText(1, ColAddress), QByteArray("127.0.4.77:8000"));
        QVERIFY(!proxy.requests.isEmpty());
        // A request to a proxy names the full URL, not just the path. This is the first one, sent
        // before the proxy asked for credentials.
        QVERIFY(proxy.requests.first().startsWith("GET http://127.0.4.1:8000/info- HTTP/1.1"));
        QVERIFY(proxy.requests.last().contains("Proxy-Authorization: Basic " +
                                               QByteArray("alice:s3cret").toBase64()));

        rig.engine->setProxy("", "", "", "");
        QVERIFY(!rig.engine->proxyInUse());
    }
};

QTEST_GUILESS_MAIN(TestListDownload)
#include "tst_listdownload.moc"
