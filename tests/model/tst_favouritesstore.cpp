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

    // The disk refuses the new file half-way: the old file is still there, whole, and the
    // failure is only logged.
    void failedWriteKeepsTheOldFile() {
        TemporaryHome home;
        ScopedSeams seams;
        const QString path = home.path() + "/favors.txt";
        const QByteArray old = "127.0.4.1:8000\r\n127.0.4.2:8000\r\n";
        QVERIFY(!writeFile(path, old).isEmpty());
        auto store = std::make_unique<FavouritesStore>(home.path());
        for (int i = 0; i < 200; ++i)
            store->list().add("127.0.8." + QByteArray::number(i) + ":8000");
        {
            FileSizeLimit limit(static_cast<rlim_t>(old.size()) + 16);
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
