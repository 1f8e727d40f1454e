// The favourites with their file: read when the store is made, written at every tick and when it
// goes, and kept in step with the grid's check boxes.
#include "model/favouritesstore.h"
#include "model/stationgridmodel.h"
#include "support/filesizelimit.h"
#include "support/recordingseams.h"
#include "support/testfiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

class TestFavouritesStore : public QObject {
    Q_OBJECT

private slots:
    void missingFileStartsEmptyAndIsWrittenAtTheEnd() {
        TemporaryHome home;
        const QString folder = home.path() + "/not/yet/there";
        {
            FavouritesStore store(folder);
            QVERIFY(store.list().isEmpty());
        }
        QCOMPARE(readFile(folder + "/favors.txt"), QByteArray());
    }

    void fileIsReadAndWrittenBackSorted() {
        TemporaryHome home;
        QVERIFY(
            !writeFile(home.path() + "/favors.txt", "10.0.0.2:80\r\n10.0.0.1:80\r\n10.0.0.2:80\r\n")
                 .isEmpty());
        {
            FavouritesStore store(home.path());
            QVERIFY(store.contains("10.0.0.1:80"));
        }
        QCOMPARE(readFile(home.path() + "/favors.txt"),
                 QByteArray("10.0.0.1:80\r\n10.0.0.2:80\r\n"));
    }

    void ticksAndUnticksAGridRow() {
        TemporaryHome home;
        StationGridModel grid;
        grid.setRows({placeholderRow("127.0.4.1:8000"), placeholderRow("127.0.4.2:8000")});
        const QString file = home.path() + "/favors.txt";
        {
            FavouritesStore store(home.path());
            store.setFavourite(grid, 1, true);
            QVERIFY(store.contains("127.0.4.2:8000"));
            // On disk at once: a crash from here on loses nothing.
            QCOMPARE(readFile(file), QByteArray("127.0.4.2:8000\r\n"));
            QCOMPARE(grid.cellText(1, ColFavourite), QByteArray(" "));
            QVERIFY(grid.row(1).favourite);
            store.setFavourite(grid, 0, true);
            QCOMPARE(readFile(file), QByteArray("127.0.4.1:8000\r\n127.0.4.2:8000\r\n"));
            store.setFavourite(grid, 0, false);
            QCOMPARE(readFile(file), QByteArray("127.0.4.2:8000\r\n"));
            QVERIFY(!store.contains("127.0.4.1:8000"));
            QCOMPARE(grid.cellText(0, ColFavourite), QByteArray());
            QVERIFY(!grid.row(0).favourite);
        }
        QCOMPARE(readFile(file), QByteArray("127.0.4.2:8000\r\n"));
    }

    // An own station's name and address live beside the favourites file, which keeps only its
    // key, as older copies read it. A key an older copy took out of the favourites takes the
    // own station with it.
    void ownStationsAreKeptBesideTheKeys() {
        TemporaryHome home;
        const QString keys = home.path() + "/favors.txt";
        const QString own = home.path() + "/ownstations.m3u";
        {
            FavouritesStore store(home.path());
            QVERIFY(store.addOwnStations(
                {{"r.example:8443/live", QStringLiteral("Nuit"), "https://r.example:8443/live"},
                 {"10.0.0.2:8000", QStringLiteral("Two"), "http://10.0.0.2:8000"}}));
            QVERIFY(store.contains("r.example:8443/live"));
            QCOMPARE(readFile(keys), QByteArray("10.0.0.2:8000\r\nr.example:8443/live\r\n"));
            // The same key again renames the station, in any letter case.
            QVERIFY(store.addOwnStations(
                {{"R.example:8443/live", QStringLiteral("Nuit 2"), "https://R.example:8443/live"}}));
            QCOMPARE(store.ownStations().size(), std::size_t(2));
        }
        {
            FavouritesStore store(home.path());
            QCOMPARE(store.ownStations().size(), std::size_t(2));
            const FavouriteEntry* nuit = store.ownStation("r.example:8443/live");
            QVERIFY(nuit);
            QCOMPARE(nuit->name, QStringLiteral("Nuit 2"));
            QCOMPARE(nuit->stream, QByteArray("https://R.example:8443/live"));
            QVERIFY(nuit->own);
        }
        QVERIFY(!writeFile(keys, "10.0.0.2:8000\r\n").isEmpty());
        {
            FavouritesStore store(home.path());
            QCOMPARE(store.ownStations().size(), std::size_t(1));
            QVERIFY(!store.ownStation("r.example:8443/live"));
        }
        QVERIFY(!readFile(own).contains("r.example"));
        QVERIFY(readFile(own).contains("http://10.0.0.2:8000"));
    }

    // Without own stations no second file is made.
    void noOwnStationsNoFile() {
        TemporaryHome home;
        {
            FavouritesStore store(home.path());
            store.list().add("10.0.0.1:80");
        }
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"favors.txt"});
    }

    // A data folder that cannot be written: nothing is added, not even the key.
    void unwritableOwnStationChangesNothing() {
        TemporaryHome home;
        const QString blocked = home.path() + "/blocked";
        QVERIFY(!writeFile(blocked, "a file where the folder would be").isEmpty());
        FavouritesStore store(blocked);
        QVERIFY(!store.addOwnStations({{"10.0.0.2:8000", QStringLiteral("Two"), {}}}));
        QVERIFY(!store.contains("10.0.0.2:8000"));
        QVERIFY(store.ownStations().empty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write .*favors.txt"));
    }

    // The disk refuses the new file half-way: the old file is still there, whole, and the
    // failure is only logged.
    void failedWriteKeepsTheOldFile() {
        TemporaryHome home;
        ScopedSeams seams;
        const QString path = home.path() + "/favors.txt";
        const QByteArray old = "127.0.4.1:8000\r\n127.0.4.2:8000\r\n";
        QVERIFY(!writeFile(path, old).isEmpty());
        auto store = std::make_unique<FavouritesStore>(home.path());
        // Adding through list() bypasses setFavourite, so nothing reaches the disk yet. Together
        // with the two old lines the new file would take 3522 bytes.
        for (int i = 0; i < 200; ++i)
            store->list().add("127.0.8." + QByteArray::number(i) + ":8000");
        {
            // The old text is 32 bytes, so the limit is 48: the write can begin but cannot finish.
            FileSizeLimit limit(static_cast<rlim_t>(old.size()) + 16);
            // Must be set up before the store goes; the test also fails if the warning never
            // comes.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write .*favors.txt"));
            store.reset();
        }
        QCOMPARE(readFile(path), old);
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"favors.txt"});
        QVERIFY(seams.ui.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFavouritesStore)
#include "tst_favouritesstore.moc"
