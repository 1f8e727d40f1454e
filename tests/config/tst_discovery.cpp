// The search order of the player discovery, the players it offers, and the picker's shortened
// status line.
#include "config/discovery.h"
#include "platform/pathshorten.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;

// Checks the string and list helpers of the player discovery against fixed tables, and its folder
// lookup against real files in a temporary directory. Each test is a pair of slots: the one ending
// in _data fills a table of named rows, and Qt Test then runs its partner once per row. QFETCH
// finds a column by its name at run time, so the names and types in both halves must agree. Rows
// share no state, and firstPlayerIn builds a new directory tree for each of them.
class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void shortenPath_data();
    void shortenPath();
    void candidateOrder_data();
    void candidateOrder();
    void searchRoots_data();
    void searchRoots();
    void programsToFind_data();
    void programsToFind();
    void firstPlayerIn_data();
    void firstPlayerIn();
};

void TestDiscovery::shortenPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    const QChar back('\\');
    const QChar slash('/');
    // Longer than the limit of 35 by itself, so a row built on it cannot pass just because the
    // path fits.
    const QString long38 = QString(38, QLatin1Char('x'));
    QTest::newRow("short") << "/usr/bin/" << slash << "/usr/bin/";
    // The limit is inclusive: 1+10+1+10+1+12 is 35 characters, and the path stays whole.
    QTest::newRow("exactly 35") << "/abcdefghij/klmnopqrst/uvwxyz012345" << slash
                                << "/abcdefghij/klmnopqrst/uvwxyz012345";
    QTest::newRow("two parts stay") << "/" + long38 << slash << "/" + long38;
    QTest::newRow("no separator stays") << long38 << slash << long38;
    // Dropping one part is enough here: 45 characters become exactly 35, so "winamp" survives.
    QTest::newRow("second part only") << R"(c:\program files\winamp\plugins\visualisation)" << back
                                      << R"(c:\...\winamp\plugins\visualisation)";
    // Parts go one at a time until the rest fits: 42 characters, 41 without "home", 32 without
    // "listener" as well.
    QTest::newRow("drops from the front") << "/home/listener/music/players/audacious/bin" << slash
                                          << "/.../music/players/audacious/bin";
    QTest::newRow("trailing separator")
        << "/usr/local/share/tunemark/players/bin/" << slash << "/.../share/tunemark/players/bin/";
    // The limit gives way to the last part: the result still has 43 characters.
    QTest::newRow("last part always kept") << "/a/b/" + long38 << slash << "/.../" + long38;
    QTest::newRow("three parts") << "c:\\" + QString(40, QLatin1Char('y')) + "\\z" << back
                                 << R"(c:\...\z)";
}

void TestDiscovery::shortenPath() {
    QFETCH(QString, path);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    // Qualified because the plain name would find the test slot of the same name, which hides the
    // function under test.
    QCOMPARE(tunemark::shortenPath(path, 35, separator), expected);
}

void TestDiscovery::candidateOrder_data() {
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("one root") << QStringList{"/usr/"}
                              << QStringList{"/usr/bin/", "/usr/games/bin/", "/usr/"};
    // Both candidates of the first root come before those of the second, and the whole roots
    // are searched only after every sub-path.
    QTest::newRow("two roots") << QStringList{"/c/", "/d/"}
                               << QStringList{"/c/bin/",       "/c/games/bin/", "/d/bin/",
                                              "/d/games/bin/", "/c/",           "/d/"};
}

// The second check relies on the whole roots standing last, one entry per root: for two roots, the
// first 6 - 2 = 4 candidates remain.
void TestDiscovery::candidateOrder() {
    QFETCH(QStringList, roots);
    QFETCH(QStringList, expected);
    QCOMPARE(discoveryCandidates(roots, QString::fromLatin1(PlayerSubPath)), expected);
    // The quick look at the first start lists no directory, so it leaves the whole roots out.
    QCOMPARE(quickLookFolders(roots, QString::fromLatin1(PlayerSubPath)),
             expected.first(expected.size() - roots.size()));
}

