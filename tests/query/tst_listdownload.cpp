#include "model/netutils.h"
#include "query/listcopies.h"
#include "query/listdownload.h"
#include "query/listformat.h"
#include "support/companionserver.h"
#include "support/enginesupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test live on 127.0.4.x; nothing listens on an address unless the test
// starts a server there.
const QByteArray Server1 = "127.0.4.1";
const QByteArray Server2 = "127.0.4.2";

QStringList with(QStringList arguments, const QStringList& more) {
    return arguments + more;
}

// Counts rows that have an address. The row count itself will not do, because a grid without
// stations still holds one blank row.
int stationRows(const StationGridModel& grid) {
    int n = 0;
    for (int r = 0; r < grid.rowCount(); ++r)
        n += grid.cellText(r, ColAddress).isEmpty() ? 0 : 1;
    return n;
}

// An HTTP proxy that wants credentials: it challenges the first request, and answers a request
// that brings them with a small list document. It records what it was sent.
class ChallengingProxy : public QObject {
public:
    explicit ChallengingProxy(const QHostAddress& address) {
        // No port is given, so the system picks a free one; a test reads it from port() to
        // configure the proxy.
        server_.listen(address);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so all of them
            // are taken.
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QByteArray> requests;

private:
    // A request can arrive in pieces, so the bytes are gathered per socket until the blank line
    // that ends the headers. What follows that line stays in the buffer. The socket is left open
    // after the challenge, so the client may repeat its request on the same connection.
    void serve(QTcpSocket* s) {
        QByteArray& pending = buffers_[s];
        pending += s->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray request = pending.left(end);
        pending.remove(0, end + 4);
        requests.append(request);
        // The presence of the header alone decides the answer. Its content is compared by the
        // test, through the recorded requests.
        if (!request.contains("Proxy-Authorization:")) {
            s->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"t\"\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QByteArray body = "\\fieldcount\\2\\ip\\hostname\\127.0.4.77:8000\\Via Proxy";
        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// A web server on the list port that answers each request line as the test says, and records
// the request lines.
class ScriptedWebServer : public QObject {
public:
    using Answer = std::function<QByteArray(const QByteArray& requestLine)>;
    // The answer function runs later, from the event loop, so whatever it captures by reference
    // must be declared before the server and outlive it. The port is fixed, so two of these
    // servers need different addresses.
    ScriptedWebServer(const QByteArray& address, Answer answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress(QString::fromLatin1(address)), ListServerPort);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
    }
    // The constructor cannot report a failed listen, for instance on a port already taken, so
    // tests check this first.
    bool listening() const { return server_.isListening(); }
    QList<QByteArray> requests;

    // The exact Content-Length lets the client tell a complete body from one that was cut off.
    static QByteArray ok(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    // Serves one request per connection: it waits for the end of the headers, keeps only the
    // request line, answers and closes. An empty answer closes the connection without a response.
    void serve(QTcpSocket* s) {
        QByteArray& pending = buffers_[s];
        pending += s->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QByteArray line = pending.left(pending.indexOf("\r\n"));
        pending.clear();
        requests.append(line);
        s->write(answer_(line));
        // Qt closes the socket only after the pending bytes are written, so the answer is not cut
        // short.
        s->disconnectFromHost();
    }
    QTcpServer server_;
    Answer answer_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// The messages without the advice that follows the failure itself.
QStringList headsOf(const QStringList& messages) {
    QStringList heads;
    for (const QString& message : messages)
        heads.append(message.section(QStringLiteral("\r\n\r\n"), 0, 0));
    return heads;
}

// A loopback port nobody listens on.
quint16 closedPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress(QStringLiteral("127.0.4.9")), 0) ? probe.serverPort() : 1;
}

// The download on its own: the error each download ended with, as the person would read it.
struct DownloadRig {
    ScopedSeams seams;
    NetworkAccess access;
    ListDownload download{access};
    StatusRecorder status{download};
    QSignalSpy finished{&download, &ListDownload::finished};

    // Runs one download and waits for its end; false when it did not end in time.
    bool run(const QByteArray& server1, const QByteArray& server2) {
        download.start(genreListAddress(server1, 1), genreListAddress(server2, 1));
        return !finished.isEmpty() || finished.wait(60000);
    }
    QByteArray document() const { return finished.last().at(0).toByteArray(); }
    // The errors the downloads ended with, as "caption: text". The download itself shows
    // nothing: a message it showed would be a dialog in the middle of a refresh.
    QStringList messages() const {
        QStringList texts;
        for (const ShownMessage& m : seams.ui.messages)
            texts.append(QStringLiteral("shown during the download: ") + m.text);
        for (const QList<QVariant>& end : finished) {
            const auto error = end.at(2).value<ListError>();
            if (error)
                texts.append(error.caption + QStringLiteral(": ") + error.text);
        }
        return texts;
    }
};

} // namespace

class TestListDownload : public QObject {
    Q_OBJECT

private slots:
    void server1Answers() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(rig.serverArguments(Server1));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Genre 7 is requested as /info-Rock, which the server's output confirms below.
        rig.genre = 7;
        QVERIFY(rig.refresh());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(server.waitForOutput("\"GET /info-Rock\" 200"));
        QVERIFY(stationRows(rig.grid) > 0);
        QCOMPARE(rig.engine->stationCount(), stationRows(rig.grid));
        QCOMPARE(rig.totals,
                 totalsSummary(rig.engine->listenerTotal(), rig.engine->stationCount()));
        // The statuses are nested: the one for the whole refresh is pushed first and removed last,
        // and the download's own lies within it.
        QCOMPARE(rig.status->pushed.first(), QStringLiteral("Querying Servers"));
        QCOMPARE(rig.status->pushed.at(1), QStringLiteral("Getting Server List (0)"));
        QCOMPARE(rig.status->removed.last(), QStringLiteral("Querying Servers"));
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(rig.status->unmatched.isEmpty());
        QVERIFY(!rig.engine->busy());
    }

    void fallsBackToServer2() {
        // Nothing listens on the first address, so that attempt is refused at once and the second
        // server has to supply the list.
        EngineRig rig(Server1, Server2);
        CompanionServer server(rig.serverArguments(Server2));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(rig.refresh());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(server.waitForOutput("\"GET /info-\" 200"));
        QVERIFY(stationRows(rig.grid) > 0);
        // "Querying Servers" and one download status, never a second one for the retry.
        QCOMPARE(rig.status->mostShown, 2);
        QVERIFY(rig.status->unmatched.isEmpty());
        QVERIFY(rig.status->shown.isEmpty());
    }

    void bothServersDown() {
        EngineRig rig(Server1, Server2);
        QVERIFY(rig.refresh());
        // Two servers failed, yet there is one message; its head gives a single reason, and the
        // advice after the blank line lists both.
        QCOMPARE(headsOf(rig.messages()),
                 QStringList{"Error: GET Failed !\r\n0 Connection refused"});
        // Which servers failed, and what to try.
        QCOMPARE(rig.messages().first().section(QStringLiteral("\r\n\r\n"), 1),
                 QStringLiteral("The station list could not be fetched from the list servers "
                                "127.0.4.1:8000 (Connection refused) and 127.0.4.2:8000 "
                                "(Connection refused). Check that this computer is online, then "
                                "press Refresh (F5) to try again; when the list servers are down, "
                                "try again later."));
        QCOMPARE(rig.grid.rowCount(), 1);
        QCOMPARE(rig.grid.cellText(0, ColAddress), QByteArray());
        QVERIFY(rig.status->shown.isEmpty());
        // One pass ended, with the value false; after an abort the value is true.
        QCOMPARE(rig.passesEnded, QList<bool>{false});
        QVERIFY(!rig.engine->busy());
    }

    // An error page is a document, so list server 2 is not asked; the parse rejects it.
    void errorPageIsRejectedByTheParse() {
        EngineRig rig(Server1, Server2);
        CompanionServer failing(with(rig.serverArguments(Server1), {"--http-status", "503"}));
        CompanionServer spare(rig.serverArguments(Server2));
        QVERIFY2(failing.start(), qPrintable(failing.errorString()));
        QVERIFY2(spare.start(), qPrintable(spare.errorString()));
        QVERIFY(rig.refresh());
        QCOMPARE(rig.messages().size(), 1);
        QVERIFY2(rig.messages().first().startsWith("Error: Expected: fieldcount, Got: "),
                 qPrintable(rig.messages().first()));
        QVERIFY(rig.messages().first().contains("503"));
        // The spare server is running and could have answered, so the absence of a request in its
        // output shows that it was not asked.
        QVERIFY(!spare.output().contains("/info-"));
        QCOMPARE(rig.grid.rowCount(), 1);
        QVERIFY(rig.totals.isEmpty());
        QVERIFY(!rig.engine->busy());
    }

    void withoutContentLengthTheGaugeTopIsOne() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(with(rig.serverArguments(Server1), {"--no-content-length"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The watch has to exist before the refresh, or the first gauge states would be missed.
        GridWatch watch(rig.grid, *rig.engine);
        QVERIFY(rig.refresh());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(stationRows(rig.grid) > 0);
        // The download's states come first, before the pass sets the station count as maximum.
        QVERIFY(!watch.gaugeStates.isEmpty());
        QCOMPARE(watch.gaugeStates.first().maximum, 1);
        QCOMPARE(watch.gaugeStates.first().position, 0);
        bool reachedTop = false;
        for (const auto& state : watch.gaugeStates) {
            // A different maximum means the pass has taken over the gauge, so the download's
            // states end here. Until then the position may only be 0 or 1.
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
        GridWatch watch(rig.grid, *rig.engine);
        QVERIFY(rig.refresh());
        const ListDownload& download = rig.engine->listDownload();
        // A length above 2048 bytes gives a maximum that cannot be mistaken for the 1 used when
        // the length is unknown.
        QVERIFY(download.contentLength() > 2048);
        const int kilobytes = roundByTenths(download.contentLength() / 1024.0L);
        QCOMPARE(watch.gaugeStates.first().maximum, kilobytes);
        // No gauge position in kilobytes equals -1, so the comparison after the loop also fails
        // when no state of the download was seen.
        int lastDownloadPosition = -1;
        for (const auto& state : watch.gaugeStates) {
            if (state.maximum != kilobytes)
                break;
            lastDownloadPosition = state.position;
        }
        QCOMPARE(lastDownloadPosition, kilobytes);
        QCOMPARE(download.receivedBytes(), download.contentLength());
    }

    // The user presses refresh during the download: it ends at once, the fallback is not
    // tried, and the pass skips its rows.
    void abortDuringDownload() {
        EngineRig rig(Server1, Server2);
        CompanionServer server(with(rig.serverArguments(Server1), {"--delay", "5000"}));
        CompanionServer spare(rig.serverArguments(Server2));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY2(spare.start(), qPrintable(spare.errorString()));
        // The timer fires while refresh() waits, 200 ms into the 5000 ms the server holds back its
        // answer. Ending in under 3000 ms therefore proves that the refresh did not wait for that
        // answer.
        QTimer::singleShot(200, [&] { rig.engine->abort(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.refresh());
        QVERIFY(clock.elapsed() < 3000);
        // The person stopped it: nothing failed.
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(!spare.output().contains("/info-"));
        QCOMPARE(rig.grid.rowCount(), 1);
        QCOMPARE(rig.passesEnded, QList<bool>{true});
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(!rig.engine->busy());
    }

    // Both time limits count from the start of the attempt; with one list server there is no
    // second attempt. The limits are shortened a hundredfold.
    void timeLimits_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::newRow("no headers in time") << QStringList{"--delay", "30000"};
        QTest::newRow("slow body") << QStringList{"--slow", "1000"};
    }
    void timeLimits() {
        QFETCH(QStringList, fault);
        TemporaryHome home;
        CompanionServer server(
            with({"--listen", Server1, "--udp-port", "0", "--motd-log", home.path() + "/motd.log"},
                 fault));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        DownloadRig rig;
        // Shortened limits must be set before run(), as the attempt's time counts from its start.
        rig.download.setTimeLimits(ListDownload::HeaderLimitMs / 100,
                                   ListDownload::BodyLimitMs / 100);
        QElapsedTimer clock;
        clock.start();
        // Passing the same address twice is how the test gets a single list server, so the elapsed
        // time covers one attempt.
        QVERIFY(rig.run(Server1, Server1));
        // 350 ms of limit; the whole body would need far longer.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(headsOf(rig.messages()),
                 QStringList{"Error: GET Failed !\r\n0 Time limit exceeded"});
        // Stopping the transfer at the limit must not report a second end. The one signal carries
        // an empty document and the same reason as the message.
        QCOMPARE(rig.finished.size(), 1);
        QCOMPARE(rig.document(), QByteArray());
        QCOMPARE(rig.finished.last().at(1).toString(), QStringLiteral("0 Time limit exceeded"));
        QVERIFY(rig.status.shown.isEmpty());
        QVERIFY(!rig.download.running());
    }

    // A body cut off in the middle is not the station list: its last record could carry half
    // an address. List server 2 is asked instead.
    void bodyCutOffIsNotAList() {
        EngineRig rig(Server1, Server2);
        CompanionServer broken(with(rig.serverArguments(Server1), {"--close-mid-body"}));
        QVERIFY2(broken.start(), qPrintable(broken.errorString()));
        QVERIFY(rig.refresh());
        // Server 2 is not running yet, so the reason shown belongs to the last attempt, the
        // refused connection, and not to the body that was cut off.
        QCOMPARE(headsOf(rig.messages()),
                 QStringList{"Error: GET Failed !\r\n0 Connection refused"});
        QCOMPARE(rig.grid.rowCount(), 1);

        CompanionServer spare(rig.serverArguments(Server2));
        QVERIFY2(spare.start(), qPrintable(spare.errorString()));
        // The first refresh left its error here; without clearing it the check for no messages
        // would fail. The broken server still runs, so this refresh meets the cut body again
        // before it turns to server 2.
        rig.seams.ui.messages.clear();
        QVERIFY(rig.refresh());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QVERIFY(stationRows(rig.grid) > 0);
        QVERIFY(rig.status->unmatched.isEmpty());
    }

    void documentPastTheLimitIsRefused() {
        // Both addresses are the same, so no second attempt can replace the reason with one of its
        // own.
        EngineRig rig(Server1, Server1);
        CompanionServer server(rig.serverArguments(Server1));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The limit is in bytes and lies well below the size of the list this server sends.
        rig.engine->setDocumentLimit(1000);
        QVERIFY(rig.refresh());
        QCOMPARE(headsOf(rig.messages()),
                 QStringList{"Error: GET Failed !\r\n0 Document too large"});
        QCOMPARE(rig.grid.rowCount(), 1);
    }

    // A body that grows by doubling holds two buffers while it is copied, so a list near the
    // limit would cost about three times its size. With its length announced, it arrives in
    // one buffer of that size; an announced length past the limit is refused as before.
    void announcedLengthIsOneBuffer_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("kept");
        QTest::newRow("within the limit") << qint64(64) * 1024 * 1024 << true;
        QTest::newRow("past the limit") << qint64(1024) * 1024 << false;
    }
    void announcedLengthIsOneBuffer() {
        QFETCH(qint64, limit);
        QFETCH(bool, kept);
        QByteArray body = "\\fieldcount\\1\\ip";
        body.append(QByteArray(8 * 1024 * 1024 - body.size(), '\\'));
        ScriptedWebServer server1(Server1, [&](const QByteArray&) {
            return ScriptedWebServer::ok(body);
        });
        QVERIFY(server1.listening());
        DownloadRig rig;
        rig.download.setDocumentLimit(limit);
        QVERIFY(rig.run(Server1, Server1));
        if (!kept) {
            QCOMPARE(headsOf(rig.messages()),
                     QStringList{"Error: GET Failed !\r\n0 Document too large"});
            return;
        }
        const QByteArray document = rig.document();
        QCOMPARE(document.size(), body.size());
        QVERIFY(document == body);
        QCOMPARE(document.capacity(), body.size());
    }

    // A streamed body reaches its reader block by block, each attempt's first block marked, and
    // the download keeps none of it; the body of an attempt that broke off is no document.
    void streamedBodyIsHandedOverAsItArrives() {
        QByteArray body = "\\fieldcount\\1\\ip";
        body.append(QByteArray(4 * 1024 * 1024 - body.size(), '\\'));
        // List server 1 claims more than it sends.
        ScriptedWebServer server1(Server1, [&](const QByteArray&) {
            return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                   QByteArray::number(body.size() + 1) + "\r\n\r\n" + body;
        });
        ScriptedWebServer server2(Server2, [&](const QByteArray&) {
            return ScriptedWebServer::ok(body);
        });
        QVERIFY(server1.listening() && server2.listening());
        DownloadRig rig;
        QByteArray streamed;
        QList<qsizetype> attemptsBegan;
        QObject::connect(&rig.download, &ListDownload::blockArrived,
                         [&](const QByteArray& block, bool first) {
                             if (first) {
                                 attemptsBegan.append(streamed.size());
                                 streamed.clear();
                             }
                             streamed += block;
                         });
        rig.download.start(genreListAddress(Server1, 1), genreListAddress(Server2, 1),
                           ListDownload::Body::Streamed);
        QVERIFY(rig.finished.wait(60000));
        QCOMPARE(server1.requests.size(), 1);
        QCOMPARE(server2.requests.size(), 1);
        // Some of the first body came before it broke off.
        QCOMPARE(attemptsBegan.size(), 2);
        QCOMPARE(attemptsBegan.first(), 0);
        QVERIFY(attemptsBegan.last() > 0);
        QVERIFY(streamed == body);
        QCOMPARE(rig.finished.size(), 1);
        QCOMPARE(rig.document(), QByteArray());
        QCOMPARE(rig.finished.last().at(1).toString(), QString());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
    }

    void failureAfterSuccessShowsNoOldStations() {
        EngineRig rig(Server1, Server2);
        auto server = std::make_unique<CompanionServer>(rig.serverArguments(Server1));
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        QVERIFY(rig.refresh());
        QVERIFY(stationRows(rig.grid) > 0);
        server.reset();
        // Without the offline copy of the list (tst_offlinecopy shows the pass with it).
        QTRY_VERIFY(!QDir(ListCopies::defaultFolder()).isEmpty(QDir::Files));
        QVERIFY(QDir(ListCopies::defaultFolder()).removeRecursively());
        QVERIFY(rig.refresh());
        QCOMPARE(rig.messages().size(), 1);
        QCOMPARE(stationRows(rig.grid), 0);
    }

    void redirects_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same server, other path") << QByteArray("/info-Rock") << true;
        QTest::newRow("same origin, whole address")
            << QByteArray("http://127.0.4.1:8000/info-Rock") << true;
        // Each of the last three rows changes one part of the origin, the host, the port or the
        // scheme; any one of them is enough to stop the redirect.
        QTest::newRow("another host") << QByteArray("http://127.0.4.3:8000/info-") << false;
        QTest::newRow("another port") << QByteArray("http://127.0.4.1:8001/info-") << false;
        QTest::newRow("another scheme") << QByteArray("https://127.0.4.1:8000/info-") << false;
    }

    // A list server may move its list within itself; a redirect to anywhere else would have
    // that host's body parsed as the station list.
    void redirects() {
        QFETCH(QByteArray, location);
        QFETCH(bool, followed);
        ScriptedWebServer elsewhere("127.0.4.3", [](const QByteArray&) {
            return ScriptedWebServer::ok("\\fieldcount\\1\\ip\\6.6.6.6:66");
        });
        QVERIFY(elsewhere.listening());
        // Only /info-Rock delivers a list; the first request asks for another path and gets the
        // redirect. A followed row thus ends with a document that only the second request can
        // bring.
        ScriptedWebServer server1(Server1, [&location](const QByteArray& line) {
            if (line.startsWith("GET /info-Rock "))
                return ScriptedWebServer::ok("\\fieldcount\\1\\ip\\127.0.4.1:8000");
            return "HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + location +
                   "\r\nContent-Length: 0\r\n\r\n";
        });
        QVERIFY(server1.listening());
        DownloadRig rig;
        QVERIFY(rig.run(Server1, Server1));
        QVERIFY(elsewhere.requests.isEmpty());
        if (followed) {
            QCOMPARE(rig.document(), QByteArray("\\fieldcount\\1\\ip\\127.0.4.1:8000"));
            QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        } else {
            QVERIFY(rig.document().isEmpty());
            QCOMPARE(rig.messages().size(), 1);
            QVERIFY(rig.messages().first().startsWith(QStringLiteral("Error: GET Failed !")));
            // Says why, as the banner and the ticker do.
            QVERIFY2(rig.messages().first().contains(QStringLiteral("Insecure redirect")),
                     qPrintable(rig.messages().first()));
        }
    }

    // A list cut at a bound says so in the status line until the next pass.
    void cutListIsNoted() {
        EngineRig rig(Server1, Server2);
        // With a bound of 256 the header announces 257 fields. After ip, 256 backslashes open 256
        // empty names; the next one opens the address, and the last 256 give the remaining empty
        // values. The address is in the first field, so it survives the cut.
        QByteArray body = "\\fieldcount\\" + QByteArray::number(MaxListFields + 1) + "\\ip";
        body +=
            QByteArray(MaxListFields, '\\') + "\\127.0.4.1:8000" + QByteArray(MaxListFields, '\\');
        bool whole = false;
        ScriptedWebServer server1(Server1, [&](const QByteArray& line) {
            if (!line.startsWith("GET "))
                return QByteArray(); // the station's own status query
            return ScriptedWebServer::ok(whole ? "\\fieldcount\\1\\ip\\127.0.4.1:8000" : body);
        });
        QVERIFY(server1.listening());
        QVERIFY(rig.refresh());
        QCOMPARE(rig.grid.cellText(0, ColAddress), QByteArray("127.0.4.1:8000"));
        const QString notice = QStringLiteral("List fields past the first 256 ignored");
        // The notice is still on display after the pass has ended, unlike the statuses of the
        // download.
        QCOMPARE(rig.status->shown, QStringList{notice});
        // The answer function holds this variable by reference, so the running server sends the
        // short list from now on.
        whole = true;
        QVERIFY(rig.refresh());
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(rig.status->removed.contains(notice));
        QVERIFY(rig.status->unmatched.isEmpty());
    }

    void downloadGoesThroughTheProxy() {
        EngineRig rig(Server1, Server2);
        ChallengingProxy proxy(QHostAddress(QStringLiteral("127.0.4.9")));
        QVERIFY(proxy.port() != 0);
        rig.engine->setProxy(
            HttpProxy{"127.0.4.9", QByteArray::number(proxy.port()), "alice", "s3cret"});
        QVERIFY(rig.engine->proxyInUse());
        QVERIFY(rig.refresh());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        // This address exists only in the proxy's document, and no list server is running, so the
        // row proves the way the list came.
        QCOMPARE(rig.grid.cellText(0, ColAddress), QByteArray("127.0.4.77:8000"));
        QVERIFY(!proxy.requests.isEmpty());
        // A proxy is sent the whole address in the request line, where a web server would get the
        // path alone.
        QVERIFY(proxy.requests.first().startsWith("GET http://127.0.4.1:8000/info- HTTP/1.1"));
        // Only the last request is sure to carry the credentials, since the first one is what
        // provokes the challenge. Basic authentication joins user and password with a colon and
        // encodes them as base64.
        QVERIFY(proxy.requests.last().contains("Proxy-Authorization: Basic " +
                                               QByteArray("alice:s3cret").toBase64()));

        // An empty setting turns the proxy off again.
        rig.engine->setProxy(HttpProxy{});
        QVERIFY(!rig.engine->proxyInUse());
    }

    // A proxy that refuses: the message names the proxy, not the list servers, and says where
    // to change it.
    void refusingProxyIsNamed() {
        EngineRig rig(Server1, Server2);
        // The list server is up and would answer a direct request, so its silent output at the end
        // shows that the download did not go around the proxy.
        CompanionServer server(rig.serverArguments(Server1));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const quint16 port = closedPort();
        rig.engine->setProxy(HttpProxy{"127.0.4.9", QByteArray::number(port), {}, {}});
        QVERIFY(rig.refresh());
        QCOMPARE(rig.messages().size(), 1);
        // Skips the head and takes the advice after the first blank line, which has to name the
        // proxy with its port.
        const QString advice = rig.messages().first().section(QStringLiteral("\r\n\r\n"), 1);
        QVERIFY2(advice.startsWith(
                     QStringLiteral("The proxy 127.0.4.9:%1 could not be used.").arg(port)),
                 qPrintable(advice));
        QVERIFY(advice.contains(QStringLiteral("\"Configure\"")));
        QVERIFY(!server.output().contains("/info-"));
    }
};

QTEST_GUILESS_MAIN(TestListDownload)
#include "tst_listdownload.moc"
