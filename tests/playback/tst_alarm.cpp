// The alarm on clocks the test moves (the wall clock for when, the tick for how long), over a
// real player with no sound device (ao=null): it starts the chosen station from silence with
// the volume rising, gives way to the next favourite when a station does not play within
// 30 s, falls back to its own tone when none plays, and keeps its plan across restarts.
#include "model/settings.h"
#include "playback/alarm.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "support/recordingseams.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

// The station streams on port 8000 of the first address; the second serves the companion server's
// web pages.
const QString StationAddress = QStringLiteral("127.1.252.24");
const QString ListAddress = QStringLiteral("127.1.252.124");

// Day bits run from Monday in bit 0 to Sunday in bit 6, so 0x1f (1+2+4+8+16) is Monday to Friday.
// A plan with no bits set rings once.
constexpr int Monday = 1 << 0;
constexpr int Friday = 1 << 4;
constexpr int Saturday = 1 << 5;
constexpr int Sunday = 1 << 6;
constexpr int Weekdays = 0x1f;

// A wall clock that moves only when the test moves it; installs itself for its lifetime.
class SettableWallClock final : public WallClock {
public:
    // Tests declare the clock before the player and the alarm, so it is destroyed after them and
    // they never outlive the time they read.
    explicit SettableWallClock(QDateTime start) : now_(std::move(start)) { installWallClock(this); }
    ~SettableWallClock() override { installWallClock(nullptr); }
    QDateTime now() override { return now_; }
    void advance(qint64 ms) { now_ = now_.addMSecs(ms); }

private:
    QDateTime now_;
};

// 2024-05-03 is a Friday.
QDateTime friday(int hour, int minute, int second = 0) {
    // Local time, as the alarm is set in. Adding days to it keeps the hour: addDays(3) gives
    // Monday 6 May at the same time.
    return QDateTime(QDate(2024, 5, 3), QTime(hour, minute, second));
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every one of them
// gets a new home and a new server.
class TestAlarm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void nextTimes_data();
    void nextTimes();
    void ringsTheChosenStationRisingOverAMinute();
    void unreachableStationGivesWayToTheNextFavourite();
    void toneWhenNoStationPlays();
    void lastStationPlayedWakesWhenNoneIsChosen();
    void stoppingTheMusicEndsTheRinging();
    void missedWhenNoticedTooLate();
    void planIsKeptAcrossRestarts();

private:
    // The key repeats StationAddress and the fixed stream port by hand; change them together. It
    // needs the server that init made.
    AlarmStation station() const { return {"127.1.252.24:8000", server_->name(), server_->url()}; }
    // A station that takes the connection and never sends: it neither plays nor fails soon.
    AlarmStation silentStation() {
        // Listens on the first call only, so later calls in the same test return the same port and
        // key. That matters where the favourites callback calls this each time it is asked.
        if (!silent_.isListening())
            silent_.listen(QHostAddress(StationAddress), 0);
        return {"127.1.252.24:" + QByteArray::number(silent_.serverPort()),
                QStringLiteral("Mute FM"),
                QStringLiteral("http://%1:%2/").arg(StationAddress).arg(silent_.serverPort())};
    }
    // With no output volume to read this gives -1, which cannot pass for the silence (0.0) a
    // rising alarm starts from.
    static double heard(const StationPlayer& player) { return player.outputVolume().value_or(-1); }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
    QTcpServer silent_;
};

// The home comes first, so that what a test saves, such as a plan or the last station, stays out
// of the next test. planIsKeptAcrossRestarts relies on finding no plan at its start.
void TestAlarm::init() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

// silent_ belongs to the test object and lives through the whole run, so it is closed by hand; the
// next silentStation call then listens anew.
void TestAlarm::cleanup() {
    silent_.close();
    server_.reset();
    home_.reset();
}

void TestAlarm::nextTimes_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("next"); // invalid: none
    const QTime seven(7, 0);
    QTest::newRow("off") << false << seven << 0 << friday(6, 0) << QDateTime();
    QTest::newRow("once, later today") << true << seven << 0 << friday(6, 0) << friday(7, 0);
    QTest::newRow("once, passed today")
        << true << seven << 0 << friday(8, 0) << friday(7, 0).addDays(1);
    // The next time is strictly later than now: at 07:00:00 exactly, an alarm for 07:00 is due
    // tomorrow.
    QTest::newRow("once, the minute it is now")
        << true << seven << 0 << friday(7, 0) << friday(7, 0).addDays(1);
    QTest::newRow("weekdays from a Friday morning")
        << true << seven << Weekdays << friday(6, 59, 59) << friday(7, 0);
    // Saturday and Sunday have no bit in the plan, so Friday evening skips to Monday, three days
    // on.
    QTest::newRow("weekdays from a Friday evening")
        << true << seven << Weekdays << friday(20, 0) << friday(7, 0).addDays(3);
    QTest::newRow("Sundays only") << true << QTime(9, 30) << Sunday << friday(20, 0)
                                  << QDateTime(QDate(2024, 5, 5), QTime(9, 30));
    // One second past the only day chosen means a whole week's wait, to 10 May.
    QTest::newRow("Fridays, just after")
        << true << seven << Friday << friday(7, 0, 1) << friday(7, 0).addDays(7);
    // Several days are chosen and the nearest wins: Saturday 4 May, before Sunday and Monday.
    QTest::newRow("weekends and Mondays")
        << true << seven << (Saturday | Sunday | Monday) << friday(8, 0) << friday(7, 0).addDays(1);
}

