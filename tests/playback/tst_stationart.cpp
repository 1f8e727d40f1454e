// The picture desktops show with what plays lives in the cache folder. A run that was killed
// leaves its picture behind; the next start removes it, but never the picture of a copy that
// still runs, nor anything else in the folder.
#include "playback/mprisservice.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "support/conditionskip.h"
#include "support/recordingseams.h"
#include "support/unprivileged.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tunemark;
using namespace tunemark::test;

namespace {

const QByteArray Picture = "\x89PNG\r\n\x1a\n picture";

QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                         QStringLiteral("nowhere"));
}

QString cacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

// This test program run as the player of another copy: it writes its picture, names it on its
// standard output and runs until it is killed.
int holdPicture() {
    StationPlayer player(silentPlayerOptions());
    MprisService service(player, noBus());
    service.setFallbackArt(Picture, QStringLiteral("png"));
    std::printf("%s\n", qPrintable(QUrl(service.artUrl()).toLocalFile()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Another copy of the player with its picture; killed as a crash would end it.
class OtherCopy {
public:
    bool start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-art")});
        if (!process_.waitForReadyRead(15000))
            return false;
        picture_ = QString::fromLocal8Bit(process_.readLine().trimmed());
        return !picture_.isEmpty();
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    ~OtherCopy() { kill(); }
    QString picture() const { return picture_; }

private:
    QProcess process_;
    QString picture_;
};

bool writeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(Picture) == Picture.size();
}

} // namespace

class TestStationArt : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startRemovesOnlyWhatNoRunningCopyHolds();
    void startLeavesWhatIsNotOurs_data();
    void startLeavesWhatIsNotOurs();

private:
    std::unique_ptr<TemporaryHome> home_;
};

void TestStationArt::init() {
    home_ = std::make_unique<TemporaryHome>();
    QVERIFY(QDir().mkpath(cacheFolder()));
}

void TestStationArt::cleanup() {
    home_.reset();
}

void TestStationArt::startRemovesOnlyWhatNoRunningCopyHolds() {
    OtherCopy killed;
    OtherCopy running;
    QVERIFY(killed.start());
    QVERIFY(running.start());
    QVERIFY(QFile::exists(killed.picture()));
    QVERIFY(QFile::exists(running.picture()));
    killed.kill();
    // The killed copy could not tidy up.
    QVERIFY(QFile::exists(killed.picture()));

    {
        StationPlayer player(silentPlayerOptions());
        MprisService service(player, noBus());
        QVERIFY(!QFile::exists(killed.picture()));
        QVERIFY(QFile::exists(running.picture()));
        QCOMPARE(QFile(running.picture()).size(), Picture.size());
        // This copy's own picture is held too: a second service in this program leaves it.
        service.setFallbackArt(Picture, QStringLiteral("png"));
        const QString own = QUrl(service.artUrl()).toLocalFile();
        QVERIFY(QFile::exists(own));
        StationPlayer second(silentPlayerOptions());
        MprisService secondService(second, noBus());
        QVERIFY(QFile::exists(own));
        QVERIFY(QFile::exists(running.picture()));
    }
    // Each copy removes its own picture when it ends; the one still running keeps its own.
    const QStringList left = QDir(cacheFolder()).entryList(QDir::Files);
    QCOMPARE(left, QStringList{QFileInfo(running.picture()).fileName()});
    running.kill();
}

void TestStationArt::startLeavesWhatIsNotOurs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a picture a killed run left") << "file"
                                                 << "station-art-4194305-1.png" << false;
    QTest::newRow("another name") << "file"
                                  << "station-art-notes.txt" << true;
    QTest::newRow("our name in another's folder") << "folder"
                                                  << "station-art-4194305-2.png" << true;
    QTest::newRow("a link named as ours") << "link"
                                          << "station-art-4194305-3.png" << true;
    QTest::newRow("another user's file") << "foreign"
                                         << "station-art-4194305-4.png" << true;
}

void TestStationArt::startLeavesWhatIsNotOurs() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, kept);
    const QString path = QDir(cacheFolder()).filePath(name);
    const QString elsewhere = home_->path() + QStringLiteral("/keep.png");
    QVERIFY(writeFile(elsewhere));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        QVERIFY(writeFile(path));
        if (kind == QLatin1String("foreign")) {
            if (!runningAsRoot())
                TUNEMARK_SKIP_CONDITION("only root can give a file to another user");
            QVERIFY(handToToolUser(path));
        }
    }
    {
        StationPlayer player(silentPlayerOptions());
        MprisService service(player, noBus());
    }
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), kept);
    QVERIFY(QFile::exists(elsewhere));
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--hold-art"))
        return holdPicture();
    TestStationArt test;
    const int failures = QTest::qExec(&test, argc, argv);
    return failures == 0 && test::conditionMissing() ? test::SkipExitCode : failures;
}
#include "tst_stationart.moc"
