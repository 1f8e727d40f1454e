// The sleep timer on a clock the test moves, over a real player with no sound device (ao=null)
// against the companion server: mpv reports the volume falling over the last half minute, the
// player stops at the set time, and a dropped stream leaves the count alone.
#include "playback/sleeptimer.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "support/recordingseams.h"

#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

// Runs the sleep timer on ticks that move only when a test advances them, while the player, its
// server and the event loop run in real time. A test usually makes the ticks first, then the
// player and the timer, starts the count, advances the ticks and waits for the effect to reach the
// player. The volume set on the player and the volume mpv reports are checked separately, because
// the fade may touch only the second. The tables for typed times and for the text of the time left
// need no stream.
const QString StationAddress = QStringLiteral("127.1.252.21");
const QString ListAddress = QStringLiteral("127.1.252.121");

// Being qint64, it makes products such as 25 * Minute the type of the "delay" column, which Qt
// Test requires of every value put in a row.
constexpr qint64 Minute = 60000;

} // namespace

class TestSleepTimer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void typedTimes_data();
    void typedTimes();
    void timeLeftReads_data();
    void timeLeftReads();
    void fadesOutAndStopsAtTheSetTime();
    void survivesAReconnect();
    void stoppingOrCancellingEndsItAtFullVolume_data();
    void stoppingOrCancellingEndsItAtFullVolume();

private:
    // Plays the test's station until mpv has taken the volume.
    bool startPlaying(StationPlayer& player);
    // Until a volume is known this gives -1, which equals none of the volumes the tests compare
    // with.
    static double heard(const StationPlayer& player) { return player.outputVolume().value_or(-1); }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
};

void TestSleepTimer::init() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
}

// Undoes init() backwards, so the temporary home is still there while the server goes away.
void TestSleepTimer::cleanup() {
    server_.reset();
    home_.reset();
}

// Gives back a bool for the caller's QVERIFY, because that macro returns without a value and
// cannot be used in here. False means that the server did not start or that the player was not
// playing within 15 seconds; the wait keeps the event loop running.
bool TestSleepTimer::startPlaying(StationPlayer& player) {
    if (!server_->start()) {
        qWarning() << server_->errorString();
        return false;
    }
    player.play(server_->name(), server_->url());
    return QTest::qWaitFor([&] { return player.state() == State::Playing; }, 15000);
}

void TestSleepTimer::typedTimes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<qint64>("delay"); // -1: not a time

    const QTime evening(23, 0);
    QTest::newRow("minutes") << "25" << evening << 25 * Minute;
    QTest::newRow("spaces around") << " 45 " << evening << 45 * Minute;
    // A bare number counts minutes, from 1 up to the 1440 of a whole day; the rows for 1441 and 0
    // lie just outside.
    QTest::newRow("a whole day") << "1440" << evening << 1440 * Minute;
    QTest::newRow("more than a day") << "1441" << evening << qint64(-1);
    QTest::newRow("no time") << "0" << evening << qint64(-1);
    QTest::newRow("clock later today") << "23:30" << evening << 30 * Minute;
    // A clock time already past today means tomorrow: one hour to midnight and 7:05 after it make
    // 8 * 60 + 5 = 485 minutes.
    QTest::newRow("clock after midnight") << "7:05" << evening << (8 * 60 + 5) * Minute;
    QTest::newRow("clock with a dot") << "23.45" << evening << 45 * Minute;
    // The current minute counts as past, so this is a full day and not a delay of zero.
    QTest::newRow("the time it is now") << "23:00" << evening << 24 * 60 * Minute;
    // The delay runs to the start of the typed minute: from 23:00:30 to 23:01:00 is 30 seconds,
    // not a whole minute.
    QTest::newRow("seconds into the minute") << "23:01" << QTime(23, 0, 30) << qint64(30000);
    QTest::newRow("no such hour") << "24:00" << evening << qint64(-1);
    QTest::newRow("no such minute") << "10:60" << evening << qint64(-1);
    QTest::newRow("words") << "half an hour" << evening << qint64(-1);
    QTest::newRow("negative") << "-5" << evening << qint64(-1);
    QTest::newRow("empty") << "" << evening << qint64(-1);
}

void TestSleepTimer::typedTimes() {
    QFETCH(QString, typed);
    QFETCH(QTime, now);
    QFETCH(qint64, delay);
    // An empty result becomes the -1 that the rows use for text that is not a time.
    const std::optional<qint64> got = sleepDelayFromText(typed, now);
    QCOMPARE(got.value_or(-1), delay);
}

void TestSleepTimer::timeLeftReads_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("passedMs");
    QTest::addColumn<QString>("shown");
    QTest::newRow("at the start") << 15 << 0 << "15:00";
    // Part of a second is rounded up: 899999 ms still reads 15:00, and in the last row the 999 ms
    // left read 0:01 and not 0:00.
    QTest::newRow("a moment in") << 15 << 1 << "15:00";
    QTest::newRow("a second in") << 15 << 1000 << "14:59";
    QTest::newRow("over an hour") << 90 << 1000 << "1:29:59";
    QTest::newRow("an hour exactly") << 90 << 30 * 60000 << "1:00:00";
    QTest::newRow("just under an hour") << 90 << 30 * 60000 + 1 << "1:00:00";
    QTest::newRow("the last second") << 1 << 59001 << "0:01";
}

