// The built-in player against the companion server's streams, with no sound device (ao=null):
// it decodes, shows the stream's changing titles, closes the connection on stop, reconnects to
// a restarted server, records files that mpv plays back, remembers the volume and says plainly
// what went wrong.
#include "model/settings.h"
#include "platform/verboselog.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "stationaudio.h"
#include "support/conditionskip.h"
#include "support/recordingseams.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

// This program's station and list server; other playback tests use 127.1.252.x of their own.
const QString StationAddress = QStringLiteral("127.1.252.1");
const QString ListAddress = QStringLiteral("127.1.252.101");

// Set where a test runs again in a mount namespace, on a small memory file system there.
QString fullDiskFolder() {
    return qEnvironmentVariable("TUNEMARK_FULL_DISK");
}

int streamsServed(StationServer& server) {
    return int(server.output().count("\"GET /\" 200"));
}

// True when `samples` are a stretch of the station's endless loop, from any point of it.
// mpv's encoder fills its last block with silence, which is left out of the comparison.
bool isPartOfTheLoop(QByteArray samples, QString& why) {
    while (samples.endsWith(QByteArray(2, '\0')))
        samples.chop(2);
    const QByteArray& loop = server::stationLoop();
    QByteArray endless;
    while (endless.size() < samples.size() + 2 * loop.size())
        endless += loop;
    const qsizetype start =
        endless.indexOf(samples.first(std::min<qsizetype>(4096, samples.size())));
    if (start < 0 || start % 2 != 0) {
        why = QStringLiteral("the first samples are not the station's");
        return false;
    }
    const QByteArray expected = endless.sliced(start, samples.size());
    if (expected != samples) {
        qsizetype at = 0;
        while (at < samples.size() && samples[at] == expected[at])
            ++at;
        why =
            QStringLiteral("the samples leave the station's tune at byte %1 of %2 (loop offset %3)")
                .arg(at)
                .arg(samples.size())
                .arg(start);
        return false;
    }
    return true;
}

} // namespace

class TestStationPlayer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void decodesAndTitlesChange();
    void oggCommentsNameTheTitle();
    void stopClosesTheConnection_data();
    void stopClosesTheConnection();
    void cacheHoldsSecondsOfTheStream();
    void restartedServerIsReconnectedAndRecordingGoesOn();
    void recordingIsAFileMpvPlays();
    void recordingNeedsAStationAndAFolder();
    void fullDiskEndsTheRecordingInWords();
    void volumeIsRemembered();
    void noAudioOutputIsSaidPlainly();
    void soundLibrariesSpeakOnlyInTheLog_data();
    void soundLibrariesSpeakOnlyInTheLog();
    void stationThatNeverPlaysIsGivenUp_data();
    void stationThatNeverPlaysIsGivenUp();

private:
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
};

void TestStationPlayer::init() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    // A test run again inside a namespace of its own plays the station its first run serves.
    if (fullDiskFolder().isEmpty())
        QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void TestStationPlayer::cleanup() {
    server_.reset();
    home_.reset();
}

void TestStationPlayer::decodesAndTitlesChange() {
    StationPlayer player(silentPlayerOptions());
    QSignalSpy stations(&player, &StationPlayer::stationChanged);
    QSignalSpy sound(&player, &StationPlayer::soundStarted);
    player.play(server_->name(), server_->url());
    QCOMPARE(player.state(), State::Connecting);
    QCOMPARE(player.statusText(), QStringLiteral("Connecting to the station"));
    QCOMPARE(player.stationName(), QStringLiteral("Late Owl Jazz"));
    QCOMPARE(stations.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QVERIFY(player.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(sound.size(), 1, 5000);

    // Audio is decoded as it arrives: the position moves on with the clock.
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().has_value(), 5000);
    const double start = *player.timePosition();
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().value_or(0) >= start + 1.0, 5000);

    // The stream's title, then the next one when the tune comes round again.
    QTRY_VERIFY_WITH_TIMEOUT(!player.title().isEmpty(), 10000);
    const QString first = player.title();
    QVERIFY2(tuneTitles().contains(first), qPrintable(first));
    QTRY_VERIFY_WITH_TIMEOUT(player.title() != first, 10000);
    QVERIFY2(tuneTitles().contains(player.title()), qPrintable(player.title()));
    QVERIFY(player.history().size() >= 2);
    QCOMPARE(player.history().entry(0).title, player.title());
    QCOMPARE(player.history().entry(1).title, first);
    QCOMPARE(player.history().entry(1).station, QStringLiteral("Late Owl Jazz"));
    // All of it over the one connection, and the sound started once.
    QCOMPARE(streamsServed(*server_), 1);
    QVERIFY(!server_->output().contains("ended after"));
    QCOMPARE(sound.size(), 1);
}

