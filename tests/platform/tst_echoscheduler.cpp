/*
 * Drives the echo scheduler with batches of jobs against two kinds of address: loopback ones that
 * answer and ones under the silent prefix that do not. Outcomes submits the jobs and notes for
 * each whether it is over, its result and when that was, and the tests then compare these records
 * with the scheduler's own counts of sent and failed echoes. Results arrive through the event
 * loop, so a test submits everything first and then waits for the number of finished jobs. Tests
 * that need silence skip themselves where the silent network is not available.
 */
#include "platform/echoscheduler.h"
#include "platform/netaddress.h"

#include "platform/echoskip.h"
#include "support/silentnet.h"

#include <QElapsedTimer>
#include <QTest>

#include <optional>
#include <vector>

using namespace tunemark;

Q_DECLARE_METATYPE(tunemark::EchoMethod)

namespace {

using tunemark::test::silentPrefix;

// Spreads the index over the last two parts of the address, keeping the last one within 1 to 250:
// 0 gives .0.1, 249 gives .0.250 and 250 gives .1.1.
QByteArray silentHost(int i) {
    return silentPrefix() + '.' + QByteArray::number(i / 250) + '.' +
           QByteArray::number(i % 250 + 1);
}

QByteArray answeringHost(int i) {
    return "127.0.5." + QByteArray::number(i % 250 + 1);
}

// The outcome of every job submitted through it, with the time it was over.
struct Outcomes {
    struct Outcome {
        bool over = false;
        std::optional<std::int32_t> result;
        qint64 atMs = 0;
    };
    // Started once in the constructor, so atMs counts from the creation of this object and not
    // from the submission of the single job.
    QElapsedTimer clock;
    std::vector<Outcome> all;
    int over = 0;

    Outcomes() { clock.start(); }
    void submit(EchoScheduler& scheduler, const QByteArray& host, int echoes) {
        // The callback keeps an index, not a reference, because a later submit can make the vector
        // grow and move its elements. The index is also the order of submission, which the tests
        // use to tell silent from answering jobs. Since the callback holds this object's address,
        // the object must stay in place while jobs are out.
        const std::size_t index = all.size();
        all.emplace_back();
        EchoScheduler::Job job;
        job.address = ipv4Literal(host);
        job.port = 8000;
        job.echoes = echoes;
        job.done = [this, index](std::optional<std::int32_t> result) {
            // A second report for the same job fails the test and leaves the callback here, so the
            // job is not counted twice in over.
            QVERIFY(!all[index].over);
            all[index] = {true, result, clock.elapsed()};
            ++over;
        };
        scheduler.submit(std::move(job));
    }
};

void addMethods() {
    QTest::addColumn<EchoMethod>("method");
    for (EchoMethod m : {EchoMethod::PingSocket, EchoMethod::RawSocket, EchoMethod::TcpConnect})
        QTest::newRow(echoMethodName(m)) << m;
}

} // namespace

class TestEchoScheduler : public QObject {
    Q_OBJECT

private slots:
    // Many stations at once, each reply going to its own job: every one answers, each echo is
    // sent exactly once.
    void loopbackStationsAnswer_data() { addMethods(); }
    void loopbackStationsAnswer() {
        QFETCH(EchoMethod, method);
        TUNEMARK_SKIP_UNUSABLE(method);
        EchoScheduler scheduler(openEchoTransport(method));
        QCOMPARE(scheduler.methodName(), QString::fromLatin1(echoMethodName(method)));
        Outcomes outcomes;
        for (int i = 0; i < 300; ++i)
            outcomes.submit(scheduler, answeringHost(i), 2);
        // Waits for the count of finished jobs, whatever their result; 300 jobs of 2 echoes then
        // make the 600 sent echoes checked below.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.over, 300, 20000);
        for (const auto& o : outcomes.all) {
            QVERIFY(o.result.has_value());
            QVERIFY(*o.result >= 0 && *o.result < EchoTimeoutMs);
        }
        QCOMPARE(scheduler.sentEchoes(), 600);
        QVERIFY(scheduler.idle());
    }

    void hostThatDoesNotResolveFailsWithoutSending() {
        EchoScheduler scheduler(openEchoTransport());
        Outcomes outcomes;
        // Built by hand because Outcomes::submit fills in an address, and this job has to go in
        // without one.
        EchoScheduler::Job job;
        job.echoes = 2;
        job.done = [&outcomes](std::optional<std::int32_t> result) {
            outcomes.all.push_back({true, result, 0});
            ++outcomes.over;
        };
        scheduler.submit(std::move(job));
        // The failure is not reported from within submit: the job still counts as pending here and
        // ends once the event loop runs.
        QVERIFY(!scheduler.idle());
        QTRY_COMPARE(outcomes.over, 1);
        QVERIFY(!outcomes.all[0].result.has_value());
        QCOMPARE(scheduler.sentEchoes(), 0);
        QVERIFY(scheduler.idle());
    }

