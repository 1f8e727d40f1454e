// A real player end to end: discovery finds mpv, the station directory writes its playlist for
// a station of the sample catalogue, and mpv, started as the launch starts it, decodes the
// station's audio from the companion server.
#include "config/discovery.h"
#include "query/catalogue.h"
#include "query/playerlauncher.h"
#include "stationaudio.h"
#include "support/companionserver.h"
#include "support/enginesupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace tunemark;
using namespace tunemark::test;

class TestRealPlayer : public QObject {
    Q_OBJECT
private slots:
    void mpvPlaysTheSampleStation();
};

void TestRealPlayer::mpvPlaysTheSampleStation() {
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
        QFAIL("mpv is not installed (scripts/setup installs it); the real player is not tried");
    TemporaryHome home;
    ScopedSeams seams;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The first station of the sample catalogue, alone, so only its address is taken.
    QFile sample(CompanionServer::dataDirectory() + QStringLiteral("/catalogue.txt"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const CatalogueParse parsed = parseCatalogue(sample.readAll());
    QVERIFY(!parsed.stations.empty());
    const CatalogueStation& entry = parsed.stations.front();
    const QString cataloguePath = dir.filePath(QStringLiteral("catalogue.txt"));
    {
        QFile file(cataloguePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalogueLine(entry) + '\n');
    }
    CompanionServer server({"--listen", "127.1.251.1", "--http-port", "0", "--udp-port", "0",
                            "--streams", "--catalogue", cataloguePath, "--motd-log",
                            dir.filePath(QStringLiteral("motd.log"))});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString address = QString::fromLatin1(entry.station.address);
    QVERIFY2(server.port(QStringLiteral("stream"), address) == entry.station.port.toUShort(),
             qPrintable(server.listening().join(", ")));

    // What Find would offer, and the launch a double-click makes.
    const auto found =
        firstPlayerIn(quickLookFolders(defaultSearchRoots(), QString::fromLatin1(PlayerSubPath)),
                      QStringList{QStringLiteral("mpv")});
    QVERIFY(found);
    QCOMPARE(found->program, QStringLiteral("mpv"));
    PlayerConfig config;
    config.playerFolder = QFile::encodeName(found->directory);
    config.playerProgram = "mpv";
    PlayerLauncher launcher(dir.filePath(QStringLiteral("data")));
    launcher.launch(entry.station.key(), config);
    QCOMPARE(seams.services.started.size(), 1);
    const StartedProgram launched = seams.services.started.first();
    QCOMPARE(launched.arguments.last(), launcher.playlistPath(config));

    // The same program, arguments and folder, with what a test needs in front: no sound
    // device, a second of audio written to a file, and a log to show when it fails.
    const QString decoded = dir.filePath(QStringLiteral("decoded.wav"));
    const QString log = dir.filePath(QStringLiteral("mpv.log"));
    QProcess mpv;
    mpv.setWorkingDirectory(launched.workingDirectory);
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(launched.program,
              QStringList{"--no-config", "--ao=null", "--force-window=no", "--length=1",
                          "--o=" + decoded, "--of=wav", "--oac=pcm_s16le", "--log-file=" + log} +
                  launched.arguments);
    QVERIFY(mpv.waitForStarted(10000));
    QVERIFY(mpv.waitForFinished(40000));
    QFile logFile(log);
    const QByteArray logText = logFile.open(QIODevice::ReadOnly) ? logFile.readAll() : QByteArray();
    QVERIFY2(mpv.exitStatus() == QProcess::NormalExit && mpv.exitCode() == 0,
             logText.right(3000).constData());
    QVERIFY(server.waitForOutput("\"GET /\" 200", 5000));

    // What mpv decoded is the station's own sound, sample for sample, from its start.
    QFile out(decoded);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray wav = out.readAll();
    const qsizetype data = wav.indexOf("data");
    QVERIFY2(data > 0 && wav.size() > data + 8, qPrintable(QString::number(wav.size())));
    const auto* fmt = reinterpret_cast<const uchar*>(wav.constData());
    QCOMPARE(qFromLittleEndian<quint32>(fmt + 24), quint32(server::StreamSampleRate));
    const QByteArray samples = wav.sliced(data + 8);
    QVERIFY2(samples.size() >= server::StreamBytesPerSecond / 2,
             qPrintable(QString::number(samples.size())));
    const QByteArray& loop = server::stationLoop();
    QVERIFY(samples.first(server::StreamBytesPerSecond / 2) ==
            loop.first(server::StreamBytesPerSecond / 2));
}

QTEST_GUILESS_MAIN(TestRealPlayer)
#include "tst_realplayer.moc"
