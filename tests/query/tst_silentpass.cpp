#include "platform/verboselog.h"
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

// Stations on loopback answer; those in the silent range never do; names under .invalid do not
// resolve (inside the namespace the resolver cannot be reached, so they fail at once).
enum class Kind { Answering, Silent, Unresolvable };

// A catalogue in the companion server's format; station i is of kind `kind(i)`.
template <typename KindOf> QString writeCatalogue(const QString& folder, int count, KindOf kind) {
    const QString path = folder + QStringLiteral("/catalogue.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the catalogue");
    for (int i = 1; i <= count; ++i) {
        const QByteArray last = QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250);
        const Kind k = kind(i);
        const QByteArray host = k == Kind::Silent ? silentPrefix() + '.' + last
                                : k == Kind::Unresolvable
                                    ? "station" + QByteArray::number(i) + ".invalid"
                                    : "127.6." + last;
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
    for (int r = 0; r < grid.rowCount(); ++r) {
        const StationRow& row = grid.row(r);
        Shown& s = rows[row.cell(ColAddress)];
        s.name = row.cell(ColName);
        s.listeners = row.cell(ColListeners);
        s.bitrate = row.cell(ColBitrate);
        s.uptime = row.cell(ColUptime);
        s.ping = row.cell(ColPing).toInt();
        s.noPing = row.cell(ColPing) == "9999";
        s.picture = row.namePicture;
    }
    return rows;
}

} // namespace

class TestSilentPass : public QObject {
    Q_OBJECT

private slots:
    // The pass names its echo method only in the verbose log, which these tests read.
    void initTestCase() { enableVerboseLog(); }

    // Answering, silent and unresolvable stations mixed: every row is written once, from the
    // list, with a round trip exactly where the station answered.
    void mixedListGivesEachStationItsRow() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        EngineRig rig(ListServer, NoServer);
        const int count = 40;
        const QString catalogue = writeCatalogue(rig.home.path(), count, [](int i) {
            return i % 3 == 0 ? Kind::Silent : i % 10 == 1 ? Kind::Unresolvable : Kind::Answering;
        });
        CompanionServer server(rig.serverArguments(ListServer) +
                               QStringList{QStringLiteral("--catalogue"), catalogue});
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Station round trips measured by"));
        GridWatch watch(rig.grid, *rig.engine);
        QVERIFY(rig.refresh(60000));
        QCOMPARE(rig.passesEnded, QList<bool>{false});
        QCOMPARE(watch.rowWrites.size(), count);
        for (int writes : watch.rowWrites)
            QCOMPARE(writes, 1);
        const auto rows = rowsByKey(rig.grid);
        QCOMPARE(rows.size(), std::size_t(count));
        int silent = 0, unresolvable = 0;
        for (const auto& [key, row] : rows) {
            QVERIFY2(row.name.startsWith("Station "), key.constData());
            QCOMPARE(row.listeners.endsWith("/10"), true);
            QCOMPARE(row.bitrate, QByteArray("128"));
            QCOMPARE(row.uptime, QByteArray("1H 2M"));
            const bool answers = key.startsWith("127.");
            QCOMPARE(row.noPing, !answers);
            QCOMPARE(row.picture, answers ? pingPicture(row.ping) : PicPingPoor);
            if (answers)
                QVERIFY(row.ping >= 0 && row.ping <= 300);
            silent += key.startsWith(silentPrefix()) ? 1 : 0;
            unresolvable += key.contains(".invalid") ? 1 : 0;
        }
        QCOMPARE(silent, count / 3);
        QCOMPARE(unresolvable, 3);
    }

    // Silent stations hold nothing up: a few hundred of them take seconds, where ten workers
    // waiting for two time-outs each would take a minute and a half.
    void silentPassTakesSeconds() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        EngineRig rig(ListServer, NoServer);
        const int count = 300;
        const QString catalogue =
            writeCatalogue(rig.home.path(), count, [](int) { return Kind::Silent; });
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
        QCOMPARE(rig.engine->echoesSent(), 2 * count);
        for (int r = 0; r < count; ++r) {
            QCOMPARE(rig.grid.row(r).cell(ColPing), QByteArray("9999"));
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
        const QString catalogue =
            writeCatalogue(rig.home.path(), 200, [](int) { return Kind::Silent; });
        CompanionServer server(rig.serverArguments(ListServer) +
                               QStringList{QStringLiteral("--catalogue"), catalogue});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        GridWatch watch(rig.grid, *rig.engine);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Station round trips measured by"));
        QSignalSpy ended(rig.engine.get(), &StationDirectory::finished);
        rig.engine->refresh(1);
        // The placeholders are in and the echoes are going out.
        QTRY_COMPARE_WITH_TIMEOUT(rig.grid.rowCount(), 200, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->echoesSent() > 0, 10000);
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
