// Recording track by track against the companion server, whose station announces a new title
// every four seconds: a file for each title, named from it, each one a file mpv plays; a track
// whose title never changes is saved whole when the recording stops.
#include "playback/stationplayer.h"
#include "playback/trackrecorder.h"
#include "playbacksupport.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

const QString StationAddress = QStringLiteral("127.1.252.25");
const QString ListAddress = QStringLiteral("127.1.252.125");

} // namespace

class TestTrackRecorder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aFileForEachTitle();
    void aTrackStoppedBeforeItsEndIsSavedWhole_data();
    void aTrackStoppedBeforeItsEndIsSavedWhole();
    void needsAStationThatPlays();

private:
    // Every file in the recording folder, by name.
    QStringList recorded() const { return QDir(folder_).entryList(QDir::Files, QDir::Name); }
    // mpv decodes the file into at least `seconds` of the station's audio.
    bool playable(const QString& path, double seconds, QString& why) const {
        const QByteArray samples = decodeWithMpv(path, home_->path(), why);
        if (samples.size() < qsizetype(seconds * server::StreamBytesPerSecond)) {
            why += QStringLiteral(" %1: %2 bytes of samples").arg(path).arg(samples.size());
            return false;
        }
        return true;
    }
    std::unique_ptr<StationPlayer> playingPlayer() {
        StationPlayer::Options options = silentPlayerOptions();
        options.recordingFolder = folder_;
        auto player = std::make_unique<StationPlayer>(options);
        player->play(server_->name(), server_->url());
        if (!QTest::qWaitFor(
                [&] { return player->state() == State::Playing && !player->title().isEmpty(); },
                15000))
            return nullptr;
        return player;
    }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
    QString folder_;
};

void TestTrackRecorder::init() {
    home_ = std::make_unique<TemporaryHome>();
    folder_ = home_->path() + QStringLiteral("/Recordings");
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void TestTrackRecorder::cleanup() {
    server_.reset();
    home_.reset();
}

void TestTrackRecorder::aFileForEachTitle() {
    auto player = playingPlayer();
    QVERIFY(player);
    TrackRecorder recorder(*player);
    QSignalSpy saved(&recorder, &TrackRecorder::trackSaved);
    QStringList titles{player->title()};
    connect(player.get(), &StationPlayer::titleChanged, this, [&](const QString& title) {
        if (!title.isEmpty())
            titles << title;
    });
    QVERIFY2(recorder.start(), qPrintable(player->recordingError()));
    QVERIFY(recorder.isRecording());
    QVERIFY(player->isRecording());
    // Three changes of title: the first track from the middle, two whole ones, and the last
    // from its start.
    QTRY_VERIFY_WITH_TIMEOUT(titles.size() >= 4, 25000);
    // Let the last track gather a second of sound before the stop. mpv writes a recording's
    // packets in batches, so on a busy machine a stop at once can leave the last file empty.
    QTest::qWait(1000);
    recorder.stop();
    QVERIFY(!recorder.isRecording());
    QVERIFY(!player->isRecording());
    QCOMPARE(saved.size(), titles.size());

    QStringList expected;
    for (const QString& title : std::as_const(titles))
        expected << title + QStringLiteral(".wav");
    QCOMPARE(recorder.files().size(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(QFileInfo(recorder.files().at(i)).fileName(), expected.at(i));
    expected.sort();
    QCOMPARE(recorded(), expected);
    // The tracks in between are whole: about the four seconds of the station's loop each.
    QString why;
    for (int i = 0; i < titles.size(); ++i)
        QVERIFY2(
            playable(recorder.files().at(i), i == 0 || i == titles.size() - 1 ? 0.1 : 3.0, why),
            qPrintable(why));
    // The player names its next recording by the station again.
    player->startRecording();
    QVERIFY(QFileInfo(player->recordingPath()).fileName().startsWith(server_->name() + ' '));
    player->stopRecording();
}

void TestTrackRecorder::aTrackStoppedBeforeItsEndIsSavedWhole_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the person stops recording") << "record";
    QTest::newRow("the person stops the station") << "station";
}

void TestTrackRecorder::aTrackStoppedBeforeItsEndIsSavedWhole() {
    QFETCH(QString, how);
    auto player = playingPlayer();
    QVERIFY(player);
    // Just after a change, so the stop comes before the next one.
    QSignalSpy titleChanged(player.get(), &StationPlayer::titleChanged);
    QVERIFY(titleChanged.wait(10000));
    const QString title = player->title();
    TrackRecorder recorder(*player);
    QSignalSpy saved(&recorder, &TrackRecorder::trackSaved);
    QVERIFY(recorder.start());
    QTest::qWait(1500);
    QCOMPARE(player->title(), title);
    if (how == QLatin1String("record"))
        recorder.stop();
    else
        player->stop();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(saved.size(), 1);
    QCOMPARE(recorded(), QStringList{title + QStringLiteral(".wav")});
    QString why;
    QTRY_VERIFY2(playable(recorder.files().first(), 0.5, why), qPrintable(why));
}

void TestTrackRecorder::needsAStationThatPlays() {
    StationPlayer::Options options = silentPlayerOptions();
    options.recordingFolder = folder_;
    StationPlayer player(options);
    TrackRecorder recorder(player);
    QVERIFY(!recorder.start());
    QVERIFY(!recorder.isRecording());
    QCOMPARE(player.recordingError(), QStringLiteral("Recording starts once the station plays"));
    QVERIFY(recorded().isEmpty());
}

QTEST_GUILESS_MAIN(TestTrackRecorder)
#include "tst_trackrecorder.moc"