void TestStationPlayer::oggCommentsNameTheTitle() {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QFAIL("ffmpeg is not installed (scripts/setup installs it)");
    // An Ogg Vorbis stream names its tune in comments, not in ICY metadata.
    const QString ogg = home_->path() + QStringLiteral("/tune.ogg");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=20", "-c:a", "libvorbis", "-metadata",
                  "artist=Mira Kollund", "-metadata", "title=Eight Beats to the Bar", ogg});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAll().constData());
    StationPlayer player(silentPlayerOptions());
    player.play(QStringLiteral("Ogg Radio"), ogg);
    QTRY_COMPARE_WITH_TIMEOUT(player.title(),
                              QStringLiteral("Mira Kollund - Eight Beats to the Bar"), 10000);
    QCOMPARE(player.state(), State::Playing);
}

void TestStationPlayer::stopClosesTheConnection_data() {
    QTest::addColumn<bool>("pause");
    QTest::addColumn<State>("after");
    QTest::newRow("stop") << false << State::Stopped;
    // Live radio cannot wait: a pause lets the station go too.
    QTest::newRow("pause") << true << State::Paused;
}

void TestStationPlayer::stopClosesTheConnection() {
    QFETCH(bool, pause);
    QFETCH(State, after);
    StationPlayer player(silentPlayerOptions());
    QSignalSpy sound(&player, &StationPlayer::soundStarted);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.title().isEmpty(), 10000);
    QCOMPARE(sound.size(), 1);

    if (pause)
        player.pause();
    else
        player.stop();
    QCOMPARE(player.state(), after);
    QVERIFY(!player.isActive());
    QVERIFY(player.title().isEmpty());
    QVERIFY2(server_->waitForOutput("ended after", 5000), server_->output().constData());
    // And it stays closed: no try to reconnect follows.
    QSignalSpy states(&player, &StationPlayer::stateChanged);
    QVERIFY(!states.wait(1500));
    QCOMPARE(streamsServed(*server_), 1);

    // Play takes the same station up again.
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QCOMPARE(streamsServed(*server_), 2);
    QCOMPARE(player.stationName(), QStringLiteral("Late Owl Jazz"));
    QTRY_COMPARE_WITH_TIMEOUT(sound.size(), 2, 5000);
}

// mpv's defaults are made for files: a station that sends faster than it plays would fill
// 150 MiB ahead and keep 50 MiB behind. The player's limits are the ones mpv plays with.
void TestStationPlayer::cacheHoldsSecondsOfTheStream() {
    StationPlayer player(silentPlayerOptions());
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QCOMPARE(player.mpvValue("cache").toStdString(), std::string("auto"));
    bool ok = false;
    QCOMPARE(player.mpvValue("cache-secs").toDouble(&ok), double(StationPlayer::CacheSeconds));
    QVERIFY(ok);
    QCOMPARE(player.mpvValue("demuxer-max-bytes").toLongLong(), 4LL * 1024 * 1024);
    QCOMPARE(player.mpvValue("demuxer-max-back-bytes").toLongLong(), 256LL * 1024);
    // The stream is cached within those bounds while it plays.
    QTRY_VERIFY_WITH_TIMEOUT(!player.mpvValue("demuxer-cache-duration").isEmpty(), 5000);
    QVERIFY2(player.mpvValue("demuxer-cache-duration").toDouble() <= StationPlayer::CacheSeconds,
             qPrintable(player.mpvValue("demuxer-cache-duration")));
    QCOMPARE(player.mpvValue("no-such-property"), QString());
}

