/*
 * Checks PingWorker, whose threads take stations from a shared list, send echoes to each and hand
 * back finished grid rows. An EchoScript answers the echoes: its function gets the host and the
 * number of the echo, and returns a round trip or nothing for a lost one. runWorkers() plays one
 * whole pass, from spawning the workers to gathering their rows. The tests then judge the pass by
 * the rows, by nextIndex in PassShared and by the number of echoes asked for.
 */
#include "query/pingworker.h"
#include "support/enginesupport.h"

#include <QTest>

#include <set>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// The numbers are fixed so that tests can name the cells they expect, such as "3/10" for the
// listeners. An empty address gives the key ":8000".
std::unique_ptr<Station> makeStation(const QByteArray& address, const QByteArray& name) {
    auto s = std::make_unique<Station>();
    s->address = address;
    s->port = "8000";
    s->name = name;
    s->listeners = 3;
    s->maxListeners = 10;
    s->bitrate = 128;
    s->uptime = "1h";
    s->url = "http://127.0.0.1/" + name;
    return s;
}

// Appends n stations at 127.0.6.1, 127.0.6.2, ... named s1, s2, ...
void addStations(StationList& list, int n) {
    for (int i = 1; i <= n; ++i) {
        auto s = makeStation("127.0.6." + QByteArray::number(i), "s" + QByteArray::number(i));
        // The key is read before the station is handed over. Within a single call the order of the
        // arguments is not fixed, so the station could be moved away before key() runs.
        QByteArray key = s->key();
        list.append(std::move(key), std::move(s));
    }
}

