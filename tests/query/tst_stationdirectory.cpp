#include "support/companionserver.h"
#include "support/enginesupport.h"
#include "support/filesizelimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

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

// Echoes that take a while, so a pass over the sample catalogue is still running when the test
// steps in.
EchoScript::Answer slowEchoes(int ms) {
    return [ms](const QByteArray&, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return std::optional<std::int32_t>(3);
    };
}

} // namespace

class TestStationDirectory : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(rig.grid.gridRowCount(), n + 1);
        QVERIFY(!written.isEmpty());
        // Every row written once, by exactly one worker, with its own station.
        QCOMPARE(watch.rowWrites.size(), n);
        for (auto it = watch.rowWrites.cbegin(); it != watch.rowWrites.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QCOMPARE(watch.rowWrites.firstKey(), 1);
        QCOMPARE(watch.rowWrites.lastKey(), n);

        int ticked = 0;
        qint64 previousPing = -1;
        for (int r = 1; r <= n; ++r) {
            const StationRow& row = rig.grid.row(r);
            QVERIFY(row.namePicture != PicNotQueried);
            QVERIFY(row.cells[ColPing].toInt() < 1500); // loopback answers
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
            QVERIFY(s.position >= 0 && s.position <= s.maximum);
        QCOMPARE(watch.maximum(), n);
        QCOMPARE(watch.position(), 0);
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(!rig.engine->busy());
        QVERIFY(!rig.grid.sortLocked());
    }

    // Abort while the workers run: each finishes its station without writing it, no new
    // station is taken, and the pass still ticks favourites, sorts and cleans up.
    void abortDuringThePass() {
        EngineRig rig(ListServer, NoServer);
        std::atomic<int> echoMs{15};
        EchoScript script([&echoMs](const QByteArray& host, int nth) {
            return slowEchoes(echoMs.load())(host, nth);
        });
        rig.engine->setEchoFactory([&script] { return script.makeRequester(); });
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
        // Stations that were asked about are the written ones plus at most one per worker.
        const int asked = script.totalRequests() / 2;
        QVERIFY(asked >= written && asked <= written + StationDirectory::WorkerCount);
        int placeholders = 0;
        for (int r = 1; r <= n; ++r)
            placeholders += rig.grid.row(r).namePicture == PicNotQueried ? 1 : 0;
        QCOMPARE(placeholders, n - written);
        QVERIFY(rig.grid.row(1).hasCheckBox);
        QCOMPARE(watch.position(), 0);
        QVERIFY(rig.status->shown.isEmpty());
        QVERIFY(!rig.engine->busy());

        // The abort belonged to that pass only: the next one runs to its end.
        QObject::disconnect(aborting);
        echoMs = 0;
        QVERIFY(rig.refresh());
        QCOMPARE(rig.passesEnded, (QList<bool>{true, false}));
        for (int r = 1; r <= n; ++r)
            QVERIFY(rig.grid.row(r).namePicture != PicNotQueried);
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
        QCOMPARE(rig.grid.gridRowCount(), 2);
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
        rig.engine->refresh(1, false);
        QVERIFY(rig.engine->busy());
        QTest::qWait(100);
        rig.engine->refresh(1, false);
        QVERIFY(ended.wait(60000));
        QTest::qWait(50);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(server.output().count("\"GET /info-\""), 1);
        QVERIFY(!rig.engine->busy());
    }

    // A genre pressed during a pass: the running pass ends aborted, then one pass over the new
    // genre runs; a second press meanwhile only changes which genre that is.
    void restartRunsTheNewGenreOnceThePassEnded() {
        EngineRig rig(ListServer, NoServer);
        EchoScript script(slowEchoes(5));
        rig.engine->setEchoFactory([&script] { return script.makeRequester(); });
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        rig.engine->restart(1, false); // idle: starts at once
        QVERIFY(rig.engine->busy());
        QSignalSpy rows(rig.engine.get(), &StationDirectory::rowsWritten);
        QVERIFY(rows.wait(30000));
        rig.engine->restart(5, false);
        rig.engine->restart(7, true);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 60000);
        QCOMPARE(ended[0][0].toBool(), true);
        QCOMPARE(ended[1][0].toBool(), false);
        QVERIFY(!rig.engine->busy());
        QVERIFY(rig.engine->favouritesOnly());
        QVERIFY(server.waitForOutput("\"GET /info-Rock\" 200"));
        QVERIFY(!server.output().contains("/info-Dance"));
        QCOMPARE(server.output().count("\"GET /info-"), 2);
    }

    void noEchoFacilityEndsTheRefreshBeforeThePass() {
        EngineRig rig(ListServer, NoServer);
        CompanionServer server(rig.serverArguments(ListServer));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        int made = 0;
        rig.engine->setEchoFactory([&made]() -> std::unique_ptr<EchoService> {
            if (++made > 3)
                return nullptr;
            return std::make_unique<EchoRequester>();
        });
        QVERIFY(rig.refresh());
        QCOMPARE(rig.messages(), QStringList{"Error: No echo facility"});
        QVERIFY(!server.output().contains("/info-"));
        QVERIFY(!rig.engine->busy());
        QVERIFY(rig.status->pushed.isEmpty());
    }

    // The window goes away in the middle of a pass: the directory stops the workers without
    // waiting for their stations, writes the favourites and says nothing more.
    void destroyedDuringThePass_data() {
        QTest::addColumn<bool>("duringDownload");
        QTest::newRow("while the workers run") << false;
        QTest::newRow("during the download") << true;
    }
    void destroyedDuringThePass() {
        QFETCH(bool, duringDownload);
        EngineRig rig(ListServer, NoServer);
        // Echoes that take long: the pass could not end in time on its own.
        EchoScript script(slowEchoes(1000));
        rig.engine->setEchoFactory([&script] { return script.makeRequester(); });
        rig.engine->favourites().add("127.0.10.3:8000");
        CompanionServer server(
            with(rig.serverArguments(ListServer),
                 duringDownload ? QStringList{"--delay", "5000"} : QStringList{}));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        QSignalSpy texts(rig.engine.get(), &StationDirectory::statusMessage);
        rig.engine->refresh(1, false);
        if (duringDownload) {
            QTest::qWait(200);
        } else {
            QSignalSpy rows(rig.engine.get(), &StationDirectory::rowsWritten);
            QVERIFY(rows.wait(30000));
        }
        const qsizetype textsBefore = texts.size();
        QElapsedTimer clock;
        clock.start();
        rig.engine.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(texts.size(), textsBefore);
        QVERIFY(ended.isEmpty());
        QVERIFY(rig.messages().isEmpty());
        QCOMPARE(readAll(rig.dataFolder() + "/favors.txt"), QByteArray("127.0.10.3:8000\r\n"));
    }
};

