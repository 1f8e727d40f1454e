// The genre lists from today's open directories, through the whole program without its window:
// a Radio Browser server and an Icecast directory (a loopback fixture answering as they do) fill
// the grid, the stations play through mpv from the playlist written for them, the play is
// counted, and favourites and the chat take their keys with stream paths. A stream a real
// icecast2 announced to tunemark-server plays likewise from the list servers' Jazz list.
#include "app/application.h"
#include "chat/chatsession.h"
#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/settings.h"
#include "platform/namelookup.h"
#include "query/favouritesporter.h"
#include "query/listdownload.h"
#include "query/listsource.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "stationaudio.h"
#include "support/companionserver.h"
#include "support/directoryfixture.h"
#include "support/fixednames.h"
#include "support/icecastserver.h"
#include "support/recordingseams.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// tunemark-server as this test's list server, and the icecast2 that announces to it.
const QString ListServer = QStringLiteral("127.0.14.1");
const QString IcecastHost = QStringLiteral("127.0.14.2");

// Port 0 lets the system pick a free port. The probe closes when the function returns, so a later
// connection there finds no listener; if the probe cannot listen at all, the result is port 1.
quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// QSignalSpy::wait() counts only signals that arrive while it waits. The action must therefore
// start the pass and return, leaving its end to the event loop; a passFinished emitted inside
// action() would not be counted, and the wait would run out.
template <typename Action> bool waitForPass(Application& app, Action action, int ms = 30000) {
    QSignalSpy finished(&app, &Application::passFinished);
    action();
    return finished.wait(ms);
}

// Compares the whole key, path included, and gives the first match or -1. A row number holds only
// until the grid is sorted or filled again, so callers look the key up anew after a pass.
int rowOf(StationGridModel& grid, const QByteArray& key) {
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (grid.cellText(r, ColAddress) == key)
            return r;
    }
    return -1;
}

// One station object as the fixture sends it inside a JSON array. The arguments go in unescaped,
// so they must hold no quotes or backslashes. A checkOk of 0 marks a station whose last check
// failed, which the grid reports through BrokenRole.
QByteArray rbStation(const QByteArray& uuid, const QByteArray& name, const QByteArray& stream,
                     int checkOk, int votes) {
    return "{\"stationuuid\":\"" + uuid + "\",\"name\":\"" + name + "\",\"url\":\"" + stream +
           "\",\"url_resolved\":\"" + stream +
           "\",\"homepage\":\"http://example.org/\",\"tags\":\"rock\",\"country\":\"Iceland\","
           "\"codec\":\"MP3\",\"bitrate\":128,\"votes\":" +
           QByteArray::number(votes) +
           ",\"clickcount\":7,\"lastcheckok\":" + QByteArray::number(checkOk) + "}";
}

// The listen address is base and mount joined, so mount starts with a slash. Text goes in
// unescaped and must hold no markup characters. The default type, audio/mpeg, is the one the grid
// lists as MP3.
QByteArray ypEntry(const QByteArray& base, const QByteArray& name, const QByteArray& mount,
                   const QByteArray& genre, const QByteArray& song,
                   const QByteArray& type = "audio/mpeg") {
    return "<entry><server_name>" + name + "</server_name><listen_url>" + base + mount +
           "</listen_url><server_type>" + type + "</server_type><bitrate>96</bitrate><genre>" +
           genre + "</genre><current_song>" + song + "</current_song></entry>";
}

// mpv's options that write what it plays to a WAV file instead of a sound card.
QStringList decodingTo(const QString& wav) {
    // Uncompressed 16-bit samples keep the decoded sound comparable byte for byte with the loop
    // the fixture sends; a lossy codec here would break that comparison.
    return {"--o=" + wav, "--of=wav", "--oac=pcm_s16le"};
}

// The sound mpv decoded from a fixture stream is the station loop the fixture sends, from its
// start.
void decodedIsTheStationLoop(const QString& wavPath) {
    QFile wav(wavPath);
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    // In a WAV file the samples follow the chunk name "data" and a four-byte length, hence the
    // offset of 8 from the position found here.
    const qsizetype data = bytes.indexOf("data");
    QVERIFY(data > 0);
    // Playback is cut at one second, so comparing the first half second leaves a margin at the end
    // while still fixing where the sound begins.
    const int half = server::StreamBytesPerSecond / 2;
    QVERIFY(bytes.size() >= data + 8 + half);
    QVERIFY(bytes.mid(data + 8, half) == server::stationLoop().first(half));
}

} // namespace

