#include "support/companionserver.h"
#include "support/enginesupport.h"
#include "support/silentnet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace tunemark;
using namespace tunemark::test;

namespace {

using tunemark::test::silentPrefix;

// The list server of this test; stations answer on 127.0.6.x and never on the silent range
// that tests/support/silentnet.sh sets up around this program.
const QByteArray ListServer = "127.0.7.1";
const QByteArray NoServer = "127.0.7.2";

// A catalogue in the companion server's format; station i is silent when `silent(i)`.
template <typename Silent> QString writeCatalogue(const QString& folder, int count, Silent silent) {
    const QString path = folder + QStringLiteral("/catalogue.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the catalogue");
    for (int i = 1; i <= count; ++i) {
        const QByteArray last = QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250);
        const QByteArray host = silent(i) ? silentPrefix() + '.' + last : "127.6." + last;
        file.write("Talk | Station " + QByteArray::number(i) + " | " + host + ":8000 | " +
                   QByteArray::number(i % 7) + " | 10 | 128 | 30 | 1H 2M | http://127.0.0.1/" +
                   QByteArray::number(i) + "\n");
    }
    return path;
}

struct Shown {
    QByteArray name, listeners, bitrate, uptime;
    bool noPing = false;
    GridPicture picture = PicNotQueried;
    int ping = 0;
};

// The rows of the grid by station key.
std::map<QByteArray, Shown> rowsByKey(const StationGridModel& grid) {
    std::map<QByteArray, Shown> rows;
    for (int r = 1; r < grid.gridRowCount(); ++r) {
        const StationRow& row = grid.row(r);
        Shown& s = rows[row.cells[ColAddress]];
        s.name = row.cells[ColName];
        s.listeners = row.cells[ColListeners];
        s.bitrate = row.cells[ColBitrate];
        s.uptime = row.cells[ColUptime];
        s.ping = row.cells[ColPing].toInt();
        s.noPing = row.cells[ColPing] == "9999";
        s.picture = row.namePicture;
    }
    return rows;
}

} // namespace

class TestSilentPass : public QObject {
    Q_OBJECT

private slots:
    // Answering and silent stations mixed: the pass with every echo in flight at once writes
    // the same rows as ten workers that each wait for their own echoes.
    void mixedListGivesTheSameRowsAsOneEchoAtATime() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        EngineRig rig(ListServer, NoServer);
        const int count = 40;
        const QString catalogue =
            writeCatalogue(rig.home.path(), count, [](int i) { return i % 3 == 0; });
        CompanionServer server(rig.serverArguments(ListServer) +
                               QStringList{QStringLiteral("--catalogue"), catalogue});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Station round trips measured by"));
        {
            GridWatch watch(rig.grid, *rig.engine);
            QVERIFY(rig.refresh(60000));
            QCOMPARE(watch.rowWrites.size(), count);
            for (int writes : watch.rowWrites)
                QCOMPARE(writes, 1);
        }
        const auto together = rowsByKey(rig.grid);

        rig.makeEngine();
        rig.engine->setEchoFactory([] { return std::make_unique<EchoRequester>(); });
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Station round trips measured by"));
        QVERIFY(rig.refresh(60000));
        const auto oneByOne = rowsByKey(rig.grid);

        QCOMPARE(rig.passesEnded, (QList<bool>{false, false}));
        QCOMPARE(together.size(), std::size_t(count));
        QCOMPARE(oneByOne.size(), std::size_t(count));
        int silent = 0;
        for (const auto& [key, row] : together) {
            const auto other = oneByOne.find(key);
            QVERIFY2(other != oneByOne.end(), key.constData());
            const Shown& old = other->second;
            QCOMPARE(row.name, old.name);
            QCOMPARE(row.listeners, old.listeners);
            QCOMPARE(row.bitrate, old.bitrate);
            QCOMPARE(row.uptime, old.uptime);
            QCOMPARE(row.noPing, old.noPing);
            QCOMPARE(row.picture, old.picture);
            QCOMPARE(row.noPing, key.startsWith(silentPrefix()));
            if (!row.noPing)
                QVERIFY(row.ping >= 0 && row.ping <= 300);
            silent += row.noPing ? 1 : 0;
        }
        QCOMPARE(silent, count / 3);
    }

    // Silent stations hold no worker: a few hundred of them take seconds, where ten workers
    // waiting for two time-outs each would take a minute and a half.
    void silentPassTakesSeconds() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        EngineRig rig(ListServer, NoServer);
        const int count = 300;
        const QString catalogue = writeCatalogue(rig.home.path(), count, [](int) { return true; });
        CompanionServer server(rig.serverArguments(ListServer) +
                               QStringList{QStringLiteral("--catalogue"), catalogue});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, *rig.engine);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Station round trips measured by"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.refresh(60000));
        const qint64 ms = clock.elapsed();
        // Two time-outs of 1500 ms, plus 600 requests at no more than 400 a second.
        QVERIFY2(ms >= 2 * EchoTimeoutMs, qPrintable(QString::number(ms)));
        QVERIFY2(ms < 15000, qPrintable(QString::number(ms)));
        QCOMPARE(watch.rowWrites.size(), count);
        for (int r = 1; r <= count; ++r) {
            QCOMPARE(rig.grid.row(r).cells[ColPing], QByteArray("9999"));
            QCOMPARE(rig.grid.row(r).namePicture, PicPingPoor);
        }
        QCOMPARE(watch.maximum(), count);
        QCOMPARE(watch.position(), 0);
        for (const auto& s : watch.gaugeStates)
            QVERIFY(s.position >= 0 && s.position <= s.maximum);
    }

    // An abort while the echoes are out ends the pass at once and writes none of their rows.
    void abortWhileEchoesAreOut() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        EngineRig rig(ListServer, NoServer);
        const QString catalogue = writeCatalogue(rig.home.path(), 200, [](int) { return true; });
        CompanionServer server(rig.serverArguments(ListServer) +
                               QStringList{QStringLiteral("--catalogue"), catalogue});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, *rig.engine);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Station round trips measured by"));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        rig.engine->refresh(1, false);
        // The placeholders are in: the workers have started.
        QTRY_COMPARE_WITH_TIMEOUT(rig.grid.gridRowCount(), 201, 10000);
        QElapsedTimer clock;
        clock.start();
        rig.engine->abort();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QVERIFY2(clock.elapsed() < EchoTimeoutMs, "the abort waited for time-outs");
        QCOMPARE(ended[0][0].toBool(), true);
        QVERIFY(watch.rowWrites.isEmpty());
        QVERIFY(!rig.engine->busy());
        QVERIFY(!rig.grid.sortLocked());
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestSilentPass)
#include "tst_silentpass.moc"
