/*
 * Checks how PlayerLauncher turns a station address into a one-entry playlist and hands that file
 * to the configured player. The tests cover the steps of launch() in turn: accepting the address,
 * writing the playlist, starting the player, falling back to the desktop and, last, showing an
 * error. A failure in either of the first two steps must leave no player started. ScopedSeams
 * records started programs, opened files and shown messages, so a test needs no real player; the
 * tests that set reallyStart go through the system instead. Each test has its own TemporaryHome,
 * which keeps the playlists apart.
 */
#include "query/playerlauncher.h"
#include "support/enginesupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// The folder is converted to file-system bytes with encodeName. It may come with or without a
// trailing separator; joining it to the program name is left to the launcher.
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
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QStringList>("leading"); // arguments before the playlist
        // This row and the next name the same folder, and both must give a program path with
        // exactly one separator before the program name.
        QTest::newRow("directory with separator")
            << QStringLiteral("player/") << QByteArray("audacious") << QStringList();
        QTest::newRow("directory without separator")
            << QStringLiteral("player") << QByteArray("audacious") << QStringList();
        QTest::newRow("blanks in the directory")
            << QStringLiteral("Program Files/My Player") << QByteArray("vlc") << QStringList();
        // Without a window nothing would let the listener stop it.
        QTest::newRow("mpv gets its window")
            << QStringLiteral("bin/") << QByteArray("mpv")
            << QStringList{"--player-operation-mode=pseudo-gui", "--"};
    }
    void playlistAndPlayer() {
        QFETCH(QString, playerDir);
        QFETCH(QByteArray, program);
        QFETCH(QStringList, leading);
        TemporaryHome home;
        ScopedSeams seams;
        const QString data = home.path() + "/data";
        PlayerLauncher launcher(data);
        const QString dir = home.path() + "/" + playerDir;
        // Kept to show that launch() gives the working directory to the player alone and leaves
        // this process where it was.
        const QString before = QDir::currentPath();
        launcher.launch("127.0.4.1:8000", Player(dir, program));

        const QString playlist = data + "/tunemark.pls";
        QCOMPARE(readAll(playlist),
                 QByteArray("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.4.1:8000\r\n"));
        QCOMPARE(seams.services.started.size(), 1);
        const StartedProgram& started = seams.services.started.first();
        // For "player/" the expected program path has player/audacious, not player//audacious. The
        // working directory is still compared with dir as it was given, separator included.
        const QString cleanDir = dir.endsWith('/') ? dir.chopped(1) : dir;
        QCOMPARE(started.program, cleanDir + "/" + QString::fromLatin1(program));
        // The playlist comes last. For mpv it follows "--", which ends the options, so it can only
        // be read as a file to play.
        QCOMPARE(started.arguments, leading + QStringList{playlist});
        QCOMPARE(started.workingDirectory, dir);
        QCOMPARE(launcher.launchArgument(), playlist);
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(seams.ui.messages.isEmpty());
        QVERIFY(seams.services.openedFiles.isEmpty());
    }

    // A player that does not start hands the playlist to the desktop; only when the desktop
    // cannot open it either is the listener told, in words, what to do.
    void playerThatCannotStartFallsBackToTheDesktop_data() {
        QTest::addColumn<int>("startError");
        QTest::addColumn<bool>("desktopOpens");
        QTest::addColumn<QString>("detail"); // of the message; none when empty
        // On Linux ENOENT is 2 and EACCES is 13, the numbers the messages of the next two rows
        // must end with.
        QTest::newRow("missing player, desktop opens it") << ENOENT << true << QString();
        QTest::newRow("missing player, nothing opens it")
            << ENOENT << false << QStringLiteral("(Failed to execute program.  Error Code 2)");
        QTest::newRow("player that may not run, nothing opens it")
            << EACCES << false << QStringLiteral("(Failed to execute program.  Error Code 13)");
    }
    void playerThatCannotStartFallsBackToTheDesktop() {
        QFETCH(int, startError);
        QFETCH(bool, desktopOpens);
        QFETCH(QString, detail);
        TemporaryHome home;
        ScopedSeams seams;
        // Both outcomes have to be set before launch(), because the start and the fallback happen
        // within that call.
        seams.services.startError = startError;
        seams.services.openFileSucceeds = desktopOpens;
        PlayerLauncher launcher(home.path() + "/data");
        launcher.launch("127.0.4.1:8000", Player(home.path() + "/bin/", "audacious"));
        const QString playlist = home.path() + "/data/tunemark.pls";
        // The failed attempt is recorded as well, so a size of 1 means the player was tried once
        // and not again.
        QCOMPARE(seams.services.started.size(), 1);
        QCOMPARE(seams.services.openedFiles, QStringList{playlist});
        QVERIFY(QFile::exists(playlist));
        // An empty detail marks the row where the desktop takes over; there is no message to
        // examine, and first() further down would need one.
        if (detail.isEmpty()) {
            QVERIFY(seams.ui.messages.isEmpty());
            return;
        }
        QCOMPARE(seams.ui.messages.size(), 1);
        const ShownMessage& shown = seams.ui.messages.first();
        QCOMPARE(shown.kind, MessageKind::Error);
        // Which player, what to install, which button and setting, and the system's own word.
        QVERIFY2(shown.text.startsWith(
                     QStringLiteral("The player \"%1/bin/audacious\" could not be started")
                         .arg(home.path())),
                 qPrintable(shown.text));
        // The pieces are looked for one by one, so the wording between them may change, and a
        // failure prints the piece that is absent.
        for (const char* part : {"sudo apt install mpv", "the button \"Configure\" on the left",
                                 "press \"Find\"", "\"Player:\""})
            QVERIFY2(shown.text.contains(QLatin1String(part)), part);
        QVERIFY(shown.text.endsWith(detail));
    }

    void secondLaunchReplacesThePlaylist() {
        TemporaryHome home;
        ScopedSeams seams;
        // The home folder itself serves as data folder here, so both launches write the same
        // tunemark.pls. Comparing the whole content catches an appended second entry as well as a
        // leftover first one.
        PlayerLauncher launcher(home.path());
        launcher.launch("127.0.4.1:8000", Player(home.path(), "p"));
        launcher.launch("127.0.4.2:9000", Player(home.path(), "p"));
        QCOMPARE(readAll(home.path() + "/tunemark.pls"),
                 QByteArray("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.4.2:9000\r\n"));
    }

    // The player shows the station's name until the stream sends a title; a name from a list
    // stays one line.
    void playlistCarriesTheStationName() {
        TemporaryHome home;
        ScopedSeams seams;
        PlayerLauncher launcher(home.path());
        // The carriage return and the line feed each become a blank, hence the two blanks before
        // File2 in the expected title. Left as they are, they would start a new line, and File2
        // would be read as a second entry. The accented letter is written as UTF-8.
        launcher.launch("127.0.4.1:8000", Player(home.path(), "p"),
                        QStringLiteral("Caf\u00e9 Jazz\r\nFile2=http://elsewhere/"));
        QCOMPARE(readAll(home.path() + "/tunemark.pls"),
                 QByteArray("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://127.0.4.1:8000\r\n"
                            "Title1=Caf\xc3\xa9 Jazz  File2=http://elsewhere/\r\n"));
    }

    // The key comes from a downloaded list; only a station address may reach the playlist.
    void onlyStationAddressesAreLaunched() {
        TemporaryHome home;
        ScopedSeams seams;
        PlayerLauncher launcher(home.path());
        // This must precede the launch. Besides hiding the warning, it makes the test fail when
        // the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not a station address"));
        launcher.launch("127.0.4.1:80\r\nFile2=file:///etc/passwd", Player(home.path(), "p"));
        QVERIFY(!QFile::exists(home.path() + "/tunemark.pls"));
        QVERIFY(seams.services.started.isEmpty());
    }

    // The real start of a program that is not there, without a desktop to fall back on.
    void playerThatCannotStartIsReported() {
        TemporaryHome home;
        ScopedSeams seams;
        // No startError is set here: the 2 in the message has to come from the system's own
        // attempt to run the program.
        seams.services.reallyStart = true;
        seams.services.openFileSucceeds = false;
        PlayerLauncher launcher(home.path());
        launcher.launch("127.0.4.1:8000", Player(home.path(), "no-such-player"));
        QCOMPARE(seams.ui.messages.size(), 1);
        QCOMPARE(seams.ui.messages.first().caption, QStringLiteral("Error"));
        QVERIFY2(seams.ui.messages.first().text.endsWith(
                     QStringLiteral("(Failed to execute program.  Error Code 2)")),
                 qPrintable(seams.ui.messages.first().text));
    }

    void playlistThatCannotBeWrittenStopsTheLaunch() {
        TemporaryHome home;
        ScopedSeams seams;
        // A plain file takes the place of a folder in the data path. No folder can be made beneath
        // a file, so writing the playlist fails whatever rights the user has.
        QFile blocker(home.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PlayerLauncher launcher(home.path() + "/file/data");
        launcher.launch("127.0.4.1:8000", Player(home.path(), "p"));
        QCOMPARE(seams.ui.messages.size(), 1);
        QVERIFY(seams.ui.messages.first().text.startsWith("Cannot write "));
        QVERIFY(seams.services.started.isEmpty());
    }

    // A stand-in player records its argument and the directory it was started in.
    void standInPlayerGetsThePlaylistInItsDirectory() {
        TemporaryHome home;
        ScopedSeams seams;
        seams.services.reallyStart = true;
        const QString dir = home.path() + "/Player Dir";
        QVERIFY(QDir().mkpath(dir));
        const QString record = home.path() + "/record.txt";
        const QString script = dir + "/player";
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The script writes its two lines to a temporary file and then renames it to the
            // record. The record therefore appears with its full content, and the test cannot read
            // it half written.
            file.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > \"$0.tmp\"\n"
                       "mv \"$0.tmp\" \"" +
                       QFile::encodeName(record) + "\"\n");
            // Linux does not execute a file that is still open for writing, so the script is
            // closed before the launch. The execute permission set next is needed for the start as
            // well.
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        PlayerLauncher launcher(home.path() + "/data");
        launcher.launch("127.0.4.1:8000", Player(dir + "/", "player"));
        QVERIFY(seams.ui.messages.isEmpty());
        // The player is a process of its own and may finish after launch() has returned, so the
        // record is polled for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        // pwd prints the folder without a trailing separator, so dir is expected bare although the
        // launch passed dir with a slash.
        const QByteArray expected = QFile::encodeName(home.path() + "/data/tunemark.pls") + "\n" +
                                    QFile::encodeName(dir) + "\n";
        QCOMPARE(readAll(record), expected);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