// Each test picks its list source through the settings, drives passes with selectGenre() or
// refresh(), and judges by the grid, the requests the fixture saw and what the seams recorded. The
// members are built anew by init() and dropped by cleanup(), so no test depends on the one before
// it.
class TestDirectorySources : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void radioBrowserGenreFillsTheGrid();
    void radioBrowserStationPlaysThroughMpvAndIsCounted();
    void radioBrowserServerFromThePool_data();
    void radioBrowserServerFromThePool();
    void icecastDirectoryFetchedOnceAndFilteredByGenre();
    void icecastDirectoryStationPlaysAndTakesFavouritesAndChat();
    void announcedIcecastStreamPlaysFromItsPlaylist();
    void failedDirectoryShowsNothingOldAndSaysSoOnce();

private:
    // A message shown while the application's pass still runs is recorded as a fault.
    std::unique_ptr<Application> makeApplication() {
        auto app = std::make_unique<Application>(Application::Options{
            data_->path(), QStringLiteral("null"), data_->filePath(QStringLiteral("logos"))});
        // The callback belongs to the seams and can outlive the application, which is local to a
        // test. The QPointer turns null when the application goes, so a late message does not
        // reach a destroyed object.
        seams_->ui.onMessage = [this,
                                running = QPointer<Application>(app.get())](const ShownMessage& m) {
            if (running && running->refreshing())
                shownDuringPass_.append(m.text);
        };
        return app;
    }
    // With mpv as the outside player the person chose; the launch is recorded, not made.
    std::unique_ptr<Application> makeMpvApplication();
    void serveRadioBrowser();
    void playThroughMpv(Application& app, int row, const QByteArray& stream,
                        const QByteArray& title, const QStringList& options = {});
    void favouritesAndChatTakeTheKey(Application& app, const QByteArray& key);

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<DirectoryFixture> fixture_;
    // Filled by the message callback and checked at the end of cleanup(), which turns any entry
    // into a failure of the test that caused it.
    QStringList shownDuringPass_;
};

void TestDirectorySources::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    data_ = std::make_unique<QTemporaryDir>();
    fixture_ = std::make_unique<DirectoryFixture>();
    // The system picks the port, so tests build addresses and keys from base() instead of writing
    // them out.
    QVERIFY(fixture_->listen(QHostAddress(QStringLiteral("127.0.12.1"))));
    // The chat is pointed at a port without a listener. The tests here only read the channel it
    // would go to, which needs no connection.
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
}

void TestDirectorySources::cleanup() {
    // Done for every test, including those that installed no lookup, so the names given to one
    // test are not answered in the next.
    installNameLookup(nullptr);
    fixture_.reset();
    seams_.reset();
    home_.reset();
    data_.reset();
    // The list is emptied before the check because QVERIFY2 returns on failure; otherwise one
    // test's messages would fail the following tests too. The check stands last so that all the
    // resets above have run by then.
    const QStringList shown = std::exchange(shownDuringPass_, {});
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
}

std::unique_ptr<Application> TestDirectorySources::makeMpvApplication() {
    // QVERIFY contains a plain return and cannot be used in a function with a result. A failed
    // write gives a null pointer instead, which callers check before using the application.
    if (!writeSettingByName("handoff", "X"))
        return {};
    auto app = makeApplication();
    // Set on this application's configuration directly. The seams are not told to really start
    // programs, so play() leaves a record that playThroughMpv() then runs itself.
    app->playerConfig().playerFolder = "/usr/bin/";
    app->playerConfig().playerProgram = "mpv";
    return app;
}

