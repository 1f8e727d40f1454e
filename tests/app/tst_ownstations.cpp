// Stations of the person's own, through the program without its window, against tunemark-server
// (its web pages and playlists on 127.0.86.1:8000, one station streaming on 127.0.86.2:8000):
// a stream's address, or a PLS or M3U playlist's, gives a favourite that plays in the built-in
// player, survives a restart, shows once beside the lists, and goes out by export and comes
// back by import as an own station. What cannot be added is said in plain words and changes
// nothing.
#include "app/application.h"
#include "model/favouritesstore.h"
#include "playback/alarm.h"
#include "playback/stationplayer.h"
#include "playback/titlehistory.h"
#include "query/favouritesporter.h"
#include "support/companionserver.h"
#include "support/freeport.h"
#include "support/recordingseams.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Also written as both list servers in init(), so the pass in listedStationIsShownOnce() asks the
// same server that holds the playlists.
const QString Site = QStringLiteral("127.0.86.1");
// Host, port and any path without the scheme: the form in which the grid's address cells and the
// favourites are compared here. The same bytes go into the catalogue line, so the listed station
// and the one a playlist leads to have one key.
const QByteArray StationKey = "127.0.86.2:8000";
// Goes into the catalogue, and is the name expected wherever an address is added without one.
const QByteArray StationName = "Night Owl Jazz";

QString siteUrl(const char* path) {
    return QStringLiteral("http://%1:8000%2").arg(Site, QLatin1String(path));
}

// The defaults stand for a timeout. The error is then not empty and begins with none of the
// expected messages, so tests of success and of failure both fail on it.
struct Added {
    int row = -1;
    QString error = QStringLiteral("(no answer)");
};

// Turns the asynchronous adding into one call. QSignalSpy::wait() counts only signals that arrive
// while it runs, so the answer has to come through the event loop, even for an address that could
// be refused at once, such as the ftp one.
Added addStation(Application& app, const QString& address, const QString& name) {
    QSignalSpy added(&app, &Application::ownStationAdded);
    app.addOwnStation(address, name);
    if (!added.wait(20000))
        return {};
    return {added.first().at(0).toInt(), added.first().at(1).toString()};
}

// The grid rows of the key.
QList<int> rowsOf(Application& app, QByteArrayView key) {
    // Collects all matches instead of stopping at the first, so that a station shown twice gives a
    // size of 2. The numbers hold only until the grid changes, and callers look them up again
    // after a pass.
    QList<int> rows;
    for (int r = 0; r < app.stations().rowCount(); ++r) {
        if (app.stations().row(r).addressView() == key)
            rows << r;
    }
    return rows;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so every row starts with an empty data
// folder and a newly started server. The applications belong to the test functions and are gone
// before cleanup() runs.
class TestOwnStations : public QObject {
    Q_OBJECT
private slots:
    void init() {
        home_ = std::make_unique<TemporaryHome>();
        seams_ = std::make_unique<ScopedSeams>();
        data_ = std::make_unique<QTemporaryDir>();
        // The server's catalogue and log share the folder with the application's own files,
        // because makeApplication() uses data_ by default.
        const QString catalogue = data_->filePath(QStringLiteral("catalogue.txt"));
        QFile file(catalogue);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Jazz | " + StationName + " | " + StationKey + " | 3 | 10 | 352 | 20 | 1H | \n");
        // Closing flushes the line to disk; without it the server could start on an empty
        // catalogue.
        file.close();
        server_ = std::make_unique<CompanionServer>(
            QStringList{"--listen", Site, "--udp-port", "0", "--streams", "--catalogue", catalogue,
                        "--motd-log", data_->filePath(QStringLiteral("motd.log"))});
        QVERIFY2(server_->start(), qPrintable(server_->errorString()));
        // The test data have port 8000 written into their addresses, so a stream that came up on
        // another port must stop the test here.
        QCOMPARE(server_->port(QStringLiteral("stream"), QStringLiteral("127.0.86.2")), 8000);
        // Settings are written before a test makes its Application, so they are in place when it
        // starts.
        QVERIFY(writeSettingByName("listserver1", Site.toLatin1()));
        QVERIFY(writeSettingByName("listserver2", Site.toLatin1()));
        QVERIFY(
            writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(freePort())));
    }
    // The server goes first and data_ last, because QTemporaryDir removes its folder when
    // destroyed and the server's catalogue and log lie in it.
    void cleanup() {
        server_.reset();
        seams_.reset();
        home_.reset();
        data_.reset();
    }

    void addedStationPlaysAndStays_data();
    void addedStationPlaysAndStays();
    void failuresAreSaidAndChangeNothing_data();
    void failuresAreSaidAndChangeNothing();
    void listedStationIsShownOnce();
    void exportAndImportKeepIt_data();
    void exportAndImportKeepIt();
    void untickedStationIsForgotten();

private:
    // Each call gives a new program on the same folder, which is how the tests restart it: the
    // first one is destroyed at the end of its block, then a second is made. Pass a folder to
    // start without the files in data_.
    std::unique_ptr<Application> makeApplication(const QString& folder = {}) {
        const QString at = folder.isEmpty() ? data_->path() : folder;
        return std::make_unique<Application>(
            Application::Options{at, QStringLiteral("null"), at + QStringLiteral("/logos")});
    }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<CompanionServer> server_;
};