void TestStationPlayer::restartedServerIsReconnectedAndRecordingGoesOn() {
    const QString music = useMusicFolderIn(home_->path());
    StationPlayer player(silentPlayerOptions());
    QSignalSpy sound(&player, &StationPlayer::soundStarted);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QVERIFY2(player.startRecording(), qPrintable(player.recordingError()));
    const QString first = player.recordingPath();
    QTRY_VERIFY_WITH_TIMEOUT(player.recordedBytes() > server::StreamBytesPerSecond, 20000);

    // The station goes away: said in plain words, and tried again.
    QVERIFY(server_->stop());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Reconnecting, 15000);
    QCOMPARE(player.statusText(), StationPlayer::DroppedText);
    QVERIFY(player.isActive());
    QVERIFY(player.isRecording());
    const qint64 firstSize = QFileInfo(first).size();
    QVERIFY(firstSize > server::StreamBytesPerSecond);

    // It comes back at the same address: playing again, without the listener doing anything.
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 20000);
    QVERIFY(player.statusText().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().has_value(), 5000);
    const double start = *player.timePosition();
    QTRY_VERIFY_WITH_TIMEOUT(player.timePosition().value_or(0) >= start + 0.5, 5000);
    // The sound started again with the new connection.
    QCOMPARE(sound.size(), 2);

    // The recording goes on in a new file; the first stays as it was, whole.
    QVERIFY(player.isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(player.recordingPath() != first, 5000);
    QCOMPARE(QFileInfo(player.recordingPath()).absolutePath(), QDir(music).absolutePath());
    QCOMPARE(QFileInfo(first).size(), firstSize);
    // Both files count in the size shown.
    QTRY_VERIFY_WITH_TIMEOUT(player.recordedBytes() > firstSize, 20000);
    QString why;
    const QByteArray samples = decodeWithMpv(first, home_->path(), why);
    QVERIFY2(!samples.isEmpty(), qPrintable(why));
    QVERIFY2(isPartOfTheLoop(samples, why), qPrintable(why));
}

void TestStationPlayer::recordingIsAFileMpvPlays() {
    const QString music = useMusicFolderIn(home_->path());
    QVERIFY(!music.isEmpty());
    StationPlayer player(silentPlayerOptions());
    QCOMPARE(player.recordingFolder(), music);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);

    QSignalSpy recording(&player, &StationPlayer::recordingChanged);
    QVERIFY2(player.startRecording(), qPrintable(player.recordingError()));
    QCOMPARE(recording.size(), 1);
    QVERIFY(player.isRecording());
    const QFileInfo file(player.recordingPath());
    QCOMPARE(file.absolutePath(), QDir(music).absolutePath());
    static const QRegularExpression name(
        QStringLiteral("^Late Owl Jazz \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.wav$"));
    QVERIFY2(name.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));

    // The size the strip shows grows from the first second on, second by second, though mpv
    // writes to disk in blocks some seconds apart.
    QSignalSpy progress(&player, &StationPlayer::recordingProgress);
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 4, 10000);
    QVERIFY2(progress.at(0).at(0).toLongLong() > 0, "nothing shown after the first second");
    for (int i = 1; i < 4; ++i)
        QVERIFY2(progress.at(i).at(0).toLongLong() > progress.at(i - 1).at(0).toLongLong(),
                 qPrintable(QStringLiteral("second %1 shows no more than the one before").arg(i)));
    QTRY_VERIFY_WITH_TIMEOUT(player.recordedBytes() > 2 * server::StreamBytesPerSecond, 20000);
    QCOMPARE(progress.last().at(0).toLongLong(), player.recordedBytes());
    QVERIFY(player.recordedSeconds() >= 2);
    player.stopRecording();
    QVERIFY(!player.isRecording());
    QCOMPARE(recording.size(), 2);
    QCOMPARE(player.state(), State::Playing); // the station plays on
    // mpv writes what it still holds as it closes the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file.filePath()).size() >= 2 * server::StreamBytesPerSecond,
                             5000);

    QString why;
    const QByteArray samples = decodeWithMpv(file.filePath(), home_->path(), why);
    QVERIFY2(!samples.isEmpty(), qPrintable(why));
    QVERIFY2(samples.size() >= 2 * server::StreamBytesPerSecond,
             qPrintable(QString::number(samples.size())));
    QVERIFY2(isPartOfTheLoop(samples, why), qPrintable(why));
}