// Plays the row: the playlist written for it names the stream and the station, and mpv,
// started as the launch starts it, plays that playlist for a second and ends well.
void TestDirectorySources::playThroughMpv(Application& app, int row, const QByteArray& stream,
                                          const QByteArray& title, const QStringList& options) {
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
        QFAIL("mpv is not installed (scripts/setup installs it)");
    // Launches recorded earlier are dropped, so the count of one below belongs to this play alone.
    seams_->services.started.clear();
    app.play(row);
    QCOMPARE(seams_->services.started.size(), 1);
    // The playlist path is the last argument of the launch, and it is read from there rather than
    // rebuilt, so the file checked is the one mpv will open.
    const StartedProgram launched = seams_->services.started.first();
    QFile playlist(launched.arguments.last());
    QVERIFY(playlist.open(QIODevice::ReadOnly));
    QCOMPARE(playlist.readAll(),
             "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + stream + "\r\nTitle1=" + title + "\r\n");

    QProcess mpv;
    mpv.setWorkingDirectory(launched.workingDirectory);
    // Errors and normal output share one channel, so the failure message below can quote the last
    // 2000 bytes of both.
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    // The extra options come before the launch's own arguments, which end with the playlist.
    // --no-config keeps a user's mpv settings out, the null outputs need no sound card or display,
    // and --length=1 ends a stream that might otherwise run on.
    mpv.start(launched.program, QStringList{"--no-config", "--ao=null", "--vo=null",
                                            "--force-window=no", "--length=1"} +
                                    options + launched.arguments);
    // Blocking is fine for the start alone. The end must be awaited with the event loop turning,
    // or the fixture could not send the stream and mpv would wait for it in vain.
    QVERIFY(mpv.waitForStarted(10000));
    // A fixture stream is answered from this thread's event loop while mpv reads.
    QTRY_VERIFY_WITH_TIMEOUT(mpv.state() == QProcess::NotRunning, 40000);
    QVERIFY2(mpv.exitStatus() == QProcess::NormalExit && mpv.exitCode() == 0,
             mpv.readAll().right(2000).constData());
}

// Favourites hold the key with its path and tick it in the next pass; the playlist export
// plays the stream the directory gave; the chat goes to the station's own channel.
void TestDirectorySources::favouritesAndChatTakeTheKey(Application& app, const QByteArray& key) {
    // The key must be in the grid already, and the directory must still list it, because the
    // refresh below asks for the same genre again.
    StationGridModel& grid = app.stations();
    const int row = rowOf(grid, key);
    QVERIFY2(row >= 0, key.constData());
    QVERIFY(grid.setData(grid.index(row, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(app.favourites().contains(key));
    // The pass fills the grid anew, so the tick seen afterwards comes from the stored favourites
    // and not from the cell set above. The old row number is no longer used from here on.
    QVERIFY(waitForPass(app, [&] { app.refresh(); }));
    QVERIFY(rowOf(grid, key) >= 0);
    QVERIFY(grid.row(rowOf(grid, key)).favourite);
    const QString m3u = data_->filePath(QStringLiteral("out.m3u"));
    // The result converts to false on success, hence the negation.
    QVERIFY(!app.favouritesPorter().writePlaylist(PlaylistFormat::M3u, m3u));
    QFile exported(m3u);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    // The newlines on both sides make this a match of a whole line: a longer address or a cut-off
    // path would not pass.
    QVERIFY(exported.readAll().contains("\nhttp://" + key + "\n"));

    // The channel is the key behind a hash sign with its path kept, so two mounts on one host and
    // port get different channels.
    app.joinStationChat(rowOf(grid, key));
    QCOMPARE(app.chat().targetChannel(), QString::fromLatin1("#" + key));
}

void TestDirectorySources::serveRadioBrowser() {
    const QByteArray stream = fixture_->base() + "/stream/rock.wav";
    // The same station under both tags of Rock/Alt.; another whose last check failed.
    fixture_->setStationsForTag("rock", "[" + rbStation("u-1", "Rock One", stream, 1, 12) + "]");
    // u-1 comes back for both tags with the same stream and must be merged into one row. u-2 is
    // listed here only, with a failed check.
    fixture_->setStationsForTag(
        "alternative", "[" + rbStation("u-1", "Rock One", stream, 1, 12) + "," +
                           rbStation("u-2", "Alt Two", fixture_->base() + "/stream/alt.wav", 0, 3) +
                           "]");
    QVERIFY(writeSettingByName("listsource", "radiobrowser"));
    // Naming a server here makes passes ask the fixture directly; without this setting the pool's
    // name is looked up, as radioBrowserServerFromThePool() shows.
    QVERIFY(writeSettingByName("radiobrowser", fixture_->base()));
}

void TestDirectorySources::radioBrowserGenreFillsTheGrid() {
    serveRadioBrowser();
    auto app = makeApplication();
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(7); }));
    // The expected text stops at "limit=", so this check does not depend on the number asked for;
    // the pool test compares the full address with it.
    QCOMPARE(fixture_->count("/json/stations/search?tag=rock&hidebroken=true&order=clickcount&"
                             "reverse=true&limit="),
             1);
    QCOMPARE(fixture_->count("/json/stations/search?tag=alternative&"), 1);
    for (const DirectoryFixture::Request& r : fixture_->requests())
        QVERIFY2(r.userAgent.startsWith("Tunemark/"), r.userAgent.constData());

    StationGridModel& grid = app->stations();
    QCOMPARE(grid.rowCount(), 2); // the station of both tags once
    const QByteArray key = fixture_->base().mid(7) + "/stream/rock.wav";
    const int rock = rowOf(grid, key);
    QVERIFY2(rock >= 0, key.constData());
    QCOMPARE(grid.cellText(rock, ColName), QByteArray("Rock One"));
    // The reply holds no listener count and no uptime. Its click count of 7 is a different figure
    // and must not appear as listeners.
    QCOMPARE(grid.cellText(rock, ColListeners), QByteArray(UnknownText));
    QCOMPARE(grid.cellText(rock, ColUptime), QByteArray(UnknownText));
    QCOMPARE(grid.cellText(rock, ColCodec), QByteArray("MP3"));
    QCOMPARE(grid.cellText(rock, ColCountry), QByteArray("Iceland"));
    QCOMPARE(grid.cellText(rock, ColVotes), QByteArray("12"));
    QCOMPARE(grid.cellText(rock, ColBitrate), QByteArray("128"));
    // Pinged at the port of the key, not at a port cut from its path.
    QVERIFY(intOr(grid.cellText(rock, ColPing), 9999) < 9999);
    QCOMPARE(grid.index(rock, ColName).data(StationGridModel::BrokenRole).toBool(), false);
    // The fixture returns u-2 although the request asks to hide broken stations. The row is kept
    // and marked, not dropped.
    const int alt = rowOf(grid, fixture_->base().mid(7) + "/stream/alt.wav");
    QCOMPARE(grid.index(alt, ColName).data(StationGridModel::BrokenRole).toBool(), true);
    QVERIFY(directoryUserAgent() == fixture_->requests().first().userAgent);
    QVERIFY(seams_->ui.messages.isEmpty());
    // Comes last because it runs another pass, which repeats the requests counted above.
    favouritesAndChatTakeTheKey(*app, key);
}

void TestDirectorySources::radioBrowserStationPlaysThroughMpvAndIsCounted() {
    serveRadioBrowser();
    auto app = makeMpvApplication();
    QVERIFY(app);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(7); }));
    const QByteArray stream = fixture_->base() + "/stream/rock.wav";
    const int rock = rowOf(app->stations(), stream.mid(7));
    QVERIFY(rock >= 0);
    QTemporaryDir out;
    const QString decoded = out.filePath(QStringLiteral("decoded.wav"));
    playThroughMpv(*app, rock, stream, "Rock One", decodingTo(decoded));
    // A failed check inside a helper only leaves the helper. Without this return the test would go
    // on to examine a recording that may not exist.
    if (QTest::currentTestFailed())
        return;
    // The play is counted with the directory, by the station's own name there.
    QTRY_COMPARE_WITH_TIMEOUT(fixture_->count("/json/url/u-1"), 1, 5000);
    // One request in all: mpv's own. Listing, pinging and counting the station do not open its
    // stream.
    QCOMPARE(fixture_->count("/stream/rock.wav"), 1);
    decodedIsTheStationLoop(decoded);
}

