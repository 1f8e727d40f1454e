// The refresh pass from start to end against tunemark-server on loopback: over the real network
// to the sample catalogue's loopback stations, and with scripted round trips where a test must
// step in at a given moment.
#include "model/favouritelist.h"
#include "platform/verboselog.h"
#include "query/listformat.h"
#include "query/listwriter.h"
#include "query/stationqueries.h"
#include "support/companionserver.h"
#include "support/enginesupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test live on 127.0.7.x.
const QByteArray ListServer = "127.0.7.1";
const QByteArray NoServer = "127.0.7.2";

QStringList with(QStringList arguments, const QStringList& more) {
    return arguments + more;
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every echo answered after the same time.
ScriptedEchoNetwork::Answer answerAfter(int ms) {
    return [ms](const QByteArray&, int) { return std::optional<int>(ms); };
}

// Answers every HTTP request with the same list document, whether asked as the list server or
// as a proxy on the way to it.
class ListAnswerer : public QObject {
public:
    ListAnswerer(const QByteArray& address, quint16 port, const QByteArray& document)
        : reply_("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(document.size()) + "\r\n\r\n" + document) {
        server_.listen(QHostAddress(QString::fromLatin1(address)), port);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    QByteArray& pending = buffers_[s];
                    pending += s->readAll();
                    if (!pending.contains("\r\n\r\n"))
                        return;
                    requests.append(pending.left(pending.indexOf("\r\n")));
                    pending.clear();
                    s->write(reply_);
                    s->disconnectFromHost();
                });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QByteArray> requests;

private:
    QByteArray reply_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// A list of `count` stations on 127.0.7.100 and up.
QByteArray listOf(int count) {
    std::vector<Station> stations(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Station& s = stations[static_cast<std::size_t>(i)];
        s.address = "127.0.7." + QByteArray::number(100 + i);
        s.port = "8000";
        s.name = "Station " + QByteArray::number(i);
    }
    return writeStationList(stations);
}

int placeholdersIn(const StationGridModel& grid) {
    int n = 0;
    for (int r = 0; r < grid.rowCount(); ++r)
        n += grid.row(r).namePicture == PicNotQueried ? 1 : 0;
    return n;
}

} // namespace

class TestStationDirectory : public QObject {
    Q_OBJECT

private slots:
    // The pass names its echo method only in the verbose log, which these tests read.
    void initTestCase() { enableVerboseLog(); }