void TestStationPlayer::recordingNeedsAStationAndAFolder() {
    // Nothing plays yet.
    StationPlayer idle(silentPlayerOptions());
    QVERIFY(!idle.startRecording());
    QCOMPARE(idle.recordingError(), QStringLiteral("Recording starts once the station plays"));
    QVERIFY(!idle.isRecording());

    // A file stands where the folder should be made.
    const QString blocker = home_->path() + QStringLiteral("/not-a-folder");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    StationPlayer::Options options = silentPlayerOptions();
    options.recordingFolder = blocker + QStringLiteral("/Music");
    StationPlayer player(options);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QSignalSpy recording(&player, &StationPlayer::recordingChanged);
    QVERIFY(!player.startRecording());
    QCOMPARE(player.recordingError(),
             QStringLiteral("Cannot make the folder %1").arg(options.recordingFolder));
    QVERIFY(!player.isRecording());
    QVERIFY(recording.isEmpty());
    QCOMPARE(player.state(), State::Playing);
}

// A full disk, as a small memory file system of its own in a mount namespace: the recording
// stops by itself as soon as mpv cannot write, says what it kept and where, and the station
// plays on.
void TestStationPlayer::fullDiskEndsTheRecordingInWords() {
    const QString folder = fullDiskFolder();
    if (folder.isEmpty()) {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QFAIL("unshare is missing: scripts/setup installs util-linux");
        if (QProcess::execute(QStringLiteral("unshare"), {"-rm", "true"}) != 0)
            TUNEMARK_SKIP_CONDITION("the kernel refuses a mount namespace (unshare -rm)");
        QTemporaryDir disk;
        QVERIFY(disk.isValid());
        QProcess inside;
        inside.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNEMARK_FULL_DISK"), disk.path());
        inside.setProcessEnvironment(env);
        inside.start(QStringLiteral("unshare"),
                     {"-rm", "sh", "-c",
                      "mount -t tmpfs -o size=1m tunemark-full \"$1\" && exec \"$0\" "
                      "fullDiskEndsTheRecordingInWords",
                      QCoreApplication::applicationFilePath(), disk.path()});
        QVERIFY(inside.waitForFinished(60000));
        QVERIFY2(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0,
                 "the recording on a full disk did not end as it should (above)");
        return;
    }

    StationPlayer::Options options = silentPlayerOptions();
    options.recordingFolder = folder + QStringLiteral("/Music");
    QVERIFY(QDir().mkpath(options.recordingFolder));
    StationPlayer player(options);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);

    // The disk fills up, but for less room than one of mpv's blocks.
    QFile filler(folder + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) {
    }
    QVERIFY(filler.resize(std::max<qint64>(0, filler.size() - 16 * 4096)));
    filler.close();

    QSignalSpy recording(&player, &StationPlayer::recordingChanged);
    QSignalSpy failed(&player, &StationPlayer::recordingFailed);
    QVERIFY2(player.startRecording(), qPrintable(player.recordingError()));
    const QString file = player.recordingPath();
    QVERIFY(failed.wait(20000));
    QVERIFY(!player.isRecording());
    QCOMPARE(recording.size(), 2);
    QCOMPARE(recording.last().at(0).toBool(), false);
    QCOMPARE(player.state(), State::Playing);

    const QString words = failed.first().at(0).toString();
    QCOMPARE(player.recordingError(), words);
    QVERIFY2(words.startsWith(QStringLiteral("The disk is full, so the recording stopped. ")),
             qPrintable(words));
    const qint64 kept = QFileInfo(file).size();
    if (kept > 0) {
        QVERIFY2(words.endsWith(QStringLiteral(" in %1.").arg(file)), qPrintable(words));
        QCOMPARE(player.recordedBytes(), kept);
    } else {
        // Nothing written is nothing kept: no empty file is left behind either.
        QVERIFY2(words.endsWith(QStringLiteral("Nothing of it could be kept.")), qPrintable(words));
        QVERIFY(!QFileInfo::exists(file));
    }
    // Said once; nothing more is tried on the full disk.
    QSignalSpy progress(&player, &StationPlayer::recordingProgress);
    QVERIFY(!failed.wait(2000));
    QCOMPARE(failed.size(), 1);
    QVERIFY(progress.isEmpty());
}

