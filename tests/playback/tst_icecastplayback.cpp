// The built-in player on a real stream server: Debian's icecast2 with an ffmpeg tone as its
// source, played with no sound device.
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "support/icecastserver.h"
#include "support/recordingseams.h"

#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {
// icecast2 for this program; its directory address is never announced to.
const QString IcecastAddress = QStringLiteral("127.1.252.11");
// The source, the listener counts and the player's address all use this one path, so they refer to
// the same stream.
const QString Mount = QStringLiteral("/tone.mp3");
} // namespace

// Runs the player against a server that is set up anew for each test, and checks both ends: the
// player's state and position, and the number of listeners the server counts.
class TestIcecastPlayback : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void playsTheMountWithItsTitle();
    void stopClosesTheConnection();
    void restartedServerIsReconnected();

private:
    // Kept out of the slots because Qt Test would run a private slot as a test of its own.
    bool startSource();

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<IcecastServer> icecast_;
};

bool TestIcecastPlayback::startSource() {
    return icecast_->startSource(Mount, QStringLiteral("Icecast Tone"), QStringLiteral("Jazz"));
}

// The order matters: the temporary home comes before the server, the mount is added before the
// server starts, and the source can connect only once the server is up.
void TestIcecastPlayback::init() {
    home_ = std::make_unique<TemporaryHome>();
    icecast_ = std::make_unique<IcecastServer>(IcecastAddress, 8000,
                                               QStringLiteral("http://127.0.0.1:9/none"));
    icecast_->addMount(Mount, 128);
    QVERIFY2(icecast_->start(), qPrintable(icecast_->errorString()));
    QVERIFY2(startSource(), qPrintable(icecast_->errorString()));
}

void TestIcecastPlayback::cleanup() {
    icecast_.reset();
    home_.reset();
}

void TestIcecastPlayback::playsTheMountWithItsTitle() {
    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Icecast Tone"), icecast_->listenUrl(Mount));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().has_value(), 5000);
    const double start = *player.timePosition();
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().value_or(0) >= start + 1.0, 5000);
    QCOMPARE(icecast_->listeners(Mount), 1);

    // A title set at the server reaches the player inside the stream.
    QVERIFY(icecast_->setSong(Mount, QStringLiteral("Test Tone - 440 Hz")));
    QTRY_COMPARE_WITH_TIMEOUT(player.title(), QStringLiteral("Test Tone - 440 Hz"), 10000);

    // icecast2 sends an MP3 listener its titles in ISO-8859-1, with a reference for each
    // character that encoding cannot hold; the listener reads what the source set.
    const QString song = QStringLiteral("Bj\u00f6rk - J\u00f3ga \u2615 \U0001F3B5");
    QVERIFY(icecast_->setSong(Mount, song));
    QTRY_COMPARE_WITH_TIMEOUT(player.title(), song, 10000);
    QCOMPARE(player.history().entry(0).title, song);
}

void TestIcecastPlayback::stopClosesTheConnection() {
    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Icecast Tone"), icecast_->listenUrl(Mount));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    // The listener must be seen first, or the count of 0 after the stop could be one that had not
    // yet risen.
    QTRY_COMPARE_WITH_TIMEOUT(icecast_->listeners(Mount), 1, 5000);
    player.stop();
    QCOMPARE(player.state(), State::Stopped);
    // The server sees its listener go, and none comes back.
    QTRY_COMPARE_WITH_TIMEOUT(icecast_->listeners(Mount), 0, 5000);
    // Created after the stop, so that change is not recorded. The first retry is set to 100 ms, so
    // a reconnection would show well within these 1500 ms, and wait returning false is the wanted
    // outcome.
    QSignalSpy states(&player, &StationPlayer::stateChanged);
    QVERIFY(!states.wait(1500));
    QCOMPARE(icecast_->listeners(Mount), 0);
}

void TestIcecastPlayback::restartedServerIsReconnected() {
    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Icecast Tone"), icecast_->listenUrl(Mount));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);

    icecast_->stopSource();
    QVERIFY(icecast_->stop());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Reconnecting, 15000);
    QCOMPARE(player.statusText(), StationPlayer::DroppedText);

    // Brings the same server object and mount back. The test does not call play again, so the
    // return to Playing is the player's own doing.
    QVERIFY2(icecast_->start(), qPrintable(icecast_->errorString()));
    QVERIFY2(startSource(), qPrintable(icecast_->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().has_value(), 5000);
    // Measured afresh after the reconnection; a position from before the restart would say nothing
    // about the new stream.
    const double start = *player.timePosition();
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().value_or(0) >= start + 0.5, 5000);
    QCOMPARE(icecast_->listeners(Mount), 1);
}

QTEST_GUILESS_MAIN(TestIcecastPlayback)
#include "tst_icecastplayback.moc"