// The favourites as the directory keeps them: read at creation, written at destruction, and
// kept in step with the grid's check boxes.
class TestDirectoryFavourites : public QObject {
    Q_OBJECT

private slots:
    void missingFileStartsEmptyAndIsWrittenAtTheEnd() {
        TemporaryHome home;
        StationGridModel grid;
        const QString folder = home.path() + "/not/yet/there";
        {
            StationDirectory engine(grid, folder);
            QVERIFY(engine.favourites().isEmpty());
        }
        QCOMPARE(readAll(folder + "/favors.txt"), QByteArray());
    }

    void fileIsReadAndWrittenBackSorted() {
        TemporaryHome home;
        StationGridModel grid;
        writeFile(home.path() + "/favors.txt", "10.0.0.2:80\r\n10.0.0.1:80\r\n10.0.0.2:80\r\n");
        {
            StationDirectory engine(grid, home.path());
            QVERIFY(engine.favourites().contains("10.0.0.1:80"));
        }
        QCOMPARE(readAll(home.path() + "/favors.txt"),
                 QByteArray("10.0.0.1:80\r\n10.0.0.2:80\r\n"));
    }

    void ticksAndUnticksAGridRow() {
        TemporaryHome home;
        StationGridModel grid;
        grid.setRows({placeholderRow("127.0.4.1:8000"), placeholderRow("127.0.4.2:8000")});
        {
            StationDirectory engine(grid, home.path());
            engine.setFavourite(2, true);
            QVERIFY(engine.favourites().contains("127.0.4.2:8000"));
            QCOMPARE(grid.cellText(2, ColFavourite), QByteArray(" "));
            QVERIFY(grid.row(2).checked);
            engine.setFavourite(1, true);
            engine.setFavourite(1, false);
            QVERIFY(!engine.favourites().contains("127.0.4.1:8000"));
            QCOMPARE(grid.cellText(1, ColFavourite), QByteArray());
            QVERIFY(!grid.row(1).checked);
        }
        QCOMPARE(readAll(home.path() + "/favors.txt"), QByteArray("127.0.4.2:8000\r\n"));
    }

    // The disk refuses the new file half-way: the old file is still there, whole, and the
    // failure is only logged.
    void failedWriteKeepsTheOldFile() {
        TemporaryHome home;
        ScopedSeams seams;
        StationGridModel grid;
        const QString path = home.path() + "/favors.txt";
        const QByteArray old = "127.0.4.1:8000\r\n127.0.4.2:8000\r\n";
        writeFile(path, old);
        auto engine = std::make_unique<StationDirectory>(grid, home.path());
        for (int i = 0; i < 200; ++i)
            engine->favourites().add("127.0.8." + QByteArray::number(i) + ":8000");
        {
            FileSizeLimit limit(static_cast<rlim_t>(old.size()) + 16);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write .*favors.txt"));
            engine.reset();
        }
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"favors.txt"});
        QVERIFY(seams.ui.messages.isEmpty());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    TestStationDirectory pass;
    status |= QTest::qExec(&pass, argc, argv);
    TestDirectoryFavourites favourites;
    status |= QTest::qExec(&favourites, argc, argv);
    return status;
}

#include "tst_stationdirectory.moc"
