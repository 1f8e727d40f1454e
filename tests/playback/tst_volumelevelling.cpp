// Even loudness: the player runs mpv's loudness filter while the switch is on, keeps playing
// through it, and the next start remembers the choice. Against the companion server with no
// sound device (ao=null).
#include "model/settings.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "support/recordingseams.h"

#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

const QString StationAddress = QStringLiteral("127.1.252.22");
const QString ListAddress = QStringLiteral("127.1.252.122");

// mpv names no running filter, but the levelling filter shows in what reaches the sound
// device: it works in doubles, while the station's 16-bit samples otherwise go out as they are.
const QString StreamFormat = QStringLiteral("s16");
const QString LevelledFormat = QStringLiteral("doublep");

} // namespace

class TestVolumeLevelling : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void switchRunsTheFilterWhilePlaying();
    void choiceIsRememberedForTheNextStart_data();
    void choiceIsRememberedForTheNextStart();

private:
    // True once the stream's clock has moved on by a second: the audio gets through.
    static bool plays(StationPlayer& player);

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
};

void TestVolumeLevelling::init() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void TestVolumeLevelling::cleanup() {
    server_.reset();
    home_.reset();
}

bool TestVolumeLevelling::plays(StationPlayer& player) {
    if (!QTest::qWaitFor([&] { return player.timePosition().has_value(); }, 10000))
        return false;
    const double start = *player.timePosition();
    return QTest::qWaitFor([&] { return player.timePosition().value_or(0) >= start + 1; }, 10000);
}

void TestVolumeLevelling::switchRunsTheFilterWhilePlaying() {
    StationPlayer player(silentPlayerOptions());
    QVERIFY(!player.levelling());
    QCOMPARE(player.audioFilters(), QString());
    QSignalSpy changed(&player, &StationPlayer::levellingChanged);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QTRY_COMPARE(player.audioOutputFormat(), StreamFormat);

    // mpv takes the filter into the running chain, converting for the sound device it has
    // open (whose format shows the filter only when it opens with it, as below).
    player.setLevelling(true);
    QCOMPARE(changed.size(), 1);
    QVERIFY(player.levelling());
    QVERIFY2(player.audioFilters().contains(QStringLiteral("dynaudnorm")),
             qPrintable(player.audioFilters()));
    QVERIFY(readSetting(setting::Levelling));
    QVERIFY(plays(player));
    player.stop();
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QVERIFY(plays(player));

    player.setLevelling(false);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(player.audioFilters(), QString());
    QVERIFY(!readSetting(setting::Levelling));
    QVERIFY(plays(player));
    // Asking for what is already so changes nothing.
    player.setLevelling(false);
    QCOMPARE(changed.size(), 2);
}

void TestVolumeLevelling::choiceIsRememberedForTheNextStart_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestVolumeLevelling::choiceIsRememberedForTheNextStart() {
    QFETCH(bool, on);
    {
        StationPlayer first(silentPlayerOptions());
        first.setLevelling(!on);
        first.setLevelling(on);
    }
    StationPlayer next(silentPlayerOptions());
    QCOMPARE(next.levelling(), on);
    QCOMPARE(next.audioFilters().contains(QStringLiteral("dynaudnorm")), on);
    next.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(next.state(), State::Playing, 15000);
    QVERIFY(plays(next));
    QCOMPARE(next.audioOutputFormat(), on ? LevelledFormat : StreamFormat);
}

QTEST_GUILESS_MAIN(TestVolumeLevelling)
#include "tst_volumelevelling.moc"
