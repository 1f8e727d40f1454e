// The status queries of a pass against scripted round trips: what each row shows, every station
// once, the ping limit, host names and stations that cannot answer.
#include "platform/echoscheduler.h"
#include "query/stationqueries.h"
#include "support/enginesupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace tunemark;
using namespace tunemark::test;

namespace {

void addStation(StationList& list, const QByteArray& address, const QByteArray& port,
                const QByteArray& name) {
    Station s;
    s.address = address;
    s.port = port;
    s.name = name;
    s.listeners = 3;
    s.maxListeners = 10;
    s.bitrate = 128;
    s.uptime = "1h";
    s.url = "http://127.0.0.1/" + name;
    list.append(s.key(), s);
}

// Appends n stations at 127.0.6.1, 127.0.6.2, ... named s1, s2, ...
void addStations(StationList& list, int n) {
    for (int i = 1; i <= n; ++i)
        addStation(list, "127.0.6." + QByteArray::number(i), "8000", "s" + QByteArray::number(i));
}

std::optional<int> always(int ms) {
    return ms;
}

// The queries of one list as a pass runs them, with what they reported.
class Run {
public:
    Run(const StationList& list, bool pingLimit)
        : queries(list, std::make_unique<EchoScheduler>(echoNetwork().openTransport()), pingLimit),
          finished(&queries, &StationQueries::finished) {
        QObject::connect(&queries, &StationQueries::stationDone,
                         [this](int row, const StationRow& stationRow) {
                             ++reports[row];
                             rows[row] = stationRow;
                             mostLookups = std::max(mostLookups, queries.lookupsInFlight());
                         });
    }
    // Starts and waits for the end; false when it did not come in time.
    bool run(int timeoutMs = 30000) {
        queries.start();
        startedLookups = queries.lookupsInFlight();
        mostLookups = startedLookups;
        return finished.wait(timeoutMs);
    }

    StationQueries queries;
    QSignalSpy finished;
    std::map<int, StationRow> rows; // by list entry
    std::map<int, int> reports;     // by list entry
    int startedLookups = 0;
    int mostLookups = 0;
};

} // namespace