void TestSleepTimer::timeLeftReads() {
    QFETCH(int, minutes);
    QFETCH(int, passedMs);
    QFETCH(QString, shown);
    // Near the 32-bit wrap, which the count must cross unharmed.
    SettableTicks ticks(0xffffffffu - 500);
    StationPlayer player(silentPlayerOptions());
    SleepTimer timer(player);
    timer.startMinutes(minutes);
    // With the ticks starting 500 below the top of 32 bits, advancing by 1000 wraps round to 499.
    // The difference must still come out as 1000.
    ticks.advance(std::uint32_t(passedMs));
    QVERIFY(timer.isRunning());
    QCOMPARE(timer.remainingMs(), minutes * Minute - passedMs);
    QCOMPARE(timer.remainingText(), shown);
}

void TestSleepTimer::fadesOutAndStopsAtTheSetTime() {
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    player.setVolume(80);
    QVERIFY(startPlaying(player));
    SleepTimer timer(player);
    QSignalSpy finished(&timer, &SleepTimer::finished);
    timer.startMinutes(15);
    // Waits for mpv to report the set volume first, so that a later drop can only come from the
    // fade.
    QTRY_COMPARE(heard(player), 80.0);

    // Until the last half minute, it plays as loud as set.
    ticks.advance(std::uint32_t(14 * Minute + 29000));
    // 31 seconds are left here, one more than the fade takes. Two real timer steps pass before the
    // checks, so the timer has had the chance to act on the new ticks.
    QTest::qWait(2 * SleepTimer::StepMs);
    QVERIFY(!timer.isFading());
    QCOMPARE(heard(player), 80.0);
    QCOMPARE(player.state(), State::Playing);

    // Then the volume mpv plays at falls step by step, while the one set stays.
    QList<double> ramp;
    // The first pass moves one second, from 31 left to 30, and the others five. The expected
    // volume is the set one times the share of 30 seconds left: 80 at 30, about 66.7 at 25, and
    // 13.3 at 5.
    for (int second = 30; second >= 5; second -= 5) {
        ticks.advance(second == 30 ? 1000 : 5000);
        const double expected = 80.0 * (second - 0) / 30.0;
        QTRY_VERIFY2(qAbs(heard(player) - expected) < 0.5,
                     qPrintable(QStringLiteral("%1 s left: %2, not %3")
                                    .arg(second)
                                    .arg(heard(player))
                                    .arg(expected)));
        ramp << heard(player);
    }
    // Read from the back, the samples must rise, which means that the volume never went up during
    // the fade.
    QVERIFY(std::is_sorted(ramp.rbegin(), ramp.rend()));
    QVERIFY(ramp.last() < 15);
    // The fade must leave the set volume alone, since that is what the output returns to after the
    // stop.
    QCOMPARE(player.volume(), 80);
    QCOMPARE(player.state(), State::Playing);
    QCOMPARE(finished.size(), 0);

    // At the set time: stopped, and the next station will play as loud as before.
    ticks.advance(5000);
    QTRY_COMPARE(player.state(), State::Stopped);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!timer.isRunning());
    QCOMPARE(timer.remainingText(), QStringLiteral("0:00"));
    QTRY_COMPARE(heard(player), 80.0);
    // Looks at the stop from the server's side as well, not just at the player's own state.
    QVERIFY(server_->waitForOutput("ended after", 5000));
}

void TestSleepTimer::survivesAReconnect() {
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    QVERIFY(startPlaying(player));
    SleepTimer timer(player);
    timer.startMinutes(30);
    ticks.advance(std::uint32_t(10 * Minute));

    QVERIFY(server_->stop());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Reconnecting, 15000);
    QVERIFY(timer.isRunning());
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 20000);
    QVERIFY(timer.isRunning());
    // The real seconds spent reconnecting do not move the ticks, so exactly 20 of the 30 minutes
    // remain. A count begun afresh by the new connection would show 30.
    QCOMPARE(timer.remainingMs(), 20 * Minute);

    ticks.advance(std::uint32_t(20 * Minute));
    QTRY_COMPARE(player.state(), State::Stopped);
    QVERIFY(!timer.isRunning());
}

void TestSleepTimer::stoppingOrCancellingEndsItAtFullVolume_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("the person stops") << "stop";
    QTest::newRow("the person pauses") << "pause";
}

void TestSleepTimer::stoppingOrCancellingEndsItAtFullVolume() {
    QFETCH(QString, how);
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    player.setVolume(60);
    QVERIFY(startPlaying(player));
    SleepTimer timer(player);
    QSignalSpy finished(&timer, &SleepTimer::finished);
    timer.startMinutes(15);
    // Leaves 10 seconds, well inside the fade: 60 * 10 / 30 = 20, under the 25 waited for below.
    ticks.advance(std::uint32_t(15 * Minute - 10000));
    QTRY_VERIFY(heard(player) < 25);
    QVERIFY(timer.isFading());

    if (how == QLatin1String("cancel"))
        timer.cancel();
    else if (how == QLatin1String("stop"))
        player.stop();
    else
        player.pause();
    // Checked without waiting: the timer has to end within the call to cancel, stop or pause, not
    // at its next step.
    QVERIFY(!timer.isRunning());
    QTRY_COMPARE(heard(player), 60.0);
    // Nothing is stopped later on behalf of the timer.
    ticks.advance(std::uint32_t(Minute));
    // The minute added above goes far past the 10 seconds that were left, so a count still alive
    // would run out during this wait and emit finished.
    QTest::qWait(2 * SleepTimer::FadeStepMs);
    QCOMPARE(finished.size(), 0);
    // Only cancelling leaves the station playing; the other two rows change the player's state
    // themselves.
    if (how == QLatin1String("cancel"))
        QCOMPARE(player.state(), State::Playing);
}

QTEST_GUILESS_MAIN(TestSleepTimer)
#include "tst_sleeptimer.moc"