void TestOwnStations::addedStationPlaysAndStays_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("wantName");
    QTest::addColumn<QString>("wantStream");
    // Both playlist formats lead to the station's root address, without a path or a trailing
    // slash, so its key equals StationKey.
    const QString plain = QStringLiteral("http://127.0.86.2:8000");
    // Without a name of the person's, the stream's own (icy-name) or the playlist's title.
    QTest::newRow("stream") << QStringLiteral("  http://127.0.86.2:8000/late  ") << QString()
                            << QString::fromLatin1(StationName)
                            << QStringLiteral("http://127.0.86.2:8000/late");
    // The scheme comes out in lower case, and the name loses its trailing space but keeps the two
    // spaces inside it.
    QTest::newRow("stream named") << QStringLiteral("HTTP://127.0.86.2:8000/late")
                                  << QStringLiteral("Late  Show ") << QStringLiteral("Late  Show")
                                  << QStringLiteral("http://127.0.86.2:8000/late");
    // The playlist has a title too, but the name that was typed wins.
    QTest::newRow("pls by suffix") << siteUrl("/playlists/Jazz.pls") << QStringLiteral("My Jazz")
                                   << QStringLiteral("My Jazz") << plain;
    // The path has no suffix, so only the server's answer can show that it is a playlist.
    QTest::newRow("pls by type") << siteUrl("/tunein/Jazz") << QString()
                                 << QString::fromLatin1(StationName) << plain;
    QTest::newRow("m3u by suffix") << siteUrl("/playlists/all.m3u") << QString()
                                   << QString::fromLatin1(StationName) << plain;
}

// The station plays as any other: in the built-in player, with its titles in the history and
// as a favourite the alarm offers; after a restart it is in the grid before any list is.
void TestOwnStations::addedStationPlaysAndStays() {
    QFETCH(QString, address);
    QFETCH(QString, name);
    QFETCH(QString, wantName);
    QFETCH(QString, wantStream);
    const QByteArray key = wantStream.toLatin1().sliced(7);
    {
        auto app = makeApplication();
        const Added added = addStation(*app, address, name);
        QVERIFY2(added.error.isEmpty(), qPrintable(added.error));
        StationGridModel& grid = app->stations();
        QCOMPARE(grid.cellText(added.row, ColAddress), key);
        QCOMPARE(grid.cellText(added.row, ColName), wantName.toUtf8());
        // The tick is checked in both places that hold it, the grid's row and the favourites
        // store.
        QVERIFY(grid.row(added.row).favourite);
        QVERIFY(app->favourites().contains(key));

        app->play(added.row);
        StationPlayer& player = app->player();
        // Address and name are compared without waiting, so play() has to set them before it
        // returns. Only the state and the titles arrive later, through the event loop.
        QCOMPARE(player.stationUrl(), wantStream);
        QCOMPARE(player.stationName(), wantName);
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), StationPlayer::State::Playing, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(player.history().size() > 0, 20000);
        // The history carries the name the station was added with: "Late  Show" in the second row,
        // not the name in the server's catalogue.
        QCOMPARE(player.history().entry(0).station, wantName);

        const QList<AlarmStation> wake = app->alarm().favourites();
        // The data folder started empty, so the added station is the only favourite there can be.
        QCOMPARE(wake.size(), 1);
        QCOMPARE(wake[0].name, wantName);
        QCOMPARE(wake[0].url, wantStream);
        player.stop();
    }
    // The favourites file stays one key a line, as older copies read it.
    QFile favourites(data_->filePath(QStringLiteral("favors.txt")));
    QVERIFY(favourites.open(QIODevice::ReadOnly));
    // The whole file is compared, byte for byte. It has no room for the name, so the name checked
    // after the restart must have been kept elsewhere.
    QCOMPARE(favourites.readAll(), key + "\r\n");

    auto app = makeApplication();
    // No genre is chosen and no event loop runs before this, so the row must exist once the
    // constructor returns.
    const QList<int> rows = rowsOf(*app, key);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(app->stations().cellText(rows[0], ColName), wantName.toUtf8());
    QVERIFY(app->stations().row(rows[0]).favourite);
    app->play(rows[0]);
    QCOMPARE(app->player().stationUrl(), wantStream);
    app->player().stop();
}