void TestDirectorySources::radioBrowserServerFromThePool_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two servers") << QStringList{QStringLiteral("a.example"),
                                                QStringLiteral("b.example")};
    // An empty answer is the case where the pool has no server to offer.
    QTest::newRow("none") << QStringList{};
}

void TestDirectorySources::radioBrowserServerFromThePool() {
    QFETCH(QStringList, names);
    FixedNames lookup(names);
    QVERIFY(writeSettingByName("listsource", "radiobrowser"));
    auto app = makeApplication();
    QSignalSpy started(app.get(), &Application::passStarted);
    QSignalSpy finished(app.get(), &Application::passFinished);
    // Called without waitForPass() because the next line checks the lookup before the event loop
    // turns: the pool's name must have been asked for by the time selectGenre() returns.
    app->selectGenre(13);
    QCOMPARE(lookup.asked, QStringList{QString::fromLatin1(RadioBrowserPool)});
    // With no server to ask, the pass still has to end by itself, with a single message that names
    // the directory.
    if (names.isEmpty()) {
        QVERIFY(finished.wait(5000));
        QCOMPARE(seams_->ui.messages.size(), 1);
        QVERIFY(seams_->ui.messages.first().text.contains(QLatin1String("Radio Browser")));
        return;
    }
    // One of the pool's servers is asked over https, for the genre's tag.
    QTRY_VERIFY(app->directory().listDownload().running());
    // Either server may be chosen, so both addresses are accepted. The names are only examples and
    // no answer is expected, so the test looks at the address of the running download and then
    // stops it.
    const QString address = app->directory().listDownload().address();
    QVERIFY2(
        address == QLatin1String("https://a.example/json/stations/search?tag=80s&"
                                 "hidebroken=true&order=clickcount&reverse=true&limit=1000") ||
            address.startsWith(QLatin1String("https://b.example/json/stations/search?tag=80s")),
        qPrintable(address));
    app->refresh(); // stops the pass
    QVERIFY(finished.wait(5000));
}

