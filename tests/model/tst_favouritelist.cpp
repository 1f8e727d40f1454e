/*
 * Checks the favourites list in memory and the file it is kept in. Files are loaded and saved
 * again to show the form that is written: sorted, one key a line with CR LF, and no key twice when
 * letter case is ignored. The same rule for equal keys is then checked for lookups, single adds
 * and merges, and a merge must give the same list and counts as adding key by key. Tests that
 * touch the disk use a temporary folder of their own, and one of them makes a save fail to show
 * that the old file survives.
 */
#include "model/favouritelist.h"
#include "support/filesizelimit.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Makes the folder first, since opening a file does not create one. A failed open marks the test
// as failed but returns only from this helper. The content is on disk when the helper returns,
// because the file closes there.
void writeAll(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The marker keeps a file that cannot be opened apart from an empty one, which would otherwise
// both read as no bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each test builds its own list, so no keys carry over from one to the next.
class TestFavouriteList : public QObject {
    Q_OBJECT

private slots:
    void fileIsReadSortedWithoutDuplicates_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("duplicate lines")
            << QByteArray("10.0.0.2:80\r\n10.0.0.1:80\r\n10.0.0.2:80\r\n")
            << QByteArray("10.0.0.1:80\r\n10.0.0.2:80\r\n");
        // Two spellings of one key leave the first, here b.example:80. The last line has no line
        // end and still counts, and LF input comes out as CR LF.
        QTest::newRow("letter case") << QByteArray("b.example:80\nB.EXAMPLE:80\na:1")
                                     << QByteArray("a:1\r\nb.example:80\r\n");
        QTest::newRow("empty lines name nothing")
            << QByteArray("\r\n\r\nx:1\r\n\r\n") << QByteArray("x:1\r\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
    }
    void fileIsReadSortedWithoutDuplicates() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString path = dir.path() + "/favors.txt";
        writeAll(path, file);
        FavouriteList favourites;
        favourites.load(path);
        // The list is only seen through the file it writes, so reading, sorting and writing are
        // checked together.
        QVERIFY(favourites.save(path));
        QCOMPARE(readAll(path), written);
    }

    void missingFileAddsNothingAndSaveMakesTheFolder() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/not/yet/there/favors.txt";
        FavouriteList favourites;
        favourites.load(path);
        QVERIFY(favourites.isEmpty());
        QVERIFY(favourites.save(path));
        // An empty list still writes a file. Were it absent, the helper would return its marker
        // and this would fail.
        QCOMPARE(readAll(path), QByteArray());
    }

    void lookupsIgnoreCase() {
        FavouriteList favourites;
        favourites.add("Host.Example:8000");
        favourites.add("host.example:8000");
        favourites.add("");
        // Three adds leave one key: the second differs only in case and the empty one names
        // nothing.
        QCOMPARE(favourites.keys().size(), std::size_t(1));
        QVERIFY(favourites.contains("HOST.EXAMPLE:8000"));
        QVERIFY(!favourites.contains("host.example:8001"));
        QVERIFY(!favourites.contains(""));
        favourites.remove("HOST.example:8000");
        QVERIFY(favourites.isEmpty());
    }

    // The disk refuses the new file half-way: the old file is still there, whole.
    void failedWriteKeepsTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/favors.txt";
        const QByteArray old = "127.0.4.1:8000\r\n127.0.4.2:8000\r\n";
        writeAll(path, old);
        FavouriteList favourites;
        favourites.load(path);
        for (int i = 0; i < 200; ++i)
            favourites.add("127.0.8." + QByteArray::number(i) + ":8000");
        {
            // The old content is two lines of 16 bytes, so the limit is 32 + 16 = 48 bytes. The
            // new list has 202 keys of at least 16 bytes each with the line end, over 3,000 bytes,
            // so the write cannot finish. The inner block confines the limit to the save.
            FileSizeLimit limit(static_cast<rlim_t>(old.size()) + 16);
            QVERIFY(!favourites.save(path));
        }
        QCOMPARE(readAll(path), old);
        // Nothing half-written may stay beside the old file under another name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"favors.txt"});
    }

    // Counts go by incoming keys: new ones are added, and those already in the list or seen
    // earlier in the same merge are known. For "d:1", "a:1", "c:1" merged into "b:1", "d:1" that
    // is 2 added and 1 known. Empty keys count as neither.
    void mergeAddsNewKeysOnce_data() {
        QTest::addColumn<QList<QByteArray>>("have");
        QTest::addColumn<QList<QByteArray>>("incoming");
        QTest::addColumn<QList<QByteArray>>("after");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("known");
        QTest::newRow("new and known")
            << QList<QByteArray>{"b:1", "d:1"} << QList<QByteArray>{"d:1", "a:1", "c:1"}
            << QList<QByteArray>{"a:1", "b:1", "c:1", "d:1"} << 2 << 1;
        QTest::newRow("repeated in the file: the first spelling")
            << QList<QByteArray>{}
            << QList<QByteArray>{"Radio.Example:80", "x:1", "radio.example:80"}
            << QList<QByteArray>{"Radio.Example:80", "x:1"} << 2 << 1;
        QTest::newRow("another case of a key the list has")
            << QList<QByteArray>{"radio.example:80"} << QList<QByteArray>{"RADIO.EXAMPLE:80"}
            << QList<QByteArray>{"radio.example:80"} << 0 << 1;
        QTest::newRow("empty keys name nothing")
            << QList<QByteArray>{"a:1"} << QList<QByteArray>{"", "b:1", ""}
            << QList<QByteArray>{"a:1", "b:1"} << 1 << 0;
        QTest::newRow("nothing new") << QList<QByteArray>{"a:1"} << QList<QByteArray>{}
                                     << QList<QByteArray>{"a:1"} << 0 << 0;
    }
    void mergeAddsNewKeysOnce() {
        QFETCH(QList<QByteArray>, have);
        QFETCH(QList<QByteArray>, incoming);
        QFETCH(QList<QByteArray>, after);
        QFETCH(int, added);
        QFETCH(int, known);
        FavouriteList favourites;
        for (const QByteArray& key : have)
            favourites.add(key);
        const auto count = favourites.merge({incoming.begin(), incoming.end()});
        QCOMPARE(count.added, added);
        QCOMPARE(count.known, known);
        QCOMPARE(QList<QByteArray>(favourites.keys().begin(), favourites.keys().end()), after);
    }

    // The merge in one sort gives what adding the keys one at a time gives, on keys that often
    // differ only in case.
    void mergeMatchesAddingOneByOne() {
        // The fixed seed gives the same keys on every run, so a failure can be repeated.
        QRandomGenerator random(7);
        // There are 300 hosts in two spellings, so the 1000 incoming keys hold at least 700
        // repeats, many in the other case.
        auto key = [&random] {
            QByteArray k = "host" + QByteArray::number(random.bounded(300)) + ":80";
            if (random.bounded(2))
                k = k.toUpper();
            return k;
        };
        FavouriteList oneByOne;
        FavouriteList merged;
        for (int i = 0; i < 100; ++i) {
            const QByteArray k = key();
            oneByOne.add(k);
            merged.add(k);
        }
        std::vector<QByteArray> incoming;
        for (int i = 0; i < 1000; ++i)
            incoming.push_back(key());
        int added = 0;
        for (const QByteArray& k : incoming) {
            // Asked before the add, since afterwards the answer would be yes for every key.
            const bool had = oneByOne.contains(k);
            oneByOne.add(k);
            added += had ? 0 : 1;
        }
        const auto count = merged.merge(incoming);
        // This comparison is exact, so both ways must also keep the same spelling of each key.
        QCOMPARE(merged.keys(), oneByOne.keys());
        QCOMPARE(count.added, added);
        // No generated key is empty, so each of the 1000 must be counted as either added or known.
        QCOMPARE(count.added + count.known, 1000);
    }
};

QTEST_GUILESS_MAIN(TestFavouriteList)
#include "tst_favouritelist.moc"
