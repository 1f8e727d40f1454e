// The folder search: its order, its stop, links, and that it runs from the event loop.
#include "config/foldersearch.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;

namespace {

// Creates the files (and their folders) under root; names ending in "/" are folders.
bool makeTree(const QString& root, const QStringList& entries) {
    // Entries may come in any order and share folders, since mkpath also succeeds for a folder
    // that already exists. The first failure ends the work and leaves a partial tree, so callers
    // wrap the call in QVERIFY.
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        // Opening a file for writing does not create its parent folders, so they have to come
        // first.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// Records every event of a search as "D <dir>", "F <file>" or "E <dir>", relative to root.
class Recorder {
public:
    // The connections name no receiver, so they last as long as the search and not the recorder:
    // the search must not emit after the recorder is gone. The handlers run directly inside the
    // emit, which means stop() is called while the search is in the middle of reporting.
    Recorder(FolderSearch& search, const QString& root) : search_(search), root_(root) {
        QObject::connect(&search, &FolderSearch::directoryEntered, [this](const QString& d) {
            events << "D " + relative(d);
            if (d == stopOnEntering)
                search_.stop();
        });
        QObject::connect(&search, &FolderSearch::fileFound,
                         [this](const QString& path, const QFileInfo& entry) {
                             events << "F " + relative(path);
                             entries << entry;
                             if (stopAtFirstFile)
                                 search_.stop();
                         });
        QObject::connect(&search, &FolderSearch::directoryDone,
                         [this](const QString& d) { events << "E " + relative(d); });
    }

    // Runs a search to its end; false when it did not finish.
    bool run(const QString& start, const QString& mask) {
        // Created before the start so that no signal is missed. wait() counts only signals that
        // arrive after it is called, so a search that finished inside start() would make this
        // return false. The 20000 ms are an upper bound; the wait ends with the first signal.
        QSignalSpy finished(&search_, &FolderSearch::finished);
        search_.start(start, mask);
        return finished.wait(20000) && finished.size() == 1 && !search_.running();
    }

    // The anchor ties the match to the event letter, so a folder name containing "F " is not taken
    // for a file.
    QStringList filesFound() const { return events.filter(QRegularExpression("^F ")); }

    QStringList events;
    QList<QFileInfo> entries;
    bool stopAtFirstFile = false;
    // Compared with the reported path as it is, so it must be the full path with the closing
    // separator, not the relative form used in events.
    QString stopOnEntering;

private:
    // The root is stored without a closing separator, so the start folder itself is recorded as
    // "/" and everything below it begins with a slash.
    QString relative(const QString& path) const { return path.mid(root_.size()); }

    FolderSearch& search_;
    QString root_;
};

} // namespace

// Each test builds its own temporary tree. All but the last go through Recorder::run and compare
// the recorded events, so order, nesting and omissions are checked together; the last one drives
// the search directly to look at the moments before and after the event loop turns.
class TestFolderSearch : public QObject {
    Q_OBJECT
private slots:
    void scanOrderFilesFirstSortedDepthFirst();
    void firstMatchWins_data();
    void firstMatchWins();
    void allMatchesOfADirectoryReportedAfterStop();
    void stopClosesTheOpenDirectories();
    void linksNeverLeadIntoADirectoryTwice();
    void missingStartYieldsNothing();
    void runsFromTheEventLoopAndRestarts();
};

void TestFolderSearch::scanOrderFilesFirstSortedDepthFirst() {
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), {"b.cfg", "A.cfg", "notes.txt", "sub1/z.cfg", "Sub0/deeper/c.cfg",
                                  "Sub0/x.cfg", ".hidden/h.cfg", "empty/"}));
    FolderSearch search;
    Recorder recorder(search, dir.path());
    // Started without a separator: the search adds it.
    QVERIFY(recorder.run(dir.path(), QStringLiteral("*.cfg")));
    // The D and E events nest like brackets, with a folder's own files before its first subfolder.
    // Sorting ignores case: "empty" comes before "Sub0", which a comparison by character code
    // would reverse. A folder without matches still gets its pair.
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
    QCOMPARE(recorder.events, expected);
}

void TestFolderSearch::firstMatchWins_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("winner");
    QTest::newRow("file before subdirectory") << QStringList{"a/player", "player"} << "/player";
    // The whole branch under "a" is finished before "b" is entered, so a match three levels down
    // beats one nearer the start.
    QTest::newRow("depth first") << QStringList{"b/player", "a/deep/er/player"}
                                 << "/a/deep/er/player";
    QTest::newRow("case-insensitive order")
        << QStringList{"beta/player", "Alpha/player"} << "/Alpha/player";
    // Both entries in "a" come earlier in the scan and would win if the mask accepted a longer
    // name or another case.
    QTest::newRow("exact name only")
        << QStringList{"a/player.old", "a/Player", "b/player"} << "/b/player";
}