    // A silent station's echoes each wait out the time-out, one after the other.
    void silentStationTimesOut_data() { addMethods(); }
    void silentStationTimesOut() {
        QFETCH(EchoMethod, method);
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        TUNEMARK_SKIP_UNUSABLE(method);
        const int timeoutMs = 300;
        EchoScheduler scheduler(openEchoTransport(method), timeoutMs);
        Outcomes outcomes;
        outcomes.submit(scheduler, silentHost(0), 2);
        outcomes.submit(scheduler, answeringHost(0), 2);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.over, 2, 5000);
        QVERIFY(!outcomes.all[0].result.has_value());
        // Two echoes in turn at 300 ms each make at least 600 ms. The answering station was
        // submitted second and must still be over within the first 300 ms, so it did not wait
        // behind the silent one.
        QVERIFY(outcomes.all[0].atMs >= 2 * timeoutMs);
        QVERIFY(outcomes.all[1].result.has_value());
        QVERIFY(outcomes.all[1].atMs < timeoutMs);
        QCOMPARE(scheduler.sentEchoes(), 4);
    }

    // Silent stations leave the window after LiveMs, so answering ones behind them are not held
    // up by their time-outs; yet the silent ones go out no faster than the window allows.
    void silenceHoldsNoCapacityButIsPaced() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        const int timeoutMs = 1000;
        const int silent = 100;
        EchoScheduler scheduler(openEchoTransport(), timeoutMs);
        Outcomes outcomes;
        for (int i = 0; i < silent; ++i)
            outcomes.submit(scheduler, silentHost(i), 1);
        for (int i = 0; i < 50; ++i)
            outcomes.submit(scheduler, answeringHost(i), 1);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.over, silent + 50, 10000);
        // The two extremes serve two checks: the earliest silent outcome is the bound for the
        // answering stations, the latest one shows the pacing.
        qint64 firstSilentOver = std::numeric_limits<qint64>::max(), lastSilentOver = 0;
        for (int i = 0; i < silent; ++i) {
            QVERIFY(!outcomes.all[std::size_t(i)].result.has_value());
            firstSilentOver = std::min(firstSilentOver, outcomes.all[std::size_t(i)].atMs);
            lastSilentOver = std::max(lastSilentOver, outcomes.all[std::size_t(i)].atMs);
        }
        for (int i = silent; i < silent + 50; ++i) {
            QVERIFY(outcomes.all[std::size_t(i)].result.has_value());
            QVERIFY2(outcomes.all[std::size_t(i)].atMs < firstSilentOver,
                     "an answering station waited for silent ones");
        }
        // Ten at a time every LiveMs: the last of 100 went out no sooner than 9 windows later.
        const int pacing = (silent / EchoScheduler::LiveWindow - 1) * EchoScheduler::LiveMs;
        // The last silent echo goes out after the pacing delay and then waits out its own
        // time-out, so both are added. The clock started before the first submission, which can
        // only make the measured time longer, so the lower bound holds.
        QVERIFY2(lastSilentOver >= timeoutMs + pacing, qPrintable(QString::number(lastSilentOver)));
        QCOMPARE(scheduler.sentEchoes(), silent + 50);
    }

    // With the limit on, an unreachable network costs limit + 1 requests and no more, however
    // many stations are waiting; without it, every echo goes out.
    void failureLimit_data() {
        QTest::addColumn<bool>("limited");
        QTest::addColumn<int>("sent");
        // A limit of 5 lets 5 + 1 = 6 echoes out; without it, 10 stations with 2 echoes each make
        // 20.
        QTest::newRow("limit") << true << 6;
        QTest::newRow("no limit") << false << 20;
    }
    void failureLimit() {
        QFETCH(bool, limited);
        QFETCH(int, sent);
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        EchoScheduler scheduler(openEchoTransport(), 200);
        // Set before the first job is submitted, so the limit covers the whole batch.
        if (limited)
            scheduler.setFailureLimit(5);
        Outcomes outcomes;
        for (int i = 0; i < 10; ++i)
            outcomes.submit(scheduler, silentHost(i), 2);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.over, 10, 10000);
        for (const auto& o : outcomes.all)
            QVERIFY(!o.result.has_value());
        QCOMPARE(scheduler.sentEchoes(), sent);
        // With the limit, all 20 echoes count as failed although only 6 were sent. Without it the
        // count stays at 0, so an echo that merely times out does not add to it.
        QCOMPARE(scheduler.failedEchoes(), limited ? 20 : 0);
    }

    // Destroyed with requests out: nothing is reported afterwards.
    void destructionDropsWhatIsOut() {
        TUNEMARK_SKIP_WITHOUT_SILENT_NET();
        auto scheduler = std::make_unique<EchoScheduler>(openEchoTransport(), 200);
        Outcomes outcomes;
        for (int i = 0; i < 20; ++i)
            outcomes.submit(*scheduler, silentHost(i), 2);
        // Waits until something has really been sent; otherwise the scheduler might be destroyed
        // with nothing out and the test would show nothing.
        QTRY_VERIFY(scheduler->sentEchoes() > 0);
        scheduler.reset();
        // Longer than the two time-outs of 200 ms a job would have needed, so a late report would
        // arrive within this wait.
        QTest::qWait(500);
        QCOMPARE(outcomes.over, 0);
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestEchoScheduler)
#include "tst_echoscheduler.moc"