void TestAlarm::nextTimes() {
    QFETCH(bool, on);
    QFETCH(QTime, at);
    QFETCH(int, days);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, next);
    const AlarmPlan plan{on, at, days, {}};
    // No next time becomes an invalid QDateTime, which equals the one the "off" row expects.
    QCOMPARE(nextAlarmTime(plan, now).value_or(QDateTime()), next);
}

void TestAlarm::ringsTheChosenStationRisingOverAMinute() {
    SettableWallClock wall(friday(6, 59));
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    // A volume other than full shows that the rise ends at the volume set: its quarter, half and
    // end are 20, 40 and 80.
    player.setVolume(80);
    Alarm alarm(player);
    // The silent station stands first, so an alarm that took the first favourite instead of the
    // chosen key would fail here.
    alarm.setFavourites([this] { return QList<AlarmStation>{silentStation(), station()}; });
    alarm.setPlan({true, QTime(7, 0), 0, station().key});
    QCOMPARE(alarm.nextRing(), std::optional<QDateTime>(friday(7, 0)));
    QSignalSpy rang(&alarm, &Alarm::rang);

    // It is now 06:59:59. The wait is in real time, long enough for the alarm to look at the clock
    // and find it is not yet due.
    wall.advance(59000);
    QTest::qWait(2 * Alarm::StepMs);
    QCOMPARE(rang.size(), 0);
    wall.advance(1000);
    QTRY_COMPARE(rang.size(), 1);
    QVERIFY(alarm.isRinging());
    QCOMPARE(alarm.ringingStation(), server_->name());
    QCOMPARE(player.stationUrl(), server_->url());
    // Once is done with: the plan is off, in the settings too.
    QVERIFY(!alarm.plan().on);
    QVERIFY(!alarm.nextRing());
    QVERIFY(!readSetting(setting::AlarmOn));

    // From silence, rising to the volume set over a minute, counted from when it plays.
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QTRY_VERIFY(alarm.isRising());
    QTRY_COMPARE(heard(player), 0.0);
    // The tick stands still unless moved, so the rise is exactly a quarter through: 80 * 1/4 = 20.
    // The next quarter makes 40, and the last half ends the rise and the ringing together.
    ticks.advance(Alarm::RiseMs / 4);
    QTRY_VERIFY2(qAbs(heard(player) - 20) < 1, qPrintable(QString::number(heard(player))));
    ticks.advance(Alarm::RiseMs / 4);
    QTRY_VERIFY2(qAbs(heard(player) - 40) < 1, qPrintable(QString::number(heard(player))));
    QVERIFY(alarm.isRinging());
    ticks.advance(Alarm::RiseMs / 2);
    QTRY_VERIFY(!alarm.isRinging());
    QTRY_COMPARE(heard(player), 80.0);
    // Only the output was turned down; the volume the listener set reads 80 after the rise.
    QCOMPARE(player.volume(), 80);
    QCOMPARE(player.state(), State::Playing);
}

void TestAlarm::unreachableStationGivesWayToTheNextFavourite() {
    SettableWallClock wall(friday(6, 59));
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    Alarm alarm(player);
    const AlarmStation mute = silentStation();
    alarm.setFavourites([&] { return QList<AlarmStation>{mute, station()}; });
    alarm.setPlan({true, QTime(7, 0), Weekdays, mute.key});
    wall.advance(60000);
    QTRY_COMPARE(alarm.ringingStation(), QStringLiteral("Mute FM"));
    QTRY_VERIFY(silent_.hasPendingConnections() || player.state() == State::Connecting);

    // Not playing after 30 s: the next favourite.
    ticks.advance(Alarm::UnreachableMs - 1000);
    QTest::qWait(3 * Alarm::RiseStepMs);
    QCOMPARE(alarm.ringingStation(), QStringLiteral("Mute FM"));
    ticks.advance(1000);
    QTRY_COMPARE(alarm.ringingStation(), server_->name());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QCOMPARE(player.stationUrl(), server_->url());
    QVERIFY(alarm.isRinging());
    // A plan for weekdays stays on, for Monday.
    QCOMPARE(alarm.nextRing(), std::optional<QDateTime>(friday(7, 0).addDays(3)));
}