void TestDirectorySources::icecastDirectoryFetchedOnceAndFilteredByGenre() {
    const QByteArray b = fixture_->base();
    // Three different streams, the first listed twice. Genre 11 matches "Jazz Lounge", genre 7
    // matches "Alternative", and "Various" matches neither, so Mixed shows only under genre 1.
    fixture_->setYp("<?xml version=\"1.0\"?><directory>" +
                    ypEntry(b, "Late Jazz", "/stream/jazz", "Jazz Lounge", "Take Five") +
                    ypEntry(b, "Late Jazz", "/stream/jazz", "Jazz Lounge", "Take Five") +
                    ypEntry(b, "Indie Hour", "/stream/indie", "Alternative", "") +
                    ypEntry(b, "Mixed", "/stream/mixed", "Various", "") + "</directory>");
    QVERIFY(writeSettingByName("listsource", "icecast"));
    QVERIFY(writeSettingByName("icecastdirectory", b + "/yp.xml"));
    auto app = makeApplication();
    StationGridModel& grid = app->stations();

    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    QCOMPARE(grid.rowCount(), 1);
    const QByteArray jazz = b.mid(7) + "/stream/jazz";
    QCOMPARE(grid.cellText(0, ColAddress), jazz);
    QCOMPARE(grid.cellText(0, ColName), QByteArray("Late Jazz"));
    QCOMPARE(grid.cellText(0, ColCodec), QByteArray("MP3"));
    QCOMPARE(grid.cellText(0, ColListeners), QByteArray(UnknownText));
    // The current song has no column checked here; it reaches the person through the tooltip of
    // the name.
    QVERIFY(grid.index(0, ColName)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QLatin1String("Take Five")));
    QCOMPARE(grid.index(0, ColName).data(StationGridModel::StreamRole).toString(),
             QString::fromLatin1("http://" + jazz));

    QVERIFY(waitForPass(*app, [&] { app->selectGenre(7); }));
    QCOMPARE(grid.rowCount(), 1);
    QCOMPARE(grid.cellText(0, ColName), QByteArray("Indie Hour"));
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(1); }));
    QCOMPARE(grid.rowCount(), 3); // the stream listed twice shows once
    // Three passes, one download: changing the genre filters the list already fetched instead of
    // loading the whole directory again.
    QCOMPARE(fixture_->count("/yp.xml"), 1);
    QCOMPARE(app->directory().passSource(), ListSource::IcecastDirectory);
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestDirectorySources::icecastDirectoryStationPlaysAndTakesFavouritesAndChat() {
    const QByteArray b = fixture_->base();
    // The type is WAV here because the fixture's station loop is sent as such and the decoded
    // sound is compared with it.
    fixture_->setYp("<directory>" +
                    ypEntry(b, "Late Jazz", "/stream/jazz.wav", "Jazz", "", "audio/x-wav") +
                    ypEntry(b, "Indie Hour", "/stream/indie", "Alternative", "") + "</directory>");
    QVERIFY(writeSettingByName("listsource", "icecast"));
    QVERIFY(writeSettingByName("icecastdirectory", b + "/yp.xml"));
    auto app = makeMpvApplication();
    QVERIFY(app);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    const QByteArray stream = b + "/stream/jazz.wav";
    const int jazz = rowOf(app->stations(), stream.mid(7));
    QVERIFY2(jazz >= 0, stream.constData());

    QTemporaryDir out;
    const QString decoded = out.filePath(QStringLiteral("decoded.wav"));
    playThroughMpv(*app, jazz, stream, "Late Jazz", decodingTo(decoded));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fixture_->count("/stream/jazz.wav"), 1);
    decodedIsTheStationLoop(decoded);
    if (QTest::currentTestFailed())
        return;

    // Runs after the stream count was checked, and with Jazz still chosen, so the refresh inside
    // finds the station again.
    favouritesAndChatTakeTheKey(*app, stream.mid(7));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(seams_->ui.messages.isEmpty());
}

