#include "config/discovery.h"
#include "config/pathshorten.h"
#include "config/treescan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;

namespace {

// Creates the files (and their folders) under root; names ending in "/" are folders.
bool makeTree(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// Every event of a scan, as "D <dir>", "F <file>" or "E <dir>" relative to the root.
QStringList scanEvents(FolderSearch& scanner, const QString& root) {
    QStringList events;
    const auto relative = [&root](const QString& path) { return path.mid(root.size()); };
    scanner.OnDirectoryFound = [&](FolderSearch& s) { events << "D " + relative(s.fileFound()); };
    scanner.OnFileFound = [&](FolderSearch& s) { events << "F " + relative(s.fileFound()); };
    scanner.OnDirectoryDone = [&](FolderSearch& s) { events << "E " + relative(s.fileFound()); };
    scanner.startScan();
    return events;
}

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void shortenPath_data();
    void shortenPath();
    void candidateOrder_data();
    void candidateOrder();
    void searchRoots_data();
    void searchRoots();

    void scanOrderFilesFirstSortedDepthFirst();
    void firstMatchWins_data();
    void firstMatchWins();
    void allMatchesOfADirectoryReportedAfterStop();
    void linksNeverLeadIntoADirectoryTwice();
    void missingStartYieldsNothing();
};

void TestDiscovery::shortenPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    const QChar back('\\');
    const QChar slash('/');
    const QString long38 = QString(38, QLatin1Char('x'));
    QTest::newRow("short") << "/usr/bin/" << slash << "/usr/bin/";
    QTest::newRow("exactly 35") << "/abcdefghij/klmnopqrst/uvwxyz012345" << slash
                                << "/abcdefghij/klmnopqrst/uvwxyz012345";
    QTest::newRow("two parts stay") << "/" + long38 << slash << "/" + long38;
    QTest::newRow("no separator stays") << long38 << slash << long38;
    QTest::newRow("second part only") << R"(c:\program files\winamp\plugins\visualisation)" << back
                                      << R"(c:\...\winamp\plugins\visualisation)";
    QTest::newRow("drops from the front") << "/home/listener/music/players/audacious/bin" << slash
                                          << "/.../music/players/audacious/bin";
    QTest::newRow("trailing separator")
        << "/usr/local/share/tunemark/players/bin/" << slash << "/.../share/tunemark/players/bin/";
    QTest::newRow("last part always kept") << "/a/b/" + long38 << slash << "/.../" + long38;
    QTest::newRow("three parts") << "c:\\" + QString(40, QLatin1Char('y')) + "\\z" << back
                                 << R"(c:\...\z)";
}

void TestDiscovery::shortenPath() {
    QFETCH(QString, path);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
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

void TestDiscovery::candidateOrder() {
    QFETCH(QStringList, roots);
    QFETCH(QStringList, expected);
    QCOMPARE(discoveryCandidates(roots, QString::fromLatin1(PlayerSubPath)), expected);
}

void TestDiscovery::searchRoots_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QStringList>("expected");
    const QStringList fixed{"/usr/local/", "/usr/", "/opt/"};
    QTest::newRow("plain") << QByteArray("/usr/local/bin:/usr/bin") << "/home/u"
                           << QStringList{"/usr/local/bin/", "/usr/bin/"} + fixed +
                                  QStringList{"/home/u/.local/", "/home/u/"};
    QTest::newRow("relative, empty and repeated entries")
        << QByteArray(".:bin::/usr/bin/:/usr/bin") << "/home/u"
        << QStringList{"/usr/bin/"} + fixed + QStringList{"/home/u/.local/", "/home/u/"};
    QTest::newRow("path names a fixed root")
        << QByteArray("/opt:/usr/games") << "/root"
        << QStringList{"/opt/", "/usr/games/", "/usr/local/", "/usr/", "/root/.local/", "/root/"};
    QTest::newRow("no home") << QByteArray() << QString() << fixed;
}

void TestDiscovery::searchRoots() {
    QFETCH(QByteArray, path);
    QFETCH(QString, home);
    QFETCH(QStringList, expected);
    QCOMPARE(defaultSearchRoots(path, home), expected);
}