void TestOwnStations::failuresAreSaidAndChangeNothing_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error");
    const QString notAStream = QStringLiteral("That address is not a stream Tunemark can play.");
    const QString noStream = QStringLiteral("The playlist holds no stream address.");
    // Host and port are the working station's; the scheme alone is the reason to refuse.
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.86.2:8000/") << notAStream;
    QTest::newRow("empty pls") << siteUrl("/playlists/none.pls") << noStream;
    QTest::newRow("empty m3u") << siteUrl("/playlists/none.m3u") << noStream;
    // This page and the picture below are addresses on the site that are neither a stream nor a
    // playlist, and get the same message as a wrong scheme.
    QTest::newRow("web page") << siteUrl("/home/") << notAStream;
    QTest::newRow("picture") << siteUrl("/logos/1.png") << notAStream;
    // The catalogue has only a Jazz station, so there is no playlist for this genre.
    QTest::newRow("missing") << siteUrl("/playlists/Polka.pls")
                             << QStringLiteral("The station's server answered 404 Not Found.");
    QTest::newRow("redirect elsewhere")
        << siteUrl("/logos/elsewhere.png")
        << QStringLiteral("Tunemark could not reach that address: ");
}

void TestOwnStations::failuresAreSaidAndChangeNothing() {
    QFETCH(QString, address);
    QFETCH(QString, error);
    auto app = makeApplication();
    const int rowsBefore = app->stations().rowCount();
    const Added added = addStation(*app, address, QStringLiteral("Nothing"));
    // A timeout also leaves -1 here, so it is the next check that proves an answer came.
    QCOMPARE(added.row, -1);
    // Only the beginning is compared, because the message for an address that cannot be reached
    // goes on with a reason after the colon.
    QVERIFY2(added.error.startsWith(error), qPrintable(added.error));
    QVERIFY(!app->addingOwnStation());
    QCOMPARE(app->stations().rowCount(), rowsBefore);
    QVERIFY(app->favourites().list().isEmpty());
    // data_ is new for each row, so a file found here could only come from this failed attempt.
    QVERIFY(!QFile::exists(data_->filePath(QStringLiteral("ownstations.m3u"))));
}

// A station of one's own that a list has too is that list's row, ticked: never a second row,
// neither when it is added nor after the next pass.
void TestOwnStations::listedStationIsShownOnce() {
    auto app = makeApplication();
    QSignalSpy finished(app.get(), &Application::passFinished);
    app->selectGenre(11); // Jazz
    QVERIFY(finished.wait(30000));
    QCOMPARE(rowsOf(*app, StationKey).size(), 1);
    // Unticked before the adding, so the tick checked further down can only come from it.
    QVERIFY(!app->stations().row(rowsOf(*app, StationKey)[0]).favourite);

    const Added added = addStation(*app, siteUrl("/playlists/Jazz.pls"), QStringLiteral("Mine"));
    QVERIFY2(added.error.isEmpty(), qPrintable(added.error));
    // The answer must name the row the list already had, not a new one.
    QCOMPARE(rowsOf(*app, StationKey), QList<int>{added.row});
    QVERIFY(app->stations().row(added.row).favourite);
    // Same host and port, but the path makes it a different key that the catalogue does not have.
    // It shows that a pass keeps own stations no list names.
    const Added other =
        addStation(*app, QStringLiteral("http://127.0.86.2:8000/other"), QStringLiteral("Other"));
    QVERIFY2(other.error.isEmpty(), qPrintable(other.error));

    finished.clear();
    app->refresh();
    QVERIFY(finished.wait(30000));
    // Rows are looked up afresh, since the pass may have moved them.
    QCOMPARE(rowsOf(*app, StationKey).size(), 1);
    QVERIFY(app->stations().row(rowsOf(*app, StationKey)[0]).favourite);
    const QList<int> others = rowsOf(*app, "127.0.86.2:8000/other");
    QCOMPARE(others.size(), 1);
    QCOMPARE(app->stations().cellText(others[0], ColName), QByteArray("Other"));
    QVERIFY(app->stations().row(others[0]).favourite);
}