void TestAlarm::toneWhenNoStationPlays() {
    SettableWallClock wall(friday(6, 59));
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    Alarm alarm(player);
    const AlarmStation mute = silentStation();
    QTcpServer probe;
    // Listening on port 0 finds a free port, and closing the probe leaves nothing there, so the
    // connection is refused at once instead of hanging like the silent one.
    QVERIFY(probe.listen(QHostAddress(StationAddress), 0));
    const AlarmStation closed{
        "127.1.252.24:1", QStringLiteral("Gone FM"),
        QStringLiteral("http://%1:%2/").arg(StationAddress).arg(probe.serverPort())};
    probe.close();
    alarm.setFavourites([&] { return QList<AlarmStation>{closed, mute}; });
    alarm.setPlan({true, QTime(7, 0), 0, closed.key});
    wall.advance(60000);
    // The closed one fails by itself; the silent one is left after 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(alarm.ringingStation(), QStringLiteral("Mute FM"), 15000);
    // The wait is counted afresh for each station, so the silent one gets its full time after the
    // closed one has failed.
    ticks.advance(Alarm::UnreachableMs);
    QTRY_COMPARE(alarm.ringingStation(), Alarm::ToneName);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 10000);
    QCOMPARE(player.stationName(), Alarm::ToneName);
    // A moving position shows that the tone is really being played, beyond the state saying so.
    QTRY_VERIFY(player.timePosition().value_or(0) > 0.5);
    QTRY_VERIFY(alarm.isRising());
    // The tone rises as a station does, and is not taken for the last station played.
    ticks.advance(Alarm::RiseMs);
    QTRY_VERIFY(!alarm.isRinging());
    QCOMPARE(readSetting(setting::LastStationName), QByteArray("Mute FM"));
}

void TestAlarm::lastStationPlayedWakesWhenNoneIsChosen() {
    {
        // An earlier run of the program, ended by the closing brace. It stops without waiting for
        // sound, so being asked to play is enough for a station to be remembered.
        StationPlayer earlier(silentPlayerOptions());
        Alarm alarm(earlier);
        earlier.play(server_->name(), server_->url());
        earlier.stop();
    }
    SettableWallClock wall(friday(6, 59));
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    Alarm alarm(player);
    const AlarmStation mute = silentStation();
    alarm.setFavourites([&] { return QList<AlarmStation>{mute}; });
    // With an empty key the last station played leads the candidates and the favourite follows,
    // which makes two.
    alarm.setPlan({true, QTime(7, 0), 0, {}});
    QCOMPARE(alarm.candidates().size(), 2);
    QCOMPARE(alarm.candidates().first().url, server_->url());
    wall.advance(60000);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QCOMPARE(player.stationName(), server_->name());
}

void TestAlarm::stoppingTheMusicEndsTheRinging() {
    SettableWallClock wall(friday(6, 59));
    SettableTicks ticks(1000);
    StationPlayer player(silentPlayerOptions());
    Alarm alarm(player);
    alarm.setFavourites([this] { return QList<AlarmStation>{station()}; });
    alarm.setPlan({true, QTime(7, 0), 0, station().key});
    wall.advance(60000);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QTRY_VERIFY(alarm.isRising());
    ticks.advance(Alarm::RiseMs / 2);
    // The volume was left at its full 100 here, so half the rise is 50.
    QTRY_VERIFY2(qAbs(heard(player) - 50) < 1, qPrintable(QString::number(heard(player))));
    player.stop();
    // Checked without waiting: the ringing must be over by the time stop returns. The output
    // volume then goes back to full, or the next station played would start at half.
    QVERIFY(!alarm.isRinging());
    QTRY_COMPARE(heard(player), 100.0);
    // Nothing starts it again.
    ticks.advance(Alarm::UnreachableMs);
    QTest::qWait(3 * Alarm::RiseStepMs);
    QCOMPARE(player.state(), State::Stopped);
}

void TestAlarm::missedWhenNoticedTooLate() {
    SettableWallClock wall(friday(6, 59));
    StationPlayer player(silentPlayerOptions());
    Alarm alarm(player);
    alarm.setFavourites([this] { return QList<AlarmStation>{station()}; });
    alarm.setPlan({true, QTime(7, 0), Weekdays, {}});
    QSignalSpy rang(&alarm, &Alarm::rang);
    // The machine slept through it.
    wall.advance(60000 + Alarm::LateMs + 1000);
    QTRY_COMPARE(alarm.nextRing(), std::optional<QDateTime>(friday(7, 0).addDays(3)));
    QCOMPARE(rang.size(), 0);
    QCOMPARE(player.state(), State::Stopped);
}

void TestAlarm::planIsKeptAcrossRestarts() {
    SettableWallClock wall(friday(20, 0));
    const AlarmPlan plan{true, QTime(6, 45), Weekdays, "127.1.252.24:8000"};
    {
        // The first player and alarm are gone before the second pair is made, so the plan can only
        // come from the saved settings.
        StationPlayer player(silentPlayerOptions());
        Alarm alarm(player);
        QCOMPARE(alarm.plan(), AlarmPlan());
        alarm.setPlan(plan);
    }
    StationPlayer player(silentPlayerOptions());
    Alarm restarted(player);
    QCOMPARE(restarted.plan(), plan);
    // From Friday 20:00 the next weekday is Monday 6 May.
    QCOMPARE(restarted.nextRing(),
             std::optional<QDateTime>(QDateTime(QDate(2024, 5, 6), QTime(6, 45))));
}

// Runs on a QCoreApplication, so no display is needed, while the event loop the timers and sockets
// depend on is still there.
QTEST_GUILESS_MAIN(TestAlarm)
#include "tst_alarm.moc"
