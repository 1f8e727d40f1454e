/*
 * Exercises the refresh as a whole: the list is downloaded, workers send echo requests and fill
 * the rows, then favourites are ticked, the grid is sorted and the gauge reset. The tests cover a
 * full run, an abort, an empty list, a nested refresh and missing echo requesters. Each one starts
 * a list server, sets up files, factories and watches, calls refresh(), and then compares the
 * grid, the gauge and the recorded signals. The engine must be idle again at the end of each.
 */
#include "enginesupport.h"
#include "support/companionserver.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test live on 127.0.7.x.
const QByteArray ListServer = "127.0.7.1";
// No test starts a server here, so the fallback cannot hide a failure of the first list server.
const QByteArray NoServer = "127.0.7.2";

QStringList with(QStringList arguments, const QStringList& more) {
    return arguments + more;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestRefreshPass : public QObject {
    Q_OBJECT

private slots:
    // A whole pass over the sample catalogue with real echo requests to its loopback stations.
    void passOverTheSampleCatalogue() {
        EngineRig rig(ListServer, NoServer);
        // Favourites come from the file, whatever the letter case or repetition.
        const QByteArray favourite1 = "127.0.10.3:8000", favourite2 = "127.0.10.4:9000";
        QDir().mkpath(rig.dataFolder());
        // Three lines name two favourites, so two rows are ticked in the end.
        writeFile(rig.dataFolder() + "/favors.txt",
                  favourite1 + "\r\n" + favourite2 + "\r\n" + favourite1 + "\r\n");
        // Favourites are read at construction, so the rig's first engine missed the file. The new
        // engine is built and reads it before the assignment destroys the old one, whose
        // destructor writes its own empty list. Resetting the pointer first would lose the
        // favourites.
        rig.engine = std::make_unique<StationDirectory>(rig.host, rig.dataFolder());
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, rig.gauge);
        // Which of the three methods is used depends on the machine, so any of them is accepted.
        // One such line has to appear, or the test fails.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Station round trips measured by (ICMP ping "
                                                "socket|raw ICMP socket|TCP connect time)$"));
        rig.refresh();

        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        const int n = rig.engine->stationCount();
        QVERIFY(n > 100);
        // Row 0 is not a station, so n stations take rows 1 to n.
        QCOMPARE(rig.grid.gridRowCount(), n + 1);
        // Every row written once, by exactly one worker, with its own station.
        QCOMPARE(watch.rowWrites.size(), n);
        for (auto it = watch.rowWrites.cbegin(); it != watch.rowWrites.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QCOMPARE(watch.rowWrites.firstKey(), 1);
        QCOMPARE(watch.rowWrites.lastKey(), n);

        int ticked = 0;
        // Lies below a ping of 0, so the first row passes the order check.
        qint64 previousPing = -1;
        for (int r = 1; r <= n; ++r) {
            const StationRow& row = rig.grid.row(r);
            QVERIFY(row.namePicture != PicNotQueried);
            QVERIFY(row.cells[ColPing].toInt() < 1500); // loopback answers
            // The sort has moved the rows, so favourites are recognised by address and not by
            // position.
            const bool favourite =
                row.cells[ColAddress] == favourite1 || row.cells[ColAddress] == favourite2;
            QCOMPARE(row.checked, favourite);
            QVERIFY(row.hasCheckBox);
            QCOMPARE(row.cells[ColFavourite], favourite ? QByteArray(" ") : QByteArray());
            ticked += row.checked ? 1 : 0;
            // Sorted by ping, ascending.
            QVERIFY(row.cells[ColPing].toLongLong() >= previousPing);
            previousPing = row.cells[ColPing].toLongLong();
        }
        QCOMPARE(ticked, 2);

        QVERIFY(!watch.gaugeStates.isEmpty());
        for (const auto& s : watch.gaugeStates)
            QVERIFY(s.position >= s.minimum && s.position <= s.maximum);
        // The maximum stays at the station count after the pass, while the position goes back to
        // 0.
        QCOMPARE(rig.gauge.maximum(), n);
        QCOMPARE(rig.gauge.position(), 0);
        QCOMPARE(watch.selectedRows, QList<int>{1});
        QVERIFY(rig.host.shown.isEmpty());
        QVERIFY(rig.engine->idle() && !rig.engine->busy());
        QVERIFY(!rig.grid.sortLocked());
        QCOMPARE(rig.grid.columnWidth(ColUptime), 2000);
    }

    // Abort while the workers run: each finishes its station without writing it, no new
    // station is taken, and the pass still ticks favourites, sorts and cleans up.
    void abortDuringThePass() {
        EngineRig rig(ListServer, NoServer);
        EchoScript script([](const QByteArray&, int) {
            // Slows each request, so that many stations are still waiting when the abort comes.
            // The function keeps no state, as several workers may call it at the same time.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            return std::optional<std::int32_t>(3);
        });
        rig.engine->setEchoFactory([&script] { return script.makeRequester(); });
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, rig.gauge);
        // Connected after the watch, and slots run in the order of connection, so the row just
        // written is already counted. The abort is first requested at the 20th row.
        QObject::connect(&rig.grid, &QAbstractItemModel::dataChanged, &rig.grid, [&] {
            if (watch.rowWrites.size() >= 20)
                rig.engine->requestAbort();
        });
        rig.refresh();

        const int n = rig.engine->stationCount();
        const int written = static_cast<int>(watch.rowWrites.size());
        QVERIFY2(written >= 20 && written < n - 10, qPrintable(QString::number(written)));
        for (int writes : watch.rowWrites)
            QCOMPARE(writes, 1);
        // Stations that were asked about are the written ones plus at most one per worker.
        const int asked = script.totalRequests() / 2;
        QVERIFY(asked >= written && asked <= written + StationDirectoryBase::WorkerCount);
        int placeholders = 0;
        for (int r = 1; r <= n; ++r)
            placeholders += rig.grid.row(r).namePicture == PicNotQueried ? 1 : 0;
        // Stations that were not written keep their placeholder picture, including those whose
        // result was dropped because of the abort.
        QCOMPARE(placeholders, n - written);
        QVERIFY(rig.grid.row(1).hasCheckBox);
        QCOMPARE(rig.gauge.position(), 0);
        QVERIFY(rig.host.shown.isEmpty());
        QVERIFY(rig.engine->idle());
        QVERIFY(!rig.engine->abortRequested());
    }

    void emptyListLeavesOneEmptyRow() {
        EngineRig rig(ListServer, NoServer);
        const QString catalogue = rig.home.path() + "/empty.txt";
        // The catalogue holds only a comment line, so the server sends a valid list with no
        // stations. That is a success, without an error message.
        writeFile(catalogue, "# no stations\n");
        CompanionServer server(with(rig.serverArguments(ListServer), {"--catalogue", catalogue}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, rig.gauge);
        rig.refresh();
        QVERIFY2(rig.messages().isEmpty(), qPrintable(rig.messages().join('\n')));
        QCOMPARE(rig.host.panels.value(TotalsPanel), QStringLiteral("0 listeners on 0 servers"));
        QCOMPARE(rig.grid.gridRowCount(), 2);
        // The blank row must not count as a station written by a worker.
        QVERIFY(watch.rowWrites.isEmpty());
        QCOMPARE(rig.gauge.position(), 0);
        QVERIFY(rig.engine->idle());
    }

    // A handler running inside the pass's wait presses refresh again: no second pass starts.
    void refreshDuringAPassStartsNothing() {
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(with(rig.serverArguments(ListServer), {"--delay", "300"}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        bool nestedReturned = false;
        // Runs inside the first refresh's wait, because the server holds its answer for 300 ms. If
        // the engine were not busy, the check would leave the handler early, nestedReturned would
        // stay false and the test would fail.
        QTimer::singleShot(100, [&] {
            QVERIFY(rig.engine->busy());
            rig.refresh();
            nestedReturned = true;
        });
        rig.refresh();
        QVERIFY(nestedReturned);
        // A nested pass would have fetched the list a second time.
        QCOMPARE(server.output().count("\"GET /info-\""), 1);
        QVERIFY(rig.engine->idle());
    }

    void noEchoFacilityEndsTheRefreshBeforeThePass() {
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        int made = 0;
        rig.engine->setEchoFactory([&made]() -> std::unique_ptr<EchoService> {
            // Three requesters are handed out and the fourth call gets null, so the engine has to
            // give up with some of them already made.
            if (++made > 3)
                return nullptr;
            return std::make_unique<EchoRequester>();
        });
        rig.refresh();
        QCOMPARE(rig.messages(), QStringList{"Error: No echo facility"});
        // Requesters are made before the download, so neither a list request nor a status text may
        // have gone out.
        QVERIFY(!server.output().contains("/info-"));
        QVERIFY(rig.engine->idle());
        QVERIFY(rig.host.pushed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRefreshPass)
#include "tst_refreshpass.moc"