void TestDiscovery::scanOrderFilesFirstSortedDepthFirst() {
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), {"b.cfg", "A.cfg", "notes.txt", "sub1/z.cfg", "Sub0/deeper/c.cfg",
                                  "Sub0/x.cfg", ".hidden/h.cfg", "empty/"}));
    FolderSearch scanner;
    scanner.initialDirectory = dir.path(); // without a separator: the scanner adds it
    scanner.fileMask = QStringLiteral("*.cfg");
    const QStringList expected{"D /",
                               "F /A.cfg",
                               "F /b.cfg",
                               "D /.hidden/",
                               "F /.hidden/h.cfg",
                               "E /.hidden/",
                               "D /empty/",
                               "E /empty/",
                               "D /Sub0/",
                               "F /Sub0/x.cfg",
                               "D /Sub0/deeper/",
                               "F /Sub0/deeper/c.cfg",
                               "E /Sub0/deeper/",
                               "E /Sub0/",
                               "D /sub1/",
                               "F /sub1/z.cfg",
                               "E /sub1/",
                               "E /"};
    QCOMPARE(scanEvents(scanner, dir.path()), expected);
    QVERIFY(!scanner.searchInProgress());
}

void TestDiscovery::firstMatchWins_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("winner");
    QTest::newRow("file before subdirectory") << QStringList{"a/player", "player"} << "/player";
    QTest::newRow("depth first") << QStringList{"b/player", "a/deep/er/player"}
                                 << "/a/deep/er/player";
    QTest::newRow("case-insensitive order")
        << QStringList{"beta/player", "Alpha/player"} << "/Alpha/player";
    QTest::newRow("exact name only")
        << QStringList{"a/player.old", "a/Player", "b/player"} << "/b/player";
}

void TestDiscovery::firstMatchWins() {
    QFETCH(QStringList, tree);
    QFETCH(QString, winner);
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), tree));
    FolderSearch scanner;
    scanner.initialDirectory = dir.path() + QLatin1Char('/');
    scanner.fileMask = QStringLiteral("player");
    QStringList found;
    scanner.OnFileFound = [&](FolderSearch& s) {
        found << s.fileFound().mid(dir.path().size());
        QVERIFY(s.fileRecFound().isFile());
        s.continueSearch = false;
    };
    scanner.startScan();
    QCOMPARE(found, QStringList{winner});
}

void TestDiscovery::allMatchesOfADirectoryReportedAfterStop() {
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), {"one.cfg", "two.cfg", "sub/three.cfg"}));
    FolderSearch scanner;
    scanner.initialDirectory = dir.path();
    scanner.fileMask = QStringLiteral("*.cfg");
    QStringList found;
    QStringList entered;
    scanner.OnDirectoryFound = [&](FolderSearch& s) { entered << s.fileFound(); };
    scanner.OnFileFound = [&](FolderSearch& s) {
        found << QFileInfo(s.fileFound()).fileName();
        s.continueSearch = false;
    };
    scanner.startScan();
    QCOMPARE(found, (QStringList{"one.cfg", "two.cfg"}));
    QCOMPARE(entered, QStringList{dir.path() + "/"});
}

void TestDiscovery::linksNeverLeadIntoADirectoryTwice() {
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(makeTree(root, {"a/player", "z/"}));
    // A circle back to the root, a link to itself, and a second way into "a".
    QVERIFY(QFile::link(root, root + "/a/up"));
    QVERIFY(QFile::link(root + "/a", root + "/a/self"));
    QVERIFY(QFile::link(root + "/a", root + "/b"));
    QVERIFY(QFile::link(root + "/z", root + "/z/again"));

    FolderSearch scanner;
    scanner.initialDirectory = root;
    scanner.fileMask = QStringLiteral("player");
    const QStringList events = scanEvents(scanner, root);
    QCOMPARE(events,
             (QStringList{"D /", "D /a/", "F /a/player", "E /a/", "D /z/", "E /z/", "E /"}));
}

void TestDiscovery::missingStartYieldsNothing() {
    QTemporaryDir dir;
    FolderSearch scanner;
    scanner.initialDirectory = dir.filePath("absent/");
    scanner.fileMask = QStringLiteral("player");
    QCOMPARE(scanEvents(scanner, dir.path()), QStringList());
    QVERIFY(!scanner.searchInProgress());
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
