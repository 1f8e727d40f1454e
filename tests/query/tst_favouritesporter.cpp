// The favourites taken out as playlists and brought in from files: through the file dialogs of
// the seams, read back by the import and by a real player, and refused whole when a line is bad.
#include "model/favouritelist.h"
#include "model/favouritesstore.h"
#include "model/stationgridmodel.h"
#include "query/favouritesporter.h"
#include "support/recordingseams.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

using KeyList = QList<QByteArray>;
// Drives a FavouritesPorter over a favourites store in a temporary folder and a station grid, with
// the file dialogs answered and the messages recorded by the seams. The tests fill the store and
// the grid, run an export or import, then look at the messages, the list, the file on disk and the
// ticks in the grid. Every test and data row gets a new store, porter and set of seams, but the
// grid lives as long as the test object, so a test that depends on rows must call fillGrid first.
Q_DECLARE_METATYPE(PlaylistFormat)

namespace {

// Keeps the list's own order, so comparing the result checks the order of the keys as well as
// their presence.
KeyList keysOf(const FavouriteList& list) {
    return KeyList(list.keys().begin(), list.keys().end());
}

// A file that cannot be opened gives a marker instead of empty content, so a missing file never
// compares equal to an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opened without the Text flag, so the \r\n and \n endings in the samples reach the disk byte for
// byte. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Grid rows as a pass leaves them: listed name, address, a check box.
void fillGrid(StationGridModel& grid, const QList<std::pair<QByteArray, QByteArray>>& rows) {
    // The rows are built apart and handed over in one call, replacing those an earlier test left
    // behind.
    std::vector<StationRow> stored;
    for (const auto& [name, address] : rows) {
        StationRow row;
        row.setText(ColName, name);
        row.setText(ColAddress, address);
        row.hasCheckBox = true;
        stored.push_back(row);
    }
    grid.setRows(std::move(stored));
}

} // namespace