void TestStationPlayer::volumeIsRemembered() {
    {
        StationPlayer player(silentPlayerOptions());
        QCOMPARE(player.volume(), StationPlayer::DefaultVolume);
        QSignalSpy changes(&player, &StationPlayer::volumeChanged);
        player.setVolume(35);
        player.setVolume(35);
        QCOMPARE(changes.size(), 1);
        // Gone before the slider came to rest: the last volume is still kept.
    }
    QCOMPARE(settingsStore().readInt(SettingsKey, "volume"), std::optional<std::int32_t>(35));
    {
        StationPlayer player(silentPlayerOptions());
        QCOMPARE(player.volume(), 35);
        player.setVolume(250);
        QCOMPARE(player.volume(), 100);
        player.setVolume(-3);
        QCOMPARE(player.volume(), 0);
        QTRY_COMPARE(settingsStore().readInt(SettingsKey, "volume"),
                     std::optional<std::int32_t>(0));
    }
    // A value edited by hand beyond the range reads as the nearest end of it.
    QVERIFY(settingsStore().writeInt(SettingsKey, "volume", 400));
    StationPlayer player(silentPlayerOptions());
    QCOMPARE(player.volume(), 100);
}

void TestStationPlayer::noAudioOutputIsSaidPlainly() {
    // A sound server that is not there, as on a machine without one.
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    StationPlayer::Options options = silentPlayerOptions();
    options.audioOutput = QStringLiteral("pulse");
    StationPlayer player(options);
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Failed, 15000);
    if (oldServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", oldServer);
    QCOMPARE(player.statusText(), StationPlayer::NoAudioOutputText);
    QVERIFY(!player.isActive());
    // Trying again would not help.
    QSignalSpy states(&player, &StationPlayer::stateChanged);
    QVERIFY(!states.wait(1500));
    QCOMPARE(streamsServed(*server_), 1);
}

void TestStationPlayer::soundLibrariesSpeakOnlyInTheLog_data() {
    QTest::addColumn<bool>("verbose");
    QTest::newRow("quiet") << false;
    QTest::newRow("--verbose") << true;
}