// A broadcaster's icecast2 announces its stream to tunemark-server; the list servers' Jazz list
// gives it under its key with the mount path, and mpv plays the playlist written for it.
void TestDirectorySources::announcedIcecastStreamPlaysFromItsPlaylist() {
    CompanionServer server({"--listen", ListServer, "--udp-port", "0", "--motd-log",
                            data_->filePath(QStringLiteral("motd.log"))});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The announcement address points at the list server's own host. The port is fixed at 8000
    // because the key compared below contains it.
    IcecastServer icecast(IcecastHost, 8000,
                          QStringLiteral("http://%1:8000/cgi-bin/yp-cgi").arg(ListServer));
    QVERIFY2(icecast.startAnnounced(QStringLiteral("/jazz.mp3"), 96, QStringLiteral("Tone Jazz"),
                                    QStringLiteral("Cool Jazz")),
             qPrintable(icecast.errorString()));
    const QByteArray listenUrl = icecast.listenUrl(QStringLiteral("/jazz.mp3")).toLatin1();
    // The application must not fetch the list before the server has accepted the stream, or the
    // Jazz list would lack it.
    QVERIFY2(server.waitForOutput(": ok " + listenUrl, 15000), qPrintable(icecast.diagnostics()));

    // Both entries name the same server, so the list comes from it whichever entry a pass uses.
    QVERIFY(writeSettingByName("listserver1", ListServer.toLatin1()));
    QVERIFY(writeSettingByName("listserver2", ListServer.toLatin1()));
    auto app = makeMpvApplication();
    QVERIFY(app);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    StationGridModel& grid = app->stations();
    const QByteArray key = listenUrl.mid(7);
    QCOMPARE(key, IcecastHost.toLatin1() + ":8000/jazz.mp3");
    const int row = rowOf(grid, key);
    QVERIFY2(row >= 0, key.constData());
    QCOMPARE(grid.cellText(row, ColName), QByteArray("Tone Jazz"));
    QCOMPARE(grid.cellText(row, ColBitrate), QByteArray("96"));
    // This stream is not the fixture's loop, so the sound is not compared: the playlist's text and
    // a clean end of mpv are what count.
    playThroughMpv(*app, row, listenUrl, "Tone Jazz");
}

void TestDirectorySources::failedDirectoryShowsNothingOldAndSaysSoOnce() {
    // An entry with only an address and a genre; name, type, bitrate and song are left out, and it
    // still makes a row.
    fixture_->setYp("<directory><entry><listen_url>" + fixture_->base() +
                    "/stream/a</listen_url><genre>Jazz</genre></entry></directory>");
    QVERIFY(writeSettingByName("listsource", "icecast"));
    QVERIFY(writeSettingByName("icecastdirectory", fixture_->base() + "/yp.xml"));
    auto app = makeApplication();
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    QCOMPARE(app->stations().rowCount(), 1);
    // A row alone proves little, since the grid can also hold a line of text such as the hint at
    // start. A station is told from it by its address.
    QVERIFY(!app->stations().cellText(0, ColAddress).isEmpty());

    // Another directory that does not answer: its failure, and none of the first one's stations.
    const QByteArray nowhere = "http://127.0.0.1:" + QByteArray::number(refusingPort());
    // Changed while the application runs: the next pass has to read the setting again and must not
    // fall back on the list it kept from the first directory.
    QVERIFY(writeSettingByName("icecastdirectory", nowhere + "/yp.xml"));
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    QVERIFY(app->stations().cellText(0, ColAddress).isEmpty());
    QCOMPARE(seams_->ui.messages.size(), 1);
    QVERIFY(seams_->ui.messages.first().text.startsWith(QLatin1String("GET Failed !")));

    // A Radio Browser server that does not answer: Rock/Alt. has two tags, and one message.
    seams_->ui.messages.clear();
    // The source itself changes between passes here, again without a new application. Both tag
    // requests fail, yet the count below allows one message for the pass.
    QVERIFY(writeSettingByName("listsource", "radiobrowser"));
    QVERIFY(writeSettingByName("radiobrowser", nowhere));
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(7); }));
    QCOMPARE(seams_->ui.messages.size(), 1);
    QVERIFY(app->stations().cellText(0, ColAddress).isEmpty());
}

// Runs on QCoreApplication, so no display is needed. The class with Q_OBJECT is defined in this
// source file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestDirectorySources)
#include "tst_directorysources.moc"