void TestFolderSearch::firstMatchWins() {
    QFETCH(QStringList, tree);
    QFETCH(QString, winner);
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), tree));
    FolderSearch search;
    Recorder recorder(search, dir.path());
    recorder.stopAtFirstFile = true;
    QVERIFY(recorder.run(dir.path() + QLatin1Char('/'), QStringLiteral("player")));
    QCOMPARE(recorder.filesFound(), QStringList{"F " + winner});
    // value(0) yields an empty QFileInfo when nothing was recorded, so the check fails instead of
    // reading past the end.
    QVERIFY(recorder.entries.value(0).isFile());
}

void TestFolderSearch::allMatchesOfADirectoryReportedAfterStop() {
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), {"one.cfg", "two.cfg", "sub/three.cfg"}));
    FolderSearch search;
    Recorder recorder(search, dir.path());
    recorder.stopAtFirstFile = true;
    QVERIFY(recorder.run(dir.path(), QStringLiteral("*.cfg")));
    // The stop falls in the handler of one.cfg, yet two.cfg still follows because it lies in the
    // same folder. Only "sub" is left out, and the start folder is closed.
    QCOMPARE(recorder.events, (QStringList{"D /", "F /one.cfg", "F /two.cfg", "E /"}));
}

void TestFolderSearch::stopClosesTheOpenDirectories() {
    QTemporaryDir dir;
    QVERIFY(makeTree(dir.path(), {"a/b/c/", "a/later/", "z/"}));
    FolderSearch search;
    Recorder recorder(search, dir.path());
    // Stops at a folder with others still ahead: "c" below it, "later" beside it and "z" further
    // up must not be entered, while the three open folders are closed from the inside out.
    recorder.stopOnEntering = dir.path() + QStringLiteral("/a/b/");
    QVERIFY(recorder.run(dir.path(), QStringLiteral("player")));
    QCOMPARE(recorder.events, (QStringList{"D /", "D /a/", "D /a/b/", "E /a/b/", "E /a/", "E /"}));
}

void TestFolderSearch::linksNeverLeadIntoADirectoryTwice() {
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(makeTree(root, {"a/player", "z/"}));
    // A circle back to the root, a link to itself, and a second way into "a".
    QVERIFY(QFile::link(root, root + "/a/up"));
    QVERIFY(QFile::link(root + "/a", root + "/a/self"));
    QVERIFY(QFile::link(root + "/a", root + "/b"));
    QVERIFY(QFile::link(root + "/z", root + "/z/again"));

    FolderSearch search;
    Recorder recorder(search, root);
    QVERIFY(recorder.run(root, QStringLiteral("player")));
    // No link shows up as a folder of its own. "b" sorts after "a", so the real folder has been
    // visited by the time its second name is reached.
    QCOMPARE(recorder.events,
             (QStringList{"D /", "D /a/", "F /a/player", "E /a/", "D /z/", "E /z/", "E /"}));
}

void TestFolderSearch::missingStartYieldsNothing() {
    QTemporaryDir dir;
    FolderSearch search;
    Recorder recorder(search, dir.path());
    // run() also demands the finished signal, so a missing start folder must end the search
    // normally, just without any D or E event.
    QVERIFY(recorder.run(dir.filePath("absent/"), QStringLiteral("player")));
    QCOMPARE(recorder.events, QStringList());
}

void TestFolderSearch::runsFromTheEventLoopAndRestarts() {
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(makeTree(first.path(), {"player", "x/player"}));
    QVERIFY(makeTree(second.path(), {"y/player"}));
    FolderSearch search;
    QStringList found;
    connect(&search, &FolderSearch::fileFound, this,
            [&](const QString& path) { found << QFileInfo(path).absolutePath(); });
    // Set up before both starts, so it would also count a finish of the abandoned search.
    QSignalSpy finished(&search, &FolderSearch::finished);

    search.start(first.path(), QStringLiteral("player"));
    // The search counts as running from start() on, before it has looked at any folder.
    QVERIFY(search.running());
    QVERIFY(found.isEmpty()); // nothing before the event loop turns
    // A new start abandons the first search: none of its directories is reported.
    search.start(second.path(), QStringLiteral("player"));
    QVERIFY(finished.wait(20000));
    // Either file of the first tree would add an entry here, so the exact list also proves that
    // the first search stayed silent.
    QCOMPARE(found, QStringList{second.path() + "/y"});
    // Gives the event loop some more time, so that a late second finished signal would be caught
    // by the count below: two starts, one finish.
    QTest::qWait(20);
    QCOMPARE(finished.size(), 1);
}

QTEST_GUILESS_MAIN(TestFolderSearch)
#include "tst_foldersearch.moc"