// mpv tries the desktop's sound systems one after the other, and ALSA and PipeWire write what
// fails to the terminal themselves. Here both are sure to fail: a program that plays prints
// only the words the strip shows, and with --verbose the libraries' lines too, in its log.
void TestStationPlayer::soundLibrariesSpeakOnlyInTheLog() {
    QFETCH(bool, verbose);
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), home_->path() + QStringLiteral("/none.conf"));
    env.insert(QStringLiteral("PIPEWIRE_CONFIG_NAME"), QStringLiteral("tunemark-none.conf"));
    env.insert(QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("tunemark-none"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    player.setProcessEnvironment(env);
    player.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--play-without-sound"),
                  verbose ? QStringLiteral("verbose") : QStringLiteral("quiet")});
    QVERIFY(player.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(player.readAllStandardError());
    QVERIFY2(player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0,
             qPrintable(said));
    // Never in the libraries' own words.
    static const QRegularExpression pipewireOwn(QStringLiteral("^\\[[EWI]\\]\\["),
                                                QRegularExpression::MultilineOption);
    QVERIFY2(!said.contains(QStringLiteral("ALSA lib")), qPrintable(said));
    QVERIFY2(!pipewireOwn.match(said).hasMatch(), qPrintable(said));
    // What the listener must know is said as the strip says it.
    QVERIFY2(said.contains(StationPlayer::NoAudioOutputText), qPrintable(said));
    const QString log = QStringLiteral("tunemark.verbose.player: ");
    QCOMPARE(said.contains(log), verbose);
    if (verbose) {
        for (const QString& source :
             {QStringLiteral("ALSA "), QStringLiteral("PipeWire "), QStringLiteral("mpv ao/")})
            QVERIFY2(said.contains(log + source), qPrintable(said));
    }
}

void TestStationPlayer::stationThatNeverPlaysIsGivenUp_data() {
    QTest::addColumn<bool>("webPage");
    QTest::addColumn<QStringList>("said");
    const QString connecting = QStringLiteral("Connecting to the station");
    // Silence may end: tried several times first, saying so.
    QTest::newRow("nobody listens") << false
                                    << QStringList{connecting, StationPlayer::NoAnswerText,
                                                   QStringLiteral("The station cannot be reached")};
    // A page will be a page at the next try too: said at its first answer.
    QTest::newRow("a web page, not a stream")
        << true
        << QStringList{connecting, QStringLiteral("The station sends nothing Tunemark can play")};
}

void TestStationPlayer::stationThatNeverPlaysIsGivenUp() {
    QFETCH(bool, webPage);
    QFETCH(QStringList, said);
    QString url = server_->pageUrl(QStringLiteral("/home/"));
    if (!webPage) {
        // A port nobody listens on any more.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(StationAddress), 0));
        url = QStringLiteral("http://%1:%2/").arg(StationAddress).arg(probe.serverPort());
    }
    StationPlayer player(silentPlayerOptions());
    QSignalSpy texts(&player, &StationPlayer::statusTextChanged);
    QSignalSpy states(&player, &StationPlayer::stateChanged);
    player.play(QStringLiteral("Nowhere"), url);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Failed, 30000);
    QCOMPARE(player.statusText(), said.last());
    QVERIFY(!player.isActive());
    QStringList words;
    for (const QList<QVariant>& change : texts)
        words << change.at(0).toString();
    QCOMPARE(words, said);
    if (webPage)
        QCOMPARE(int(server_->output().count("\"GET /home/\"")), 1);
    // Given up is given up: no further try follows.
    states.clear();
    QVERIFY(!states.wait(1000));
}

// This test program run as a player without a sound device: it plays the station its first run
// serves until it gives up for want of sound. 0 when it said so.
static int playWithoutSound(bool verbose) {
    if (verbose)
        enableVerboseLog();
    StationPlayer::Options options = silentPlayerOptions();
    options.audioOutput = QStringLiteral("pipewire,alsa");
    StationPlayer player(options);
    QObject::connect(&player, &StationPlayer::stateChanged, [](State state) {
        if (state == State::Failed)
            QCoreApplication::quit();
    });
    QTimer::singleShot(30000, &QCoreApplication::quit);
    player.play(QStringLiteral("Late Owl Jazz"),
                QStringLiteral("http://%1:8000/").arg(StationAddress));
    QCoreApplication::exec();
    return player.state() == State::Failed &&
                   player.statusText() == StationPlayer::NoAudioOutputText
               ? 0
               : 1;
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--play-without-sound"))
        return playWithoutSound(app.arguments().value(2) == QLatin1String("verbose"));
    TestStationPlayer test;
    const int failures = QTest::qExec(&test, argc, argv);
    return failures == 0 && test::conditionMissing() ? test::SkipExitCode : failures;
}
#include "tst_stationplayer.moc"