void TestOwnStations::exportAndImportKeepIt_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("m3u") << int(PlaylistFormat::M3u);
    QTest::newRow("pls") << int(PlaylistFormat::Pls);
}

// Out as a playlist with its name and address, and back in another data folder as an own
// station, beside a favourite a list names, which stays a plain favourite.
void TestOwnStations::exportAndImportKeepIt() {
    QFETCH(int, format);
    // The suffix names neither format, and importFrom() is given only the path, so the import has
    // to recognise the format from the content.
    const QString exported = data_->filePath(QStringLiteral("out.playlist"));
    {
        auto app = makeApplication();
        // The accented letter shows whether the name's encoding survives both formats.
        const Added added = addStation(*app, QStringLiteral("http://127.0.86.2:8000/late"),
                                       QStringLiteral("Caf\u00e9 Late"));
        QVERIFY2(added.error.isEmpty(), qPrintable(added.error));
        // Put straight into the list of keys, so it is a favourite without being an own station.
        app->favourites().list().add("127.0.86.3:8000");
        QVERIFY(!app->favouritesPorter().writePlaylist(PlaylistFormat(format), exported));
    }
    // An empty folder, so whatever the second program knows came through the playlist. It is
    // declared before app and so outlives it.
    QTemporaryDir other;
    auto app = makeApplication(other.path());
    const FavouritesPorter::ImportResult result = app->favouritesPorter().importFrom(exported);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.added, 2);
    // The import came after the program started, so the grid is told to show the own stations
    // before the row is looked for.
    app->showOwnStations();
    const QList<int> rows = rowsOf(*app, "127.0.86.2:8000/late");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(app->stations().cellText(rows[0], ColName), QStringLiteral("Caf\u00e9 Late").toUtf8());
    // Two favourites were added, but only one of them may count as an own station.
    QCOMPARE(app->favourites().ownStations().size(), std::size_t(1));
    QVERIFY(!app->favourites().ownStation("127.0.86.3:8000"));
    QVERIFY(app->favourites().contains("127.0.86.3:8000"));
    app->play(rows[0]);
    QCOMPARE(app->player().stationUrl(), QStringLiteral("http://127.0.86.2:8000/late"));
    app->player().stop();
}

// Unticked, the station is no favourite and no own station any more, also after a restart; a
// tick given back while its row still shows keeps it.
void TestOwnStations::untickedStationIsForgotten() {
    const QByteArray key = "127.0.86.2:8000/late";
    {
        auto app = makeApplication();
        QVERIFY(addStation(*app, QStringLiteral("http://127.0.86.2:8000/late"), QStringLiteral("A"))
                    .error.isEmpty());
        QVERIFY(addStation(*app, QStringLiteral("http://127.0.86.2:8000/b"), QStringLiteral("B"))
                    .error.isEmpty());
        StationGridModel& grid = app->stations();
        // Both row numbers are taken once and used for all three changes below, so unticking a
        // station must leave its row where it is.
        const int late = rowsOf(*app, key)[0];
        const int b = rowsOf(*app, "127.0.86.2:8000/b")[0];
        // Goes through the model's check state, the way a view's check box does.
        QVERIFY(grid.setData(grid.index(late, ColFavourite), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(grid.setData(grid.index(b, ColFavourite), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(grid.setData(grid.index(b, ColFavourite), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!app->favourites().contains(key));
        QVERIFY(!app->favourites().ownStation(key));
        // The tick given back must restore the station's own entry, not just its key among the
        // favourites.
        QVERIFY(app->favourites().ownStation("127.0.86.2:8000/b"));
    }
    auto app = makeApplication();
    QVERIFY(rowsOf(*app, key).isEmpty());
    QCOMPARE(rowsOf(*app, "127.0.86.2:8000/b").size(), 1);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOwnStations)
#include "tst_ownstations.moc"