    // A whole pass over the sample catalogue with real echo requests to its loopback stations.
    void passOverTheSampleCatalogue() {
        EngineRig rig(ListServer, NoServer);
        // Favourites come from the file, whatever the letter case or repetition.
        const QByteArray favourite1 = "127.0.10.3:8000", favourite2 = "127.0.10.4:9000";
        writeFile(rig.dataFolder() + "/favors.txt",
                  favourite1 + "\r\n" + favourite2 + "\r\n" + favourite1 + "\r\n");
        rig.makeEngine();
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, *rig.engine);
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Station round trips measured by (ICMP ping "
                                                "socket|raw ICMP socket|TCP connect time)$"));
        QSignalSpy written(rig.engine.get(), &StationDirectory::rowsWritten);
        QVERIFY(rig.refresh());

        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QCOMPARE(rig.passesEnded, QList<bool>{false});
        const int n = rig.engine->stationCount();
        QVERIFY(n > 100);
        QCOMPARE(rig.grid.rowCount(), n);
        // Rows arrive in batches, not one signal each.
        QVERIFY(!written.isEmpty());
        QVERIFY2(written.size() < n / 2, qPrintable(QString::number(written.size())));
        // Every row written once, with its own station.
        QCOMPARE(watch.rowWrites.size(), n);
        for (auto it = watch.rowWrites.cbegin(); it != watch.rowWrites.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QCOMPARE(watch.rowWrites.firstKey(), 0);
        QCOMPARE(watch.rowWrites.lastKey(), n - 1);
        QCOMPARE(rig.engine->echoesSent(), 2 * n);

        int ticked = 0;
        qint64 previousPing = -1;
        for (int r = 0; r < n; ++r) {
            const StationRow& row = rig.grid.row(r);
            QVERIFY(row.namePicture != PicNotQueried);
            QVERIFY(row.cell(ColPing).toInt() < EchoTimeoutMs); // loopback answers
            const bool favourite =
                row.cell(ColAddress) == favourite1 || row.cell(ColAddress) == favourite2;
            QCOMPARE(row.favourite, favourite);
            QVERIFY(row.hasCheckBox);
            QCOMPARE(row.cell(ColFavourite), favourite ? QByteArray(" ") : QByteArray());
            ticked += row.favourite ? 1 : 0;
            // Sorted by ping, ascending.
            QVERIFY(row.cell(ColPing).toLongLong() >= previousPing);
            previousPing = row.cell(ColPing).toLongLong();
        }
        QCOMPARE(ticked, 2);

        QVERIFY(!watch.gaugeStates.isEmpty());
        for (const auto& s : watch.gaugeStates)
            QVERIFY(s.position >= 0 && s.position <= s.maximum);
        QCOMPARE(watch.maximum(), n);
        QCOMPARE(watch.position(), 0);
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(rig.status->unmatched.isEmpty());
        QVERIFY(!rig.engine->busy());
        QVERIFY(!rig.grid.sortLocked());
    }

    // What the person sees, in order: the grid emptied and "Querying Servers", the list's
    // totals, a placeholder row per station, rows filled in as their echoes end while the gauge
    // moves, and at the end the favourites ticked, the rows sorted, the text gone.
    void eventsInTheOrderAPersonSeesThem() {
        ScriptedEchoNetwork network([](const QByteArray& host, int) {
            return std::optional<int>(host.mid(host.lastIndexOf('.') + 1).toInt() * 3);
        });
        EngineRig rig(ListServer, NoServer);
        rig.favourites->list().add("127.0.10.5:8000");
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        rig.grid.setRows({placeholderRow("127.0.99.1:8000")});

        QStringList events;
        QObject::connect(rig.engine.get(), &StationDirectory::started, [&] {
            events << QStringLiteral("started, %1 row").arg(rig.grid.rowCount());
        });
        QObject::connect(rig.engine.get(), &StationDirectory::statusMessage,
                         [&](const QString& text, bool active) {
                             // The download's text changes with every chunk it gets.
                             if (!text.startsWith(QStringLiteral("Getting Server List")))
                                 events << (active ? "+" : "-") + text;
                             else if (!events.contains(QStringLiteral("download")))
                                 events << QStringLiteral("download");
                         });
        QObject::connect(rig.engine.get(), &StationDirectory::totalsChanged,
                         [&] { events << QStringLiteral("totals"); });
        QObject::connect(&rig.grid, &QAbstractItemModel::modelReset, [&] {
            if (rig.grid.rowCount() > 1)
                events << QStringLiteral("placeholders %1").arg(placeholdersIn(rig.grid));
        });
        bool sawBatch = false;
        QObject::connect(rig.engine.get(), &StationDirectory::rowsWritten, [&] {
            if (!sawBatch)
                events << QStringLiteral("rows");
            sawBatch = true;
        });
        int gaugeBeforeEnd = 0;
        QObject::connect(rig.engine.get(), &StationDirectory::progressChanged,
                         [&](int position, int) {
                             if (position > 0)
                                 gaugeBeforeEnd = std::max(gaugeBeforeEnd, position);
                         });
        QObject::connect(rig.engine.get(), &StationDirectory::finished, [&](bool aborted) {
            events << QStringLiteral("finished%1").arg(aborted ? " aborted" : "");
            QVERIFY(!rig.engine->busy());
            QVERIFY(!rig.engine->restartPending());
            QVERIFY(!rig.grid.sortLocked());
            QCOMPARE(placeholdersIn(rig.grid), 0);
            QVERIFY(rig.grid.cellText(0, ColPing).toInt() <= rig.grid.cellText(1, ColPing).toInt());
            for (int r = 0; r < rig.grid.rowCount(); ++r)
                QCOMPARE(rig.grid.row(r).favourite,
                         rig.grid.cellText(r, ColAddress) == "127.0.10.5:8000");
        });
        QVERIFY(rig.refresh(60000));
        const int n = rig.engine->stationCount();
        QCOMPARE(events, (QStringList{"+Querying Servers", "started, 1 row", "download", "totals",
                                      QStringLiteral("placeholders %1").arg(n), "rows",
                                      "-Querying Servers", "finished"}));
        QCOMPARE(gaugeBeforeEnd, n);
    }

    // Abort while the echoes are out: the stations measured so far are written, no further row
    // is, and the pass still ticks favourites, sorts and cleans up.
    void abortDuringThePass() {
        ScriptedEchoNetwork network(answerAfter(15), 1);
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, *rig.engine);
        const auto aborting =
            QObject::connect(&rig.grid, &QAbstractItemModel::dataChanged, &rig.grid, [&] {
                if (watch.rowWrites.size() >= 20)
                    rig.engine->abort();
            });
        QVERIFY(rig.refresh());

        QCOMPARE(rig.passesEnded, QList<bool>{true});
        const int n = rig.engine->stationCount();
        const int written = static_cast<int>(watch.rowWrites.size());
        QVERIFY2(written >= 20 && written < n - 10, qPrintable(QString::number(written)));
        for (int writes : watch.rowWrites)
            QCOMPARE(writes, 1);
        // The stations asked about are the written ones and those whose echoes were out.
        QVERIFY2(network.hostsAsked() >= written &&
                     network.hostsAsked() <= written + 2 * EchoScheduler::LiveWindow,
                 qPrintable(QString::number(network.hostsAsked())));
        const int asked = network.totalRequests();
        QTest::qWait(200);
        QCOMPARE(network.totalRequests(), asked);
        QCOMPARE(placeholdersIn(rig.grid), n - written);
        QVERIFY(rig.grid.row(0).hasCheckBox);
        QCOMPARE(watch.position(), 0);
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(!rig.engine->busy());
        QVERIFY(!rig.grid.sortLocked());

        // The abort belonged to that pass only: the next one runs to its end.
        QObject::disconnect(aborting);
        QVERIFY(rig.refresh());
        QCOMPARE(rig.passesEnded, (QList<bool>{true, false}));
        QCOMPARE(placeholdersIn(rig.grid), 0);
    }

    // An abort during the download skips the placeholder rows and the sort, and still removes
    // "Querying Servers" and leaves the directory idle.
    void abortDuringTheDownload() {
        ScriptedEchoNetwork network(answerAfter(1));
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(with(rig.serverArguments(ListServer), {"--delay", "3000"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        rig.engine->refresh(1);
        QTest::qWait(200);
        rig.engine->abort();
        // The end follows from the event loop, not from inside abort().
        QVERIFY(ended.isEmpty());
        QVERIFY(ended.wait(2000));
        QCOMPARE(ended[0][0].toBool(), true);
        QCOMPARE(rig.grid.rowCount(), 1);
        QVERIFY(!rig.grid.row(0).hasCheckBox);
        QCOMPARE(network.totalRequests(), 0);
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(!rig.engine->busy());
    }

    void emptyListLeavesOneEmptyRow() {
        EngineRig rig(ListServer, NoServer);
        const QString catalogue = rig.home.path() + "/empty.txt";
        writeFile(catalogue, "# no stations\n");
        CompanionServer server(with(rig.serverArguments(ListServer), {"--catalogue", catalogue}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, *rig.engine);
        QVERIFY(rig.refresh());
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QCOMPARE(rig.totals, QStringLiteral("0 listeners on 0 servers"));
        QCOMPARE(rig.grid.rowCount(), 1);
        QCOMPARE(rig.grid.cellText(0, ColAddress), QByteArray());
        QVERIFY(watch.rowWrites.isEmpty());
        QCOMPARE(watch.position(), 0);
        QVERIFY(!rig.engine->busy());
    }

    // Refresh pressed again while a pass runs: no second pass starts.
    void refreshDuringAPassStartsNothing() {
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(with(rig.serverArguments(ListServer), {"--delay", "300"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        QSignalSpy started(rig.engine.get(), &StationDirectory::started);
        rig.engine->refresh(1);
        QVERIFY(rig.engine->busy());
        QTest::qWait(100);
        rig.engine->refresh(1);
        QVERIFY(ended.wait(60000));
        QTest::qWait(50);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(server.output().count("\"GET /info-\""), 1);
        QVERIFY(!rig.engine->busy());
    }

    // A genre pressed during a pass: the running pass ends aborted, then one pass over the new
    // genre runs; a second press meanwhile only changes which genre that is.
    void restartRunsTheNewGenreOnceThePassEnded() {
        ScriptedEchoNetwork network(answerAfter(20), 1);
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy started(rig.engine.get(), &StationDirectory::started);
        QList<bool> restartFollows;
        QObject::connect(rig.engine.get(), &StationDirectory::finished,
                         [&] { restartFollows.append(rig.engine->restartPending()); });
        rig.engine->restart(1); // idle: starts at once
        QVERIFY(rig.engine->busy());
        QSignalSpy rows(rig.engine.get(), &StationDirectory::rowsWritten);
        QVERIFY(rows.wait(30000));
        rig.engine->restart(5);
        rig.engine->restart(7);
        QVERIFY(rig.engine->busy());
        QTRY_COMPARE_WITH_TIMEOUT(rig.passesEnded.size(), 2, 60000);
        QCOMPARE(rig.passesEnded, (QList<bool>{true, false}));
        QCOMPARE(restartFollows, (QList<bool>{true, false}));
        QCOMPARE(started.size(), 2);
        QVERIFY(!rig.engine->busy());
        QVERIFY(server.waitForOutput("\"GET /info-Rock\" 200"));
        QVERIFY(!server.output().contains("/info-Dance"));
        QCOMPARE(server.output().count("\"GET /info-"), 2);
    }

    // An abort after a restart was asked for stops for good: the person wanted no more passes.
    void abortDropsTheRestart() {
        ScriptedEchoNetwork network(answerAfter(20), 1);
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(with(rig.serverArguments(ListServer), {"--delay", "500"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy started(rig.engine.get(), &StationDirectory::started);
        rig.engine->refresh(1);
        QTest::qWait(100);
        rig.engine->restart(7);
        rig.engine->abort();
        QTRY_COMPARE_WITH_TIMEOUT(rig.passesEnded.size(), 1, 10000);
        QTest::qWait(800);
        QCOMPARE(rig.passesEnded, QList<bool>{true});
        QCOMPARE(started.size(), 1);
        QVERIFY(!rig.engine->busy());
        QVERIFY(!server.output().contains("/info-Rock"));
    }

    // With a proxy in the way, echoes stop once more than five of the pass have failed;
    // without one every station gets both of its echoes.
    void pingLimitWithAProxy_data() {
        QTest::addColumn<bool>("proxy");
        QTest::newRow("proxy") << true;
        QTest::newRow("no proxy") << false;
    }
    void pingLimitWithAProxy() {
        QFETCH(bool, proxy);
        ScriptedEchoNetwork network([](const QByteArray&, int) { return std::optional<int>(); });
        EngineRig rig(ListServer, NoServer);
        const int n = 30;
        ListAnswerer lists(proxy ? "127.0.7.9" : ListServer, proxy ? 0 : ListServerPort, listOf(n));
        QVERIFY(lists.port() != 0);
        if (proxy)
            rig.engine->setProxy({"127.0.7.9", QByteArray::number(lists.port()), {}, {}});
        QCOMPARE(rig.engine->proxyInUse(), proxy);
        QVERIFY(rig.refresh());
        QCOMPARE(lists.requests.size(), 1);
        QCOMPARE(lists.requests[0].startsWith("GET http://"), proxy);
        QCOMPARE(rig.engine->stationCount(), n);
        QCOMPARE(rig.engine->echoesSent(), proxy ? StationQueries::FailedEchoLimit + 1 : 2 * n);
        QCOMPARE(network.totalRequests(), rig.engine->echoesSent());
        for (int r = 0; r < n; ++r)
            QCOMPARE(rig.grid.cellText(r, ColPing), QByteArray("9999"));
    }

    void noEchoFacilityEndsTheRefreshBeforeThePass() {
        ScriptedEchoNetwork network(answerAfter(1));
        network.refuse = true;
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy started(rig.engine.get(), &StationDirectory::started);
        QVERIFY(rig.refresh());
        QCOMPARE(rig.messages(), QStringList{"Error: No echo facility"});
        QCOMPARE(rig.passesEnded, QList<bool>{false});
        QVERIFY(started.isEmpty());
        QVERIFY(!server.output().contains("/info-"));
        QVERIFY(!rig.engine->busy());
        QVERIFY(rig.status->pushed.isEmpty());
    }

    // A pass that goes wrong ends with the error as a value: the person is told once the pass
    // is over (as the rig shows it, like the application), never from inside it, and the pass
    // still winds up as after a list without stations.
    void errorsEndThePass_data() {
        QTest::addColumn<QByteArray>("document"); // what the list server answers; empty: none
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no list server")
            << QByteArray() << int(ListError::Kind::DownloadFailed) << "Error: GET Failed !";
        QTest::newRow("no field count")
            << QByteArray("<html>busy</html>") << int(ListError::Kind::NoFieldCount)
            << "Error: Expected: fieldcount, Got: <html>busy</html>";
        QTest::newRow("zero field count") << QByteArray("\\fieldcount\\0\\ip\\127.0.7.100:8000")
                                          << int(ListError::Kind::ZeroFieldCount)
                                          << "Error: Assertion failure (mp3query, line 139)";
    }
    void errorsEndThePass() {
        QFETCH(QByteArray, document);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ScriptedEchoNetwork network(answerAfter(5));
        EngineRig rig(ListServer, NoServer);
        std::unique_ptr<ListAnswerer> lists;
        if (!document.isEmpty())
            lists = std::make_unique<ListAnswerer>(ListServer, ListServerPort, document);
        QList<int> kinds;
        QObject::connect(rig.engine.get(), &StationDirectory::finished,
                         [&](bool, const ListError& error) { kinds.append(int(error.kind)); });
        QVERIFY(rig.refresh(60000));
        QCOMPARE(kinds, QList<int>{kind});
        // Nothing reached the person while the pass ran.
        QCOMPARE(rig.shownDuringPass, QStringList());
        QCOMPARE(rig.passesEnded, QList<bool>{false});
        QCOMPARE(rig.messages().size(), 1);
        QVERIFY2(rig.messages().first().startsWith(message), qPrintable(rig.messages().first()));
        QCOMPARE(rig.grid.rowCount(), 1);
        QCOMPARE(rig.grid.cellText(0, ColAddress), QByteArray());
        QVERIFY(!rig.grid.sortLocked());
        QVERIFY(rig.status->shown.isEmpty());
    }

    // The window goes away in the middle of a pass: the directory drops the pass at once and
    // says nothing more; the grid can be sorted again.
    void destroyedDuringThePass_data() {
        QTest::addColumn<bool>("duringDownload");
        QTest::newRow("while the echoes are out") << false;
        QTest::newRow("during the download") << true;
    }
    void destroyedDuringThePass() {
        QFETCH(bool, duringDownload);
        // Echoes that take long: the pass could not end in time on its own.
        ScriptedEchoNetwork network(answerAfter(1000), 1);
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(
            with(rig.serverArguments(ListServer),
                 duringDownload ? QStringList{"--delay", "5000"} : QStringList{}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        QSignalSpy texts(rig.engine.get(), &StationDirectory::statusMessage);
        rig.engine->refresh(1);
        if (duringDownload) {
            QTest::qWait(200);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(network.totalRequests() > 0, 30000);
            QVERIFY(rig.grid.sortLocked());
        }
        const qsizetype textsBefore = texts.size();
        QElapsedTimer clock;
        clock.start();
        rig.engine.reset();
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100);
        QCOMPARE(texts.size(), textsBefore);
        QVERIFY(ended.isEmpty());
        QVERIFY(rig.messages().isEmpty());
        QVERIFY(!rig.grid.sortLocked());
    }
};

QTEST_GUILESS_MAIN(TestStationDirectory)
#include "tst_stationdirectory.moc"