void TestDiscovery::searchRoots_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("expected");
    const QStringList fixed{"/usr/local/", "/usr/", "/opt/"};
    // A folder from the path and its parent count as different roots, so "/usr/bin/" and "/usr/"
    // are both listed.
    QTest::newRow("plain") << QByteArray("/usr/local/bin:/usr/bin") << "/home/u"
                           << QStringList{"/usr/local/bin/", "/usr/bin/"} + fixed +
                                  QStringList{"/home/u/.local/", "/home/u/"};
    // Entries are compared after the closing slash is added, so "/usr/bin/" and "/usr/bin" give
    // one root. The entries ".", "bin" and the empty one give none.
    QTest::newRow("relative, empty and repeated entries")
        << QByteArray(".:bin::/usr/bin/:/usr/bin") << "/home/u"
        << QStringList{"/usr/bin/"} + fixed + QStringList{"/home/u/.local/", "/home/u/"};
    // The first mention decides the place: "/opt/" stays in front and is not repeated among the
    // fixed roots.
    QTest::newRow("path names a fixed root")
        << QByteArray("/opt:/usr/games") << "/root"
        << QStringList{"/opt/", "/usr/games/", "/usr/local/", "/usr/", "/root/.local/", "/root/"};
    // An empty home must add nothing; joined blindly it would give "/.local/" and "/", the whole
    // file system.
    QTest::newRow("no home") << QByteArray() << QString() << fixed;
}

void TestDiscovery::searchRoots() {
    QFETCH(QByteArray, path);
    QFETCH(QString, home);
    QFETCH(QStringList, expected);
    QCOMPARE(defaultSearchRoots(path, home), expected);
}

void TestDiscovery::programsToFind_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QStringList>("expected");
    // Spelled out instead of taken from the code under test, so a change of the players or their
    // order fails here.
    const QStringList known{"audacious",  "vlc",        "mpv", "celluloid",
                            "clementine", "strawberry", "qmmp"};
    QTest::newRow("nothing named: every known player, in order") << QString() << known;
    QTest::newRow("the default") << "audacious" << known;
    // The named player is moved, not copied: the list still has seven entries.
    QTest::newRow("a known player named: it comes first")
        << "mpv"
        << QStringList{"mpv", "audacious", "vlc", "celluloid", "clementine", "strawberry", "qmmp"};
    // The person's own choice comes first; when it is missing, a known player still turns up.
    QTest::newRow("a program of the person's own") << "deadbeef" << QStringList{"deadbeef"} + known;
}

void TestDiscovery::programsToFind() {
    QFETCH(QString, configured);
    QFETCH(QStringList, expected);
    QCOMPARE(tunemark::programsToFind(configured), expected);
}

void TestDiscovery::firstPlayerIn_data() {
    QTest::addColumn<QStringList>("files"); // under the fake root; a trailing * marks executable
    QTest::addColumn<QString>("directory"); // where the player is found; empty for none
    QTest::addColumn<QString>("program");
    QTest::newRow("the preferred of one folder") << QStringList{"a/mpv*", "a/vlc*"} << "a/"
                                                 << "vlc";
    // Folder order outweighs player order: qmmp is last in the list of players, yet it beats
    // audacious because "a/" is searched first.
    QTest::newRow("an earlier folder before a preferred player")
        << QStringList{"a/qmmp*", "b/audacious*"} << "a/"
        << "qmmp";
    QTest::newRow("a file that cannot run is no player")
        << QStringList{"a/audacious", "b/mpv*"} << "b/"
        << "mpv";
    // Directories normally carry the execute bit too, so testing that bit alone would take "a/vlc"
    // for a player.
    QTest::newRow("a folder of the name is no player") << QStringList{"a/vlc/x*", "b/qmmp*"} << "b/"
                                                       << "qmmp";
    QTest::newRow("deeper folders are not looked into") << QStringList{"a/deep/mpv*"} << ""
                                                        << "";
    QTest::newRow("nothing installed") << QStringList{"a/notes.txt"} << ""
                                       << "";
}

void TestDiscovery::firstPlayerIn() {
    QFETCH(QStringList, files);
    QFETCH(QString, directory);
    QFETCH(QString, program);
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    // Both folders exist in every row, even where the row puts files into only one of them.
    QVERIFY(QDir().mkpath(root + "a") && QDir().mkpath(root + "b"));
    // Taken by value because the marker is cut off the copy before it serves as a file name.
    for (QString file : files) {
        const bool executable = file.endsWith('*');
        if (executable)
            file.chop(1);
        QVERIFY(QDir().mkpath(QFileInfo(root + file).path()));
        QFile f(root + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        // A new file is created without the execute bit, so the unmarked ones stay files that
        // cannot run.
        if (executable)
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
    }
    const auto found =
        tunemark::firstPlayerIn({root + "a/", root + "b/"}, tunemark::programsToFind(QString()));
    // An empty directory column stands for "no player". A mismatch ends the test here, before the
    // result is looked into.
    QCOMPARE(found.has_value(), !directory.isEmpty());
    if (found) {
        QCOMPARE(found->directory, root + directory);
        QCOMPARE(found->program, program);
    }
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