class TestStationQueries : public QObject {
    Q_OBJECT

private slots:
    void shownPingIsTheSecondEcho_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("ping");
        QTest::addColumn<int>("picture");
        const int lost = NoPing;
        QTest::newRow("40 then 60") << 40 << 60 << 60 << int(PicPingGood);
        QTest::newRow("lost then 320") << lost << 320 << 320 << int(PicPingFair);
        QTest::newRow("40 then lost") << 40 << lost << int(NoPing) << int(PicPingPoor);
        QTest::newRow("300 is still good") << 10 << 300 << 300 << int(PicPingGood);
        QTest::newRow("500 is fair") << 10 << 500 << 500 << int(PicPingFair);
        QTest::newRow("501 is poor") << 10 << 501 << 501 << int(PicPingPoor);
        QTest::newRow("just inside the time-out")
            << 10 << EchoTimeoutMs - 1 << EchoTimeoutMs - 1 << int(PicPingPoor);
    }
    void shownPingIsTheSecondEcho() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, ping);
        QFETCH(int, picture);
        ScriptedEchoNetwork network([&](const QByteArray&, int nth) -> std::optional<int> {
            const int v = nth == 1 ? first : second;
            return v == NoPing ? std::nullopt : std::optional<int>(v);
        });
        StationList list;
        addStations(list, 1);
        Run run(list, false);
        QVERIFY(run.run());
        QCOMPARE(run.rows.size(), std::size_t(1));
        const StationRow& row = run.rows.at(0);
        QCOMPARE(row.cell(ColPing), QByteArray::number(ping));
        QCOMPARE(int(row.namePicture), picture);
        // Whatever the echoes did, the texts come from the list.
        QCOMPARE(row.cell(ColName), QByteArray("s1"));
        QCOMPARE(row.cell(ColListeners), QByteArray("3/10"));
        QCOMPARE(row.cell(ColAddress), QByteArray("127.0.6.1:8000"));
        QCOMPARE(network.totalRequests(), 2);
    }

    void everyStationOnceWithItsOwnRow() {
        // Later stations answer sooner, so the reports come in a different order than the list.
        ScriptedEchoNetwork network([](const QByteArray& host, int) {
            return always(200 - host.mid(host.lastIndexOf('.') + 1).toInt());
        });
        StationList list;
        addStations(list, 57);
        Run run(list, false);
        QVERIFY(run.run());
        QCOMPARE(run.rows.size(), std::size_t(57));
        for (const auto& [entry, row] : run.rows) {
            QCOMPARE(run.reports.at(entry), 1);
            QCOMPARE(row.cell(ColAddress), list[static_cast<std::size_t>(entry)].key());
            QCOMPARE(row.cell(ColName), "s" + QByteArray::number(entry + 1));
            QCOMPARE(row.cell(ColPing), QByteArray::number(200 - (entry + 1)));
        }
        QCOMPARE(run.queries.stationsDone(), 57);
        QCOMPARE(network.totalRequests(), 2 * 57);
        QCOMPARE(run.queries.echoes().sentEchoes(), 2 * 57);
    }

    void emptyListFinishesWithoutARow() {
        ScriptedEchoNetwork network([](const QByteArray&, int) { return always(1); });
        StationList list;
        Run run(list, false);
        run.queries.start();
        // Never from inside start(): the pass that called it is not ready for the end yet.
        QVERIFY(run.finished.isEmpty());
        QVERIFY(run.finished.wait(5000));
        QVERIFY(run.rows.empty());
        QCOMPARE(network.totalRequests(), 0);
    }

    // With a proxy in the way echoes mostly fail; after more than five failures of the pass no
    // more are sent and every later station shows no round trip.
    void pingLimit_data() {
        QTest::addColumn<bool>("pingLimit");
        QTest::addColumn<int>("requests");
        QTest::newRow("proxy") << true << StationQueries::FailedEchoLimit + 1;
        QTest::newRow("no proxy") << false << 2 * 5;
    }
    void pingLimit() {
        QFETCH(bool, pingLimit);
        QFETCH(int, requests);
        ScriptedEchoNetwork network([](const QByteArray&, int) { return std::optional<int>(); });
        StationList list;
        addStations(list, 5);
        Run run(list, pingLimit);
        QVERIFY(run.run());
        QCOMPARE(network.totalRequests(), requests);
        QCOMPARE(run.rows.size(), std::size_t(5));
        for (const auto& [entry, row] : run.rows)
            QCOMPARE(row.cell(ColPing), QByteArray("9999"));
    }

    // Host names are looked up, never more than ten at a time, and measured at the address they
    // stand for.
    void namesAreLookedUpTenAtATime() {
        ScriptedEchoNetwork network([](const QByteArray& host, int) {
            return host == "127.0.0.1" ? std::optional<int>(7) : std::nullopt;
        });
        StationList list;
        for (int i = 0; i < 25; ++i)
            addStation(list, "localhost", QByteArray::number(8000 + i), "named");
        addStation(list, "127.0.6.40", "8000", "numbered");
        Run run(list, false);
        QVERIFY(run.run());
        QCOMPARE(run.startedLookups, StationQueries::MaxLookups);
        QVERIFY2(run.mostLookups <= StationQueries::MaxLookups,
                 qPrintable(QString::number(run.mostLookups)));
        QCOMPARE(run.queries.lookupsInFlight(), 0);
        QCOMPARE(run.rows.size(), std::size_t(26));
        for (int entry = 0; entry < 25; ++entry) {
            QCOMPARE(run.rows.at(entry).cell(ColPing), QByteArray("7"));
            QCOMPARE(run.rows.at(entry).cell(ColAddress),
                     "localhost:" + QByteArray::number(8000 + entry));
        }
        QCOMPARE(network.requestsFor("127.0.0.1"), 2 * 25);
        QCOMPARE(run.rows.at(25).cell(ColPing), QByteArray("9999"));
    }

    // A station without an address, and one whose port is no port, cannot answer: each is given
    // the answer time in both attempts, sends its echoes where it has an address, and shows the
    // list's texts without a round trip. Stations that answer are not held up by them.
    void stationsThatCannotAnswer() {
        ScriptedEchoNetwork network([](const QByteArray& host, int) {
            return host == "127.0.6.1" ? std::optional<int>(5) : std::nullopt;
        });
        StationList list;
        addStation(list, "", "8000", "no address");
        addStation(list, "127.0.6.9", "70000", "no port");
        addStation(list, "127.0.6.1", "8000", "answers");
        Run run(list, false);
        QElapsedTimer clock;
        clock.start();
        int answeringAfterMs = -1;
        QObject::connect(&run.queries, &StationQueries::stationDone, [&](int row) {
            if (row == 2)
                answeringAfterMs = int(clock.elapsed());
        });
        QVERIFY(run.run());
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= StationQueries::Attempts * StationQueries::AnswerWaitMs,
                 qPrintable(QString::number(ms)));
        QVERIFY2(answeringAfterMs >= 0 && answeringAfterMs < StationQueries::AnswerWaitMs,
                 qPrintable(QString::number(answeringAfterMs)));
        QCOMPARE(run.rows.size(), std::size_t(3));
        for (int entry : {0, 1}) {
            const StationRow& row = run.rows.at(entry);
            QCOMPARE(row.cell(ColPing), QByteArray("9999"));
            QCOMPARE(row.namePicture, PicPingPoor);
        }
        QCOMPARE(run.rows.at(0).cell(ColName), QByteArray("no address"));
        QCOMPARE(run.rows.at(0).cell(ColAddress), QByteArray(":8000"));
        QCOMPARE(run.rows.at(1).cell(ColName), QByteArray("no port"));
        QCOMPARE(network.requestsFor("127.0.6.9"),
                 StationQueries::Attempts * StationQueries::EchoesPerAttempt);
        QCOMPARE(run.rows.at(2).cell(ColPing), QByteArray("5"));
    }

    // Gone with lookups and echoes still out: nothing is reported afterwards.
    void destroyedWithQueriesOut() {
        ScriptedEchoNetwork network([](const QByteArray&, int) { return always(1000); });
        StationList list;
        addStations(list, 30);
        for (int i = 0; i < 15; ++i)
            addStation(list, "localhost", QByteArray::number(9000 + i), "named");
        int reports = 0;
        {
            StationQueries queries(
                list, std::make_unique<EchoScheduler>(echoNetwork().openTransport()), false);
            QObject::connect(&queries, &StationQueries::stationDone, [&] { ++reports; });
            queries.start();
            QTRY_VERIFY(network.totalRequests() > 0);
        }
        QTest::qWait(300);
        QCOMPARE(reports, 0);
    }
};

QTEST_GUILESS_MAIN(TestStationQueries)
#include "tst_stationqueries.moc"