// Runs the workers over the list the way a pass does and collects the rows they handed over.
std::vector<std::pair<int, StationRow>> runWorkers(StationList& list, PassShared& pass,
                                                   EchoScript& script, bool pingLimit,
                                                   int workerCount = 10) {
    // Rows count from 1, so the last index equals the size, and 0 means that there is nothing to
    // do.
    pass.lastIndex = static_cast<int>(list.size());
    // The pass holds a pointer to the caller's list, not a copy, so the list must stay in place
    // until the workers have ended. Both fields are set before the first start().
    pass.work = &list;
    std::vector<std::unique_ptr<PingWorker>> workers;
    for (int i = 0; i < workerCount; ++i) {
        workers.push_back(std::make_unique<PingWorker>(script.makeRequester()));
        workers.back()->spawn();
    }
    for (auto& w : workers) {
        // A worker is started only once its thread has reached its wait.
        w->waitUntilWaiting();
        w->start(pass, pingLimit);
    }
    std::vector<std::pair<int, StationRow>> rows;
    for (auto& w : workers) {
        // shutdown() lets a started pass run to its end: the tests find a row for every station
        // afterwards. Rows are taken after it, when the worker no longer adds to them.
        w->shutdown();
        // QVERIFY cannot be used here because it returns without a value, and this function has a
        // result.
        if (!w->finished())
            qFatal("a worker ended without saying so");
        // Rows come grouped by worker, not in list order. A test that relies on their order has to
        // run a single worker.
        for (auto& row : w->takeRows())
            rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

class TestPingWorker : public QObject {
    Q_OBJECT

private slots:
    void shownPingIsTheSecondEcho_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("ping");
        QTest::addColumn<int>("picture");
        // The table marks a lost echo with NoPing; the script below turns that mark into an empty
        // optional.
        const int lost = NoPing;
        // The result is 60, neither the first echo nor the mean of 50.
        QTest::newRow("40 then 60") << 40 << 60 << 60 << int(PicPingGood);
        QTest::newRow("lost then 320") << lost << 320 << 320 << int(PicPingFair);
        // The first echo's 40 is not used as a substitute: a lost second echo makes the station
        // count as unreachable.
        QTest::newRow("40 then lost") << 40 << lost << int(NoPing) << int(PicPingPoor);
        // 300 itself still belongs to the good range.
        QTest::newRow("300 is still good") << 10 << 300 << 300 << int(PicPingGood);
        QTest::newRow("501 is poor") << 10 << 501 << 501 << int(PicPingPoor);
    }
    void shownPingIsTheSecondEcho() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, ping);
        QFETCH(int, picture);
        EchoScript script([&](const QByteArray&, int nth) -> std::optional<std::int32_t> {
            const int v = nth == 1 ? first : second;
            return v == NoPing ? std::nullopt : std::optional<std::int32_t>(v);
        });
        StationList list;
        addStations(list, 1);
        PassShared pass;
        const auto rows = runWorkers(list, pass, script, false);
        QCOMPARE(rows.size(), std::size_t(1));
        const StationRow& row = rows[0].second;
        QCOMPARE(rows[0].first, 1);
        QCOMPARE(row.cells[ColPing], QByteArray::number(ping));
        QCOMPARE(int(row.namePicture), picture);
        // Whatever the echoes did, the texts come from the list.
        QCOMPARE(row.cells[ColName], QByteArray("s1"));
        QCOMPARE(row.cells[ColListeners], QByteArray("3/10"));
        QCOMPARE(row.cells[ColAddress], QByteArray("127.0.6.1:8000"));
        // Two echoes go out whether or not one is lost, so a lost echo is not sent again.
        QCOMPARE(script.totalRequests(), 2);
    }

    void everyRowIsWrittenOnceWithItsOwnStation() {
        EchoScript script([](const QByteArray&, int) { return std::optional<std::int32_t>(1); });
        StationList list;
        // 57 stations for ten workers make them compete for the next index.
        addStations(list, 57);
        PassShared pass;
        const auto rows = runWorkers(list, pass, script, false);
        QCOMPARE(rows.size(), std::size_t(57));
        std::set<int> seen;
        for (const auto& [gridRow, row] : rows) {
            QVERIFY2(seen.insert(gridRow).second, "a row was written twice");
            // Grid rows count from 1 and the list from 0, hence the minus one.
            QCOMPARE(row.cells[ColAddress], list[static_cast<std::size_t>(gridRow - 1)].key);
            QCOMPARE(row.cells[ColName], "s" + QByteArray::number(gridRow));
        }
        // 57 different rows with 1 as the lowest and 57 as the highest leave no gap.
        QCOMPARE(*seen.begin(), 1);
        QCOMPARE(*seen.rbegin(), 57);
        // The index stops one past the last station, although each of the ten workers looks for
        // more work at the end. It must not move on once for each of them.
        QCOMPARE(pass.nextIndex, 58);
        QCOMPARE(script.totalRequests(), 2 * 57);
    }

    void emptyListEndsAtOnce() {
        EchoScript script([](const QByteArray&, int) { return std::optional<std::int32_t>(1); });
        StationList list;
        PassShared pass;
        // lastIndex is 0 here, below the first row, so each of the ten workers finds nothing to
        // take.
        QVERIFY(runWorkers(list, pass, script, false).empty());
        QCOMPARE(script.totalRequests(), 0);
    }

    // With a proxy in the way echoes mostly fail; after more than five failures a worker stops
    // sending them and reports every later station as unreachable.
    void pingLimit_data() {
        QTest::addColumn<bool>("pingLimit");
        QTest::addColumn<int>("requests");
        // The sixth lost echo is the first to exceed five. It ends the third station, and the last
        // two stations get no echo at all. Without the limit, 5 stations at two echoes each make
        // 10.
        QTest::newRow("proxy") << true << 6;
        QTest::newRow("no proxy") << false << 10;
    }
    void pingLimit() {
        QFETCH(bool, pingLimit);
        QFETCH(int, requests);
        EchoScript script([](const QByteArray&, int) { return std::optional<std::int32_t>(); });
        StationList list;
        addStations(list, 5);
        PassShared pass;
        // A single worker, because each one keeps its own count of failures.
        const auto rows = runWorkers(list, pass, script, pingLimit, 1);
        QCOMPARE(script.totalRequests(), requests);
        QCOMPARE(rows.size(), std::size_t(5));
        for (const auto& [gridRow, row] : rows)
            QCOMPARE(row.cells[ColPing], QByteArray("9999"));
    }

    // An abort arrives while station 5 is being measured: that station is finished but not
    // written, and no further station is taken.
    void stopLetsTheCurrentStationFinishUnwritten() {
        // Declared before the script, whose function holds a reference to it.
        PassShared pass;
        EchoScript script([&pass](const QByteArray& host, int) {
            if (host == "127.0.6.5")
                pass.stop.store(true);
            return std::optional<std::int32_t>(1);
        });
        StationList list;
        addStations(list, 20);
        const auto rows = runWorkers(list, pass, script, false, 1);
        QCOMPARE(rows.size(), std::size_t(4));
        QCOMPARE(rows.back().first, 4);
        // Station 5 had already been taken when the stop came, so the index stands at 6 although
        // only four rows were written.
        QCOMPARE(pass.nextIndex, 6);
        // The stop came during the first echo, and the second was still sent.
        QCOMPARE(script.requestsFor("127.0.6.5"), 2);
        QCOMPARE(script.requestsFor("127.0.6.6"), 0);
    }

    // The program closes while station 5 is being measured: its second echo is not sent.
    void closingSkipsTheRemainingEchoes() {
        PassShared pass;
        EchoScript script([&pass](const QByteArray& host, int) {
            if (host == "127.0.6.5") {
                pass.closing.store(true);
                pass.stop.store(true);
            }
            return std::optional<std::int32_t>(1);
        });
        StationList list;
        addStations(list, 20);
        const auto rows = runWorkers(list, pass, script, false, 1);
        QCOMPARE(rows.size(), std::size_t(4));
        // One echo instead of the two in the test above: this is where closing differs from a
        // plain stop.
        QCOMPARE(script.requestsFor("127.0.6.5"), 1);
        QCOMPARE(script.requestsFor("127.0.6.6"), 0);
    }

    // A station whose socket cannot be opened is waited for in both attempts, then shown as
    // the list describes it with no round trip.
    void stationWithoutSocketIsNotResponding() {
        // The clock is declared before the object that puts it to use, so it is also destroyed
        // after it.
        ScaledTicks fast(200);
        ScopedTicks useFast(fast);
        EchoScript script([](const QByteArray& host, int) {
            // Only the empty host fails, which is the one station in this list.
            return host.isEmpty() ? std::optional<std::int32_t>() : std::optional<std::int32_t>(1);
        });
        StationList list;
        auto broken = makeStation("", "no address");
        QByteArray key = broken->key();
        list.append(std::move(key), std::move(broken));
        PassShared pass;
        const auto rows = runWorkers(list, pass, script, false);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(script.requestsFor(""), 4); // two attempts, two echoes each
        const StationRow& row = rows[0].second;
        QCOMPARE(row.cells[ColName], QByteArray("no address"));
        QCOMPARE(row.cells[ColPing], QByteArray("9999"));
        QCOMPARE(row.namePicture, PicPingPoor);
        QCOMPARE(row.cells[ColAddress], QByteArray(":8000"));
    }

    void unstartedWorkersEndOnRelease() {
        EchoScript script([](const QByteArray&, int) { return std::optional<std::int32_t>(1); });
        std::vector<std::unique_ptr<PingWorker>> workers;
        for (int i = 0; i < 10; ++i) {
            workers.push_back(std::make_unique<PingWorker>(script.makeRequester()));
            workers.back()->spawn();
        }
        // Waits for one worker alone, so the others may be told to end before they have reached
        // their wait; they have to end in that case as well.
        workers[3]->waitUntilWaiting();
        for (auto& w : workers)
            w->shutdown();
        // Checked in a loop of its own, after all ten have been shut down.
        for (auto& w : workers)
            QVERIFY(w->finished());
        QCOMPARE(script.totalRequests(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPingWorker)
#include "tst_pingworker.moc"