class TestFavouritesPorter : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row. The porter is built last because it works on the
    // store and on grid_, and sees rows that are filled in later.
    void init() {
        home_ = std::make_unique<TemporaryHome>();
        seams_ = std::make_unique<ScopedSeams>();
        data_ = std::make_unique<QTemporaryDir>();
        favourites_ = std::make_unique<FavouritesStore>(data_->path());
        porter_ = std::make_unique<FavouritesPorter>(*favourites_, grid_);
    }
    // Takes things down in the reverse order of init, so the porter goes before the store it
    // refers to and the store before its folder.
    void cleanup() {
        porter_.reset();
        favourites_.reset();
        data_.reset();
        seams_.reset();
        home_.reset();
    }

    void namesAsLastListed() {
        favourites_->list().add("10.0.0.1:8000");
        favourites_->list().add("10.0.0.2:8000");
        favourites_->list().add("10.0.0.3:8000");
        // The three rows part the cases: a real name in UTF-8 bytes, a name that merely repeats
        // the address and so counts as none, and a station that is no favourite and must not
        // become an entry.
        fillGrid(grid_, {{"Caf\xc3\xa9 One", "10.0.0.1:8000"},
                         {"10.0.0.2:8000", "10.0.0.2:8000"}, // not yet queried
                         {"Not a favourite", "10.0.0.9:8000"}});
        const std::vector<FavouriteEntry> entries = porter_->entries();
        QCOMPARE(entries.size(), std::size_t(3));
        QCOMPARE(entries[0].name, QStringLiteral("Café One"));
        QCOMPARE(entries[1].name, QString());
        QCOMPARE(entries[2].name, QString()); // not in this list
        QCOMPARE(entries[2].key, QByteArray("10.0.0.3:8000"));
    }

    // Also supplies the rows of realPlayerReadsExport, so a format added here is tried with the
    // player too.
    void exportReadBackByImport_data() {
        QTest::addColumn<PlaylistFormat>("format");
        QTest::newRow("m3u") << PlaylistFormat::M3u;
        QTest::newRow("pls") << PlaylistFormat::Pls;
    }
    void exportReadBackByImport() {
        QFETCH(PlaylistFormat, format);
        for (const QByteArray key : {"10.0.0.1:8000", "10.0.0.2:8010", "radio.example:80"})
            favourites_->list().add(key);
        // Only the first favourite has a grid row; the other two are exported without a name and
        // must still be read back.
        fillGrid(grid_, {{"One", "10.0.0.1:8000"}});
        const QString path = data_->filePath(QStringLiteral("out.playlist"));
        seams_->ui.fileAnswers = {path};
        porter_->exportPlaylist(format);
        QCOMPARE(seams_->ui.fileProposals.size(), 1);
        QVERIFY(seams_->ui.messages.isEmpty());
        QVERIFY(contentOf(path).contains("One"));

        // Another copy of the program, with favourites of its own, takes them in.
        QTemporaryDir other;
        StationGridModel otherGrid;
        // The second store has its own folder but shares the seams, so the single message counted
        // below also shows that the export stayed silent.
        FavouritesStore otherFavourites(other.path());
        otherFavourites.list().add("10.0.0.2:8010");
        otherFavourites.list().add("10.9.9.9:8000");
        FavouritesPorter otherPorter(otherFavourites, otherGrid);
        seams_->ui.fileAnswers = {path};
        otherPorter.importFavourites();
        QCOMPARE(seams_->ui.messages.size(), 1);
        QCOMPARE(seams_->ui.messages[0].kind, MessageKind::Information);
        QCOMPARE(seams_->ui.messages[0].text,
                 QStringLiteral("2 new favorites were added; 1 was a favorite already."));
        const KeyList merged = {"10.0.0.1:8000", "10.0.0.2:8010", "10.9.9.9:8000",
                                "radio.example:80"};
        QCOMPARE(keysOf(otherFavourites.list()), merged);
        // The merged list is on disk at once, in the file's own form.
        FavouriteList reread;
        reread.load(otherFavourites.path());
        QCOMPARE(keysOf(reread), merged);
    }

    // The counts choose between singular and plural separately for each half, zero new becomes "No
    // new", and zero known drops the second half.
    void importSummaryIsOneSentence_data() {
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("known");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one new") << 1 << 0 << QStringLiteral("1 new favorite was added.");
        QTest::newRow("many new, one known")
            << 12 << 1 << QStringLiteral("12 new favorites were added; 1 was a favorite already.");
        QTest::newRow("none new, many known")
            << 0 << 3 << QStringLiteral("No new favorites were added; 3 were favorites already.");
    }
    void importSummaryIsOneSentence() {
        QFETCH(int, added);
        QFETCH(int, known);
        QTEST(FavouritesPorter::importSummary(added, known), "expected");
    }

    void importMergesWithoutDuplicates() {
        favourites_->list().add("10.0.0.1:8000");
        favourites_->list().add("Host.Example:8000");
        fillGrid(grid_, {{"Listed", "10.0.0.5:8000"}, {"Other", "10.0.0.6:8000"}});
        const QString path = data_->filePath(QStringLiteral("favors-from-elsewhere.txt"));
        QVERIFY(writeFile(path, "host.example:8000\r\n10.0.0.5:8000\r\n10.0.0.5:8000\r\n"
                                "10.0.0.1:8000\r\n"));
        const FavouritesPorter::ImportResult result = porter_->importFrom(path);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.added, 1);
        QCOMPARE(result.known, 3);
        QCOMPARE(keysOf(favourites_->list()),
                 (KeyList{"10.0.0.1:8000", "10.0.0.5:8000", "Host.Example:8000"}));
        // The listed station that became a favourite is ticked; the other is not.
        QVERIFY(grid_.row(0).favourite);
        // A ticked favourite cell reads as a single blank.
        QCOMPARE(grid_.cellText(0, ColFavourite), QByteArray(" "));
        QVERIFY(!grid_.row(1).favourite);
    }

    void badImportChangesNothing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bad key on line 3")
            << QByteArray("10.0.0.7:8000\r\n10.0.0.8:8000\r\nnot a station\r\n")
            << QStringLiteral("Line 3 of bad.txt: \"not a station\"");
        QTest::newRow("bad playlist entry on line 4")
            << QByteArray("#EXTM3U\n#EXTINF:-1,A\nhttp://10.0.0.7:8000\nftp://10.0.0.8/\n")
            << QStringLiteral("Line 4 of bad.txt: \"ftp://10.0.0.8/\"");
        // One byte past the limit, and nothing but line ends, so only the size can be the reason
        // for refusal.
        QTest::newRow("too large")
            << QByteArray(MaxFavouritesFileBytes + 1, '\n') << QStringLiteral("larger than");
    }
    void badImportChangesNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        favourites_->list().add("10.0.0.1:8000");
        // Saved first so that there is a file whose bytes can be compared after the refused
        // import.
        QVERIFY(favourites_->list().save(favourites_->path()));
        const QByteArray fileBefore = contentOf(favourites_->path());
        // This station is on a good line of both bad samples; a partial import would tick it.
        fillGrid(grid_, {{"Seven", "10.0.0.7:8000"}});
        const QString path = data_->filePath(QStringLiteral("bad.txt"));
        QVERIFY(writeFile(path, content));

        seams_->ui.fileAnswers = {path};
        porter_->importFavourites();
        QCOMPARE(seams_->ui.messages.size(), 1);
        QCOMPARE(seams_->ui.messages[0].kind, MessageKind::Error);
        QVERIFY2(seams_->ui.messages[0].text.contains(expected),
                 qPrintable(seams_->ui.messages[0].text));
        QCOMPARE(keysOf(favourites_->list()), KeyList{"10.0.0.1:8000"});
        QCOMPARE(contentOf(favourites_->path()), fileBefore);
        QVERIFY(!grid_.row(0).favourite);
    }

    // With no file answers set, both dialogs count as cancelled. The two proposals show that each
    // was opened, and the empty folder that not even the list was saved.
    void cancelledDialogsDoNothing() {
        favourites_->list().add("10.0.0.1:8000");
        porter_->exportPlaylist(PlaylistFormat::M3u);
        porter_->importFavourites();
        QCOMPARE(seams_->ui.fileProposals.size(), 2);
        QVERIFY(seams_->ui.messages.isEmpty());
        QCOMPARE(QDir(data_->path()).entryList(QDir::Files), QStringList{});
    }

    void failedExportIsReported() {
        favourites_->list().add("10.0.0.1:8000");
        // The folder does not exist, so the file cannot be created there.
        seams_->ui.fileAnswers = {data_->filePath(QStringLiteral("no/such/folder/x.m3u"))};
        porter_->exportPlaylist(PlaylistFormat::M3u);
        QCOMPARE(seams_->ui.messages.size(), 1);
        QCOMPARE(seams_->ui.messages[0].kind, MessageKind::Error);
        QVERIFY(seams_->ui.messages[0].text.startsWith(QStringLiteral("Cannot write")));
    }

    // mpv (installed by scripts/setup) reads the exported playlist and tries every station in
    // order. The addresses are closed loopback ports, so each attempt fails at once.
    void realPlayerReadsExport_data() { exportReadBackByImport_data(); }
    // Without mpv the test fails instead of being skipped.
    void realPlayerReadsExport() {
        QFETCH(PlaylistFormat, format);
        const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
        if (mpv.isEmpty())
            QFAIL("mpv is not installed (scripts/setup installs it); the real player is not tried");
        const KeyList keys = {"127.0.0.1:9", "127.0.0.2:9", "127.0.0.3:9"};
        for (const QByteArray& key : keys)
            favourites_->list().add(key);
        // The names carry a non-ASCII letter and a comma, which also separates length from title
        // in an M3U #EXTINF line. The third station has no row and so no name.
        fillGrid(grid_, {{"Caf\xc3\xa9 One", "127.0.0.1:9"}, {"Two, and more", "127.0.0.2:9"}});
        const QString path =
            data_->filePath(format == PlaylistFormat::M3u ? QStringLiteral("favorites.m3u")
                                                          : QStringLiteral("favorites.pls"));
        QCOMPARE(porter_->writePlaylist(format, path), std::nullopt);

        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        // The user's own mpv settings are kept out, no sound or video device is needed, and
        // --idle=no ends the player after the last entry, which the wait below relies on.
        player.start(mpv, {QStringLiteral("--no-config"), QStringLiteral("--ao=null"),
                           QStringLiteral("--vo=null"), QStringLiteral("--frames=0"),
                           QStringLiteral("--idle=no"), QStringLiteral("--ytdl=no"),
                           QStringLiteral("--playlist=") + path});
        // The signal arrives through the event loop, which first runs inside wait, so a spy made
        // after start still catches it.
        QSignalSpy done(&player, &QProcess::finished);
        QVERIFY(done.wait(60000));
        const QByteArray output = player.readAll();
        KeyList tried;
        for (const QByteArray& line : output.split('\n')) {
            // The prefix is 16 characters long, so what remains is host and port, comparable with
            // a key.
            if (line.startsWith("Playing: http://"))
                tried.append(line.sliced(16).trimmed());
        }
        // Equality demands each station once and in the exported order; on failure the player's
        // whole output is shown.
        QVERIFY2(tried == keys, output.constData());
    }

private:
    StationGridModel grid_;
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<FavouritesStore> favourites_;
    std::unique_ptr<FavouritesPorter> porter_;
};

QTEST_GUILESS_MAIN(TestFavouritesPorter)
#include "tst_favouritesporter.moc"
