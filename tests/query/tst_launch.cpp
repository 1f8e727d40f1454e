#include "support/enginesupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

PlayerConfig Player(const QString& directory, const QByteArray& program) {
    PlayerConfig config;
    config.playerFolder = QFile::encodeName(directory);
    config.playerProgram = program;
    return config;
}

} // namespace

class TestLaunch : public QObject {
    Q_OBJECT

private slots:
    void playlistAndPlayer_data() {
        QTest::addColumn<QString>("playerDir");
        QTest::newRow("directory with separator") << QStringLiteral("player/");
        QTest::newRow("directory without separator") << QStringLiteral("player");
        QTest::newRow("blanks in the directory") << QStringLiteral("Program Files/My Player");
    }
    void playlistAndPlayer() {
        QFETCH(QString, playerDir);
        TemporaryHome home;
        ScopedSeams seams;
        StationGridModel grid;
        const QString data = home.path() + "/data";
        StationDirectory engine(grid, data);
        const QString dir = home.path() + "/" + playerDir;
        const QString before = QDir::currentPath();
        engine.launch("127.0.4.1:8000", Player(dir, "audacious"));

        const QString playlist = data + "/tunemark.pls";
        QCOMPARE(readAll(playlist),
                 QByteArray("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.4.1:8000\r\n"));
        QCOMPARE(seams.services.started.size(), 1);
        const StartedProgram& started = seams.services.started.first();
        const QString cleanDir = dir.endsWith('/') ? dir.chopped(1) : dir;
        QCOMPARE(started.program, cleanDir + "/audacious");
        QCOMPARE(started.arguments, QStringList{playlist});
        QCOMPARE(started.workingDirectory, dir);
        QCOMPARE(engine.launchArgument(), playlist);
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(seams.ui.messages.isEmpty());
    }

    void secondLaunchReplacesThePlaylist() {
        TemporaryHome home;
        ScopedSeams seams;
        StationGridModel grid;
        StationDirectory engine(grid, home.path());
        engine.launch("127.0.4.1:8000", Player(home.path(), "p"));
        engine.launch("127.0.4.2:9000", Player(home.path(), "p"));
        QCOMPARE(readAll(home.path() + "/tunemark.pls"),
                 QByteArray("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.4.2:9000\r\n"));
    }

    // The key comes from a downloaded list; only a station address may reach the playlist.
    void onlyStationAddressesAreLaunched() {
        TemporaryHome home;
        ScopedSeams seams;
        StationGridModel grid;
        StationDirectory engine(grid, home.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not a station address"));
        engine.launch("127.0.4.1:80\r\nFile2=file:///etc/passwd", Player(home.path(), "p"));
        QVERIFY(!QFile::exists(home.path() + "/tunemark.pls"));
        QVERIFY(seams.services.started.isEmpty());
    }

    void playerThatCannotStartIsReported() {
        TemporaryHome home;
        ScopedSeams seams;
        seams.services.reallyStart = true;
        StationGridModel grid;
        StationDirectory engine(grid, home.path());
        engine.launch("127.0.4.1:8000", Player(home.path(), "no-such-player"));
        QCOMPARE(seams.ui.messages.size(), 1);
        QCOMPARE(seams.ui.messages.first().caption, QStringLiteral("Error"));
        QCOMPARE(seams.ui.messages.first().text,
                 QStringLiteral("Failed to execute program.  Error Code 2"));
    }

    void playlistThatCannotBeWrittenStopsTheLaunch() {
        TemporaryHome home;
        ScopedSeams seams;
        StationGridModel grid;
        QFile blocker(home.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        StationDirectory engine(grid, home.path() + "/file/data");
        engine.launch("127.0.4.1:8000", Player(home.path(), "p"));
        QCOMPARE(seams.ui.messages.size(), 1);
        QVERIFY(seams.ui.messages.first().text.startsWith("Cannot write "));
        QVERIFY(seams.services.started.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write"));
    }

    // A stand-in player records its argument and the directory it was started in.
    void standInPlayerGetsThePlaylistInItsDirectory() {
        TemporaryHome home;
        ScopedSeams seams;
        seams.services.reallyStart = true;
        StationGridModel grid;
        const QString dir = home.path() + "/Player Dir";
        QVERIFY(QDir().mkpath(dir));
        const QString record = home.path() + "/record.txt";
        const QString script = dir + "/player";
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > \"$0.tmp\"\n"
                       "mv \"$0.tmp\" \"" +
                       QFile::encodeName(record) + "\"\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        StationDirectory engine(grid, home.path() + "/data");
        engine.launch("127.0.4.1:8000", Player(dir + "/", "player"));
        QVERIFY(seams.ui.messages.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        const QByteArray expected = QFile::encodeName(home.path() + "/data/tunemark.pls") + "\n" +
                                    QFile::encodeName(dir) + "\n";
        QCOMPARE(readAll(record), expected);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
