/*
 * Checks how the engine keeps favourites, using throwaway folders and real files. The engine reads
 * favors.txt when it is constructed, holds the addresses sorted and unique whatever their letter
 * case, and writes them back when it is destroyed. Tests that look at the file therefore end the
 * engine's life first, by an inner scope or a reset.
 */
#include "enginesupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace tunemark;
using namespace tunemark::test;

namespace {

void writeAll(const QString& path, const QByteArray& content) {
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Files this process writes may grow to at most the given size while it lives; writes past it
// fail (for root too) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default this signal ends the process. It is ignored before the limit drops, so that a
        // write past the limit returns an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // Undone in reverse: the limit is lifted before the signal gets its former handler back.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit old_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

class TestFavourites : public QObject {
    Q_OBJECT

private slots:
    void fileIsReadSortedWithoutDuplicates_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("duplicate lines")
            << QByteArray("10.0.0.2:80\r\n10.0.0.1:80\r\n10.0.0.2:80\r\n")
            << QByteArray("10.0.0.1:80\r\n10.0.0.2:80\r\n");
        // Also covers bare line feeds and a last line without an ending. The first spelling of a
        // duplicate is the one kept, and the output ends each line with CR LF.
        QTest::newRow("letter case") << QByteArray("b.example:80\nB.EXAMPLE:80\na:1")
                                     << QByteArray("a:1\r\nb.example:80\r\n");
        QTest::newRow("empty lines name nothing")
            << QByteArray("\r\n\r\nx:1\r\n\r\n") << QByteArray("x:1\r\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
    }
    void fileIsReadSortedWithoutDuplicates() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        TemporaryHome home;
        RecordingHost host;
        const QString folder = home.path() + "/data";
        writeAll(folder + "/favors.txt", file);
        { StationDirectory engine(host, folder); }
        QCOMPARE(readAll(folder + "/favors.txt"), written);
    }

    void missingFileStartsEmptyAndIsWrittenAtTheEnd() {
        TemporaryHome home;
        RecordingHost host;
        // None of these folders exist, so the engine has to create the whole path when it writes.
        const QString folder = home.path() + "/not/yet/there";
        {
            StationDirectory engine(host, folder);
            QVERIFY(engine.favourites().empty());
        }
        // An empty result means that the file was created; readAll would return its marker for an
        // absent one.
        QCOMPARE(readAll(folder + "/favors.txt"), QByteArray());
    }

    void lookupsIgnoreCase() {
        TemporaryHome home;
        RecordingHost host;
        StationDirectory engine(host, home.path());
        engine.addFavourite("Host.Example:8000");
        engine.addFavourite("host.example:8000");
        QCOMPARE(engine.favourites().size(), std::size_t(1));
        QVERIFY(engine.isFavourite("HOST.EXAMPLE:8000"));
        // The port is part of the address, so the same host on another port is a different
        // favourite.
        QVERIFY(!engine.isFavourite("host.example:8001"));
        engine.removeFavourite("HOST.example:8000");
        QVERIFY(engine.favourites().empty());
    }

    void ticksAndUnticksAGridRow() {
        TemporaryHome home;
        RecordingHost host;
        StationGridModel grid;
        grid.setRows({placeholderRow("127.0.4.1:8000"), placeholderRow("127.0.4.2:8000")});
        {
            StationDirectory engine(host, home.path());
            // Grid rows count from 1, so row 2 is the second placeholder.
            engine.setFavourite(grid, 2, true);
            QVERIFY(engine.isFavourite("127.0.4.2:8000"));
            QCOMPARE(grid.cellText(2, ColFavourite), QByteArray(" "));
            QVERIFY(grid.row(2).checked);
            engine.setFavourite(grid, 1, true);
            engine.setFavourite(grid, 1, false);
            QVERIFY(!engine.isFavourite("127.0.4.1:8000"));
            QCOMPARE(grid.cellText(1, ColFavourite), QByteArray());
            QVERIFY(!grid.row(1).checked);
        }
        QCOMPARE(readAll(home.path() + "/favors.txt"), QByteArray("127.0.4.2:8000\r\n"));
    }

    // The disk refuses the new file half-way: the old file is still there, whole.
    void failedWriteKeepsTheOldFile() {
        TemporaryHome home;
        RecordingHost host;
        const QString path = home.path() + "/favors.txt";
        const QByteArray old = "127.0.4.1:8000\r\n127.0.4.2:8000\r\n";
        writeAll(path, old);
        auto engine = std::make_unique<StationDirectory>(host, home.path());
        for (int i = 0; i < 200; ++i)
            engine->addFavourite("127.0.8." + QByteArray::number(i) + ":8000");
        {
            // The old file has 32 bytes, which makes the limit 48. The new list of 202 addresses
            // needs about 3500, so its write must fail part of the way.
            FileSizeLimit limit(static_cast<rlim_t>(old.size()) + 16);
            QVERIFY(!engine->saveFavourites());
            // Destroying the engine tries to write again and warns. That has to happen inside the
            // limit's scope, or the write would succeed and replace the old file.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write .*favors.txt"));
            engine.reset();
        }
        QCOMPARE(readAll(path), old);
        // The failed attempts must not leave a partial or temporary file beside the old one.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"favors.txt"});
    }
};

QTEST_GUILESS_MAIN(TestFavourites)
#include "tst_favourites.moc"
