// The program without its window, against tunemark-server and ngircd on loopback: the refresh
// passes a genre starts, restarts and stops, what it plays, what it keeps, and the chat, the
// message of the day and the usage report it drives.
#include "app/application.h"
#include "chat/channelname.h"
#include "chat/chatchannel.h"
#include "chat/chatsession.h"
#include "model/config.h"
#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/settings.h"
#include "motd/usagereport.h"
#include "news/bannerrotation.h"
#include "news/newsticker.h"
#include "playback/alarm.h"
#include "playback/mprisservice.h"
#include "playback/stationplayer.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "support/companionserver.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "transfer/transfer.h"
#include "transfer/transferlist.h"
#include "transfer/transferoffer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test binary; other tests use other loopback addresses.
const QString ListServer1 = QStringLiteral("127.0.11.1");
// The companion server listens on both addresses, and init() writes both into the settings, so an
// application under test finds its list servers on loopback.
const QString ListServer2 = QStringLiteral("127.0.11.2");

// Reads the ping column from top to bottom. A cell that holds no number counts as -1, so it stays
// visible in comparisons instead of being dropped.
QList<int> pingsOf(StationGridModel& grid) {
    QList<int> pings;
    for (int r = 0; r < grid.rowCount(); ++r)
        pings.append(intOr(grid.cellText(r, ColPing), -1));
    return pings;
}

// A loopback port nobody listens on, so tests that do not chat dial nothing real.
quint16 refusingPort() {
    // The system picks a free port, and the probe gives it up again when it goes out of scope on
    // return. If listening fails, port 1 is used.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// Runs the action and waits until the pass it starts (and any pass that follows it at once)
// is over.
template <typename Action> bool waitForPass(Application& app, Action action, int ms = 30000) {
    // The spy is attached before the action runs. wait() then turns the event loop until
    // passFinished arrives and returns false if that takes longer than ms.
    QSignalSpy finished(&app, &Application::passFinished);
    action();
    return finished.wait(ms);
}

// The transcript lines of the chat, as the session hands them out.
struct Transcript {
    // Collects lines from this moment on, so it has to be created before the connection is opened
    // if a test wants the first join line.
    explicit Transcript(ChatSession& chat) {
        QObject::connect(
            &chat, &ChatSession::lineAdded, &chat,
            [this](ChatSession::LineKind, const QString& text) { lines.append(text); });
    }
    QStringList lines;
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void genreFillsAndSortsTheGrid();
    void refreshDuringPassOnlyStopsIt();
    void failedPassIsToldOnceItIsOver();
    void genreDuringPassRunsExactlyOneMorePass();
    void genreRestoredAtStart_data();
    void genreRestoredAtStart();
    void quitDuringPassLosesNothing();
    void playWritesPlaylistAndStartsPlayer();
    void playInTunemarkByDefault();
    void alarmWakesToTheFavourites();
    void handingOffStopsTheBuiltInPlayer_data();
    void handingOffStopsTheBuiltInPlayer();
    void desktopPlayPlaysTheSelectedStation();
    void messageOfTheDaySteersSettingsAndUsageIsReported();

    void chatFollowsGenresAndStations();
    void transfersGoThroughTheApplicationsChat();
    void settingsReachEveryPart();

private:
    bool startServer(const QStringList& extra = {});
    bool startChatServer();
    // An outside player in the folder that writes its argument and working folder, one a line,
    // to the record file once it has run.
    static bool writeStandInPlayer(const QString& playerDir, const QString& record) {
        QFile script(playerDir + QStringLiteral("/stand-in"));
        if (!QDir().mkpath(playerDir) || !script.open(QIODevice::WriteOnly))
            return false;
        script.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > \"" +
                     record.toLocal8Bit() + ".$$\" && mv \"" + record.toLocal8Bit() + ".$$\" \"" +
                     record.toLocal8Bit() + "\"\n");
        return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner);
    }
    void useStandInPlayer(Application& app, const QString& playerDir) {
        app.playerConfig().playerFolder = playerDir.toLocal8Bit();
        app.playerConfig().playerProgram = "stand-in";
        seams_->services.reallyStart = true;
    }
    std::unique_ptr<Application> makeApplication() {
        return std::make_unique<Application>(Application::Options{
            data_->path(), QStringLiteral("null"), data_->filePath(QStringLiteral("logos"))});
    }

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<IrcServerFixture> irc_;
    std::unique_ptr<QTemporaryDir> data_;
};

void TestApplication::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(writeSettingByName("listserver1", ListServer1.toLatin1()));
    QVERIFY(writeSettingByName("listserver2", ListServer2.toLatin1()));
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
}

// The servers go before the directories, because the companion server keeps its message log in
// data_. Resetting a pointer that a test never filled does nothing.
void TestApplication::cleanup() {
    server_.reset();
    irc_.reset();
    seams_.reset();
    home_.reset();
    data_.reset();
}

// By default the UDP port is 0. The extra arguments are appended after the defaults, which lets a
// test name --udp-port a second time with a port of its own.
bool TestApplication::startServer(const QStringList& extra) {
    QStringList args{QStringLiteral("--listen"),   ListServer1,
                     QStringLiteral("--listen"),   ListServer2,
                     QStringLiteral("--udp-port"), QStringLiteral("0"),
                     QStringLiteral("--motd-log"), data_->filePath(QStringLiteral("motd.log"))};
    server_ = std::make_unique<CompanionServer>(args + extra);
    const bool ok = server_->start();
    // The failing QVERIFY in the caller would show only a false value, so the reason is printed
    // here.
    if (!ok)
        qWarning() << server_->errorString();
    return ok;
}

bool TestApplication::startChatServer() {
    irc_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    if (!irc_->start()) {
        qWarning() << irc_->errorString();
        return false;
    }
    return writeSettingByName("chatserver", irc_->address().toUtf8());
}

void TestApplication::genreFillsAndSortsTheGrid() {
    QVERIFY(startServer());
    auto app = makeApplication();
    QCOMPARE(app->stations().cellText(0, ColName),
             QByteArray("Click a genre button on the left to see servers and start the music"));
    QSignalSpy started(app.get(), &Application::passStarted);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));

    StationGridModel& grid = app->stations();
    const int stations = grid.rowCount();
    QVERIFY2(stations > 3, "the sample catalogue lists several Jazz stations");
    QCOMPARE(started.size(), 1);
    QCOMPARE(app->genre(), 11);
    QCOMPARE(readSettingByName("genre"), QByteArray("11"));
    QVERIFY(server_->waitForOutput("GET /info-Jazz", 5000));
    for (int r = 0; r < stations; ++r) {
        QVERIFY(isAddressText(grid.cellText(r, ColAddress)));
        QVERIFY(grid.row(r).hasCheckBox);
        QVERIFY(grid.row(r).namePicture >= PicPingGood && grid.row(r).namePicture <= PicPingPoor);
    }
    QList<int> pings = pingsOf(grid);
    QList<int> sorted = pings;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(pings, sorted);
    QCOMPARE(grid.sortColumn(), int(ColPing));
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestApplication::refreshDuringPassOnlyStopsIt() {
    // The delay keeps the pass running long enough for the timer below to fire in the middle of
    // it.
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("1500")}));
    auto app = makeApplication();
    QSignalSpy started(app.get(), &Application::passStarted);
    QSignalSpy finished(app.get(), &Application::passFinished);
    bool sawBusy = false;
    // Scheduled before the pass starts, because waitForPass() does not return until the pass is
    // over. The lambda runs inside its event loop.
    QTimer::singleShot(300, app.get(), [&] {
        sawBusy = app->refreshing();
        app->refresh();
    });
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    // Without this check the test could pass even if the timer had fired too late, when refresh()
    // would have met no running pass.
    QVERIFY(sawBusy);
    // Still one: the second press stopped the running pass and did not queue another.
    QCOMPARE(started.size(), 1);
    // The signal's first argument tells whether the pass was stopped early. takeFirst() also
    // removes the entry from the spy.
    QCOMPARE(finished.takeFirst().at(0).toBool(), true); // aborted
    QVERIFY(!app->refreshing());
    // The stopped pass left no station behind in the first row.
    QVERIFY(app->stations().cellText(0, ColAddress).isEmpty());
    // The next press starts a new pass.
    QVERIFY(waitForPass(*app, [&] { app->refresh(); }));
    QCOMPARE(started.size(), 2);
    QVERIFY(app->stations().rowCount() > 2);
}

// No list server answers: the person is told once, with the download's words, after the pass
// has ended and before the window hears that it did, so no message box opens inside a pass.
void TestApplication::failedPassIsToldOnceItIsOver() {
    auto app = makeApplication();
    QStringList events;
    seams_->ui.onMessage = [&](const ShownMessage& m) {
        events << QStringLiteral("%1 %2: %3")
                      .arg(app->refreshing() ? "during" : "after", m.caption,
                           m.text.section(QStringLiteral("\r\n"), 0, 0));
    };
    connect(app.get(), &Application::passFinished, this,
            [&](bool aborted) { events << QStringLiteral("passFinished %1").arg(aborted); });
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    QCOMPARE(events, (QStringList{"after Error: GET Failed !", "passFinished 0"}));
    QVERIFY(seams_->ui.messages.first().text.contains(ListServer1));
}

void TestApplication::genreDuringPassRunsExactlyOneMorePass() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("800")}));
    auto app = makeApplication();
    QSignalSpy started(app.get(), &Application::passStarted);
    QSignalSpy finished(app.get(), &Application::passFinished);
    QTimer::singleShot(300, app.get(), [&] { app->selectGenre(7); });
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    // The person sees one pass end: the one of the genre chosen last.
    QCOMPARE(started.size(), 2);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(app->genre(), 7);
    QCOMPARE(readSettingByName("genre"), QByteArray("7"));
    const QByteArray log = server_->output();
    QCOMPARE(log.count("GET /info-Rock"), 1);
    QVERIFY(log.lastIndexOf("GET /info-Rock") > log.lastIndexOf("GET /info-Jazz"));
    QVERIFY(app->stations().rowCount() > 1);
    QVERIFY(!app->refreshing());
}

// Each row gives a stored value, the genre expected from it and the chat channel that belongs to
// that genre. Text that is not a number and a number that names no genre both fall back to genre
// 1, just like a missing setting.
void TestApplication::genreRestoredAtStart_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("channel");
    QTest::newRow("missing") << QByteArray() << 1 << "#tunemark";
    QTest::newRow("rock") << QByteArray("7") << 7 << "#Rock/Alt.";
    QTest::newRow("not a number") << QByteArray("x") << 1 << "#tunemark";
    QTest::newRow("unknown tag") << QByteArray("99") << 1 << "#tunemark";
}

void TestApplication::genreRestoredAtStart() {
    QFETCH(QByteArray, stored);
    QFETCH(int, tag);
    QFETCH(QString, channel);
    if (!stored.isEmpty())
        QVERIFY(writeSettingByName("genre", stored));
    auto app = makeApplication();
    QSignalSpy started(app.get(), &Application::passStarted);
    QCOMPARE(app->genre(), tag);
    QCOMPARE(app->chat().targetChannel(), channel);
    QTest::qWait(100);
    QCOMPARE(started.size(), 0); // restoring starts no refresh
}

void TestApplication::quitDuringPassLosesNothing() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("600")}));
    auto app = makeApplication();
    // A complete first pass is needed to have a station that can be ticked.
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    StationGridModel& grid = app->stations();
    // Ticks the box through the model's check-state role, the way a view does it for a click.
    QVERIFY(grid.setData(grid.index(0, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    // The address is copied before the next pass starts, since that pass may refill the grid.
    const QByteArray ticked = grid.cellText(0, ColAddress);
    QVERIFY(app->favourites().contains(ticked));
    // A ticked favourite has a single blank as its cell text, not an empty one.
    QCOMPARE(grid.cellText(0, ColFavourite), QByteArray(" "));

    QSignalSpy started(app.get(), &Application::passStarted);
    app->selectGenre(11);
    // The pass may begin only from the event loop, so the test waits for its start and then a
    // little longer, to quit well inside it.
    QTRY_VERIFY(!started.isEmpty());
    QTest::qWait(100);
    // Confirms that the pass is still running; otherwise the test would only cover an ordinary
    // quit.
    QVERIFY(app->refreshing());
    app->prepareToQuit();
    app.reset(); // the directory stops and writes the favourites
    // Opened only after the application is gone, because the favourites are written while it is
    // being destroyed.
    QFile favourites(QDir(data_->path()).filePath(QStringLiteral("favors.txt")));
    QVERIFY(favourites.open(QIODevice::ReadOnly));
    QVERIFY(favourites.readAll().contains(ticked));
}

void TestApplication::playWritesPlaylistAndStartsPlayer() {
    QVERIFY(startServer());
    const QString playerDir = data_->filePath(QStringLiteral("My Player"));
    const QString record = data_->filePath(QStringLiteral("played.txt"));
    QVERIFY(writeStandInPlayer(playerDir, record));
    QVERIFY(writePlayPath(PlayPath::HandOff));
    auto app = makeApplication();
    useStandInPlayer(*app, playerDir);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));

    StationGridModel& grid = app->stations();
    const QByteArray key = grid.cellText(0, ColAddress);
    app->play(0);
    const QString playlist = app->launcher().playlistPath(app->playerConfig());
    QFile file(playlist);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Titled with the station's name as the grid lists it.
    QCOMPARE(file.readAll(), "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://" + key +
                                 "\r\nTitle1=" + grid.cellText(0, ColName) + "\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile played(record);
    QVERIFY(played.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(played.readAll()).split('\n');
    QCOMPARE(lines.value(0), playlist);
    QCOMPARE(QDir(lines.value(1)).canonicalPath(), QDir(playerDir).canonicalPath());
    QCOMPARE(grid.row(0).plays, 1);
    app->play(0);
    app->play(0);
    QCOMPARE(grid.row(0).plays, 3);
    QVERIFY(seams_->ui.messages.isEmpty());
    // The outside player takes the person's attention: the banners wait.
    QVERIFY(app->banners().isPaused());
    QVERIFY(!app->player().isActive());
}

// Unless the person chose the outside player, a station plays in Tunemark: no playlist, no
// program started, and the banners keep turning since Tunemark stays in front.
void TestApplication::playInTunemarkByDefault() {
    QVERIFY(startServer());
    auto app = makeApplication();
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    StationGridModel& grid = app->stations();
    app->play(0);
    StationPlayer& player = app->player();
    // The grid holds bytes and the player shows text, so the name is converted with displayText()
    // before the comparison.
    QCOMPARE(player.stationName(), displayText(grid.cellText(0, ColName)));
    QCOMPARE(player.stationUrl(), "http://" + QString::fromLatin1(grid.cellText(0, ColAddress)));
    // Checks only that the player has taken up the station; no sound has to arrive for that.
    QVERIFY(player.isActive());
    // The seam has seen no program start, and the empty launch argument below shows that the
    // launcher was not asked to prepare anything either.
    QVERIFY(seams_->services.started.isEmpty());
    QVERIFY(app->launcher().launchArgument().isEmpty());
    // Plays are counted the same way on both paths.
    QCOMPARE(grid.row(0).plays, 1);
    QVERIFY(!app->banners().isPaused());
}

// The alarm's stations are the favourites in their order, named as the grid names them, and
// the chosen one goes first.
void TestApplication::alarmWakesToTheFavourites() {
    QVERIFY(startServer());
    auto app = makeApplication();
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    StationGridModel& grid = app->stations();
    QVERIFY(grid.rowCount() >= 2);
    for (int row : {0, 1})
        QVERIFY(grid.setData(grid.index(row, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    app->favourites().list().add("elsewhere.example:8000");
    const QList<AlarmStation> favourites = app->alarm().favourites();
    QCOMPARE(favourites.size(), 3);
    for (const AlarmStation& station : favourites) {
        QCOMPARE(station.url, "http://" + QString::fromLatin1(station.key));
        if (station.key == "elsewhere.example:8000")
            QCOMPARE(station.name, QStringLiteral("elsewhere.example:8000"));
        else
            QCOMPARE(station.name,
                     displayText(grid.cellText(station.key == grid.cellText(0, ColAddress) ? 0 : 1,
                                               ColName)));
    }
    AlarmPlan plan{true, QTime(7, 0), 0, favourites.last().key};
    app->alarm().setPlan(plan);
    const QList<AlarmStation> order = app->alarm().candidates();
    QCOMPARE(order.size(), 3);
    QCOMPARE(order.first().key, favourites.last().key);
    QCOMPARE(order.at(1).key, favourites.first().key);
}

void TestApplication::handingOffStopsTheBuiltInPlayer_data() {
    QTest::addColumn<bool>("switchSetting");
    QTest::newRow("next station handed off") << false;
    QTest::newRow("setting switched") << true;
}

// Stations go to the outside player from now on: the one the built-in player plays stops, so
// the two are never heard together.
void TestApplication::handingOffStopsTheBuiltInPlayer() {
    QFETCH(bool, switchSetting);
    QVERIFY(startServer());
    const QString playerDir = data_->filePath(QStringLiteral("Player"));
    const QString record = data_->filePath(QStringLiteral("played.txt"));
    QVERIFY(writeStandInPlayer(playerDir, record));
    auto app = makeApplication();
    useStandInPlayer(*app, playerDir);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    StationPlayer& player = app->player();
    app->play(0);
    QVERIFY(player.isActive());

    if (switchSetting) {
        // Confirming the dialog with nothing changed leaves the station playing.
        app->applySettings(app->settings());
        QVERIFY(player.isActive());
        QVERIFY(writePlayPath(PlayPath::HandOff));
        app->applySettings(app->settings());
        QCOMPARE(player.state(), StationPlayer::State::Stopped);
    }
    QVERIFY(writePlayPath(PlayPath::HandOff));
    app->play(1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile played(record);
    QVERIFY(played.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(played.readLine()).trimmed(),
             app->launcher().playlistPath(app->playerConfig()));
    QCOMPARE(player.state(), StationPlayer::State::Stopped);
}

// The desktop's Play (MPRIS) before anything played: the station the person selected, followed
// through a sort, and afterwards the last station played.
void TestApplication::desktopPlayPlaysTheSelectedStation() {
    QVERIFY(startServer());
    auto app = makeApplication();
    MprisService& mpris = app->mpris();
    StationPlayer& player = app->player();
    // At start the grid holds the hint to choose a genre: nothing to play.
    QVERIFY(!mpris.canPlay());
    mpris.play();
    QVERIFY(!player.hasStation());

    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    StationGridModel& grid = app->stations();
    QVERIFY(grid.rowCount() > 6);
    QVERIFY(mpris.canPlay());
    grid.sort(ColName, Qt::AscendingOrder);
    app->selectStation(2);
    const QByteArray chosen = grid.cellText(2, ColAddress);
    grid.sort(ColName, Qt::DescendingOrder);
    QVERIFY(grid.cellText(2, ColAddress) != chosen);
    mpris.playPause();
    QCOMPARE(player.stationUrl(), "http://" + QString::fromLatin1(chosen));
    QVERIFY(player.isActive());
    QCOMPARE(grid.row(app->chosenStation()).plays, 1);
    QCOMPARE(grid.cellText(app->chosenStation(), ColAddress), chosen);

    // Stopped, with another row selected: Play starts the station that played, as the strip's
    // button does.
    player.stop();
    app->selectStation(4);
    mpris.play();
    QCOMPARE(player.stationUrl(), "http://" + QString::fromLatin1(chosen));
    QVERIFY(player.isActive());
}

void TestApplication::messageOfTheDaySteersSettingsAndUsageIsReported() {
    // The sample reply steers link button 1 and carries a welcome text.
    QVERIFY(startServer({QStringLiteral("--udp-port"), QStringLiteral("25636")}));
    QVERIFY(writeSettingByName("motdserver", ListServer1.toLatin1()));
    {
        auto app = makeApplication();
        QSignalSpy steered(app.get(), &Application::displaySettingsSteered);
        QSignalSpy message(&app->messageOfTheDay(), &MotdExchange::messageArrived);
        app->messageOfTheDay().start(app->messageRequest());
        QVERIFY(steered.wait(10000));
        QCOMPARE(readSettingByName("lb1text"), QByteArray("Tunemark Help"));
        QTRY_VERIFY(!message.isEmpty());
        QVERIFY(message.first().at(0).toString().contains(QStringLiteral("Welcome to Tunemark!")));
        app->prepareToQuit();
        QVERIFY(app->usageReport().isSent());
    }
    // The usage report of the run reaches the server.
    const auto logged = [this] {
        QFile log(data_->filePath(QStringLiteral("motd.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("TIME|"), 5000);
}

void TestApplication::chatFollowsGenresAndStations() {
    QVERIFY(startServer());
    QVERIFY(startChatServer());
    RawClient bob("bob");
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(channelWireName("#tunemark")));

    auto app = makeApplication();
    ChatSession& chat = app->chat();
    Transcript transcript(chat);
    chat.toggleConnection();
    QTRY_VERIFY(transcript.lines.contains(QStringLiteral("You joined #tunemark")));
    // No player name configured: a guest name.
    QVERIFY(chat.connection().nickname().startsWith(QStringLiteral("Anon")));
    QVERIFY(bob.waitFor(
        [](const IrcMessage& m) { return m.command == "JOIN" && m.nick.startsWith("Anon"); }));

    // A genre announces the move in the channel being left, then goes.
    qsizetype from = bob.messages.size();
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(11); }));
    QVERIFY(bob.waitFor(
        [](const IrcMessage& m) { return m.command == "NOTICE" && m.param(1) == "Going to: Jazz"; },
        from));
    QTRY_VERIFY(transcript.lines.contains(QStringLiteral("You joined #Jazz")));
    QCOMPARE(chat.targetChannel(), QStringLiteral("#Jazz"));
    QVERIFY(bob.waitFor(
        [&](const IrcMessage& m) { return m.command == "PART" && m.nick.startsWith("Anon"); },
        from));

    // A station's channel, announced with the genre and the station's name.
    StationGridModel& grid = app->stations();
    const QString address = QString::fromLatin1(grid.cellText(1, ColAddress));
    QVERIFY(!address.isEmpty());
    app->joinStationChat(1);
    // Shown as people of other IRC programs type it.
    const QString shownAddress = QString(address).replace(QLatin1Char(':'), QLatin1Char('|'));
    QTRY_VERIFY(transcript.lines.contains(QStringLiteral("You joined #") + shownAddress));
    QVERIFY(transcript.lines.contains(QLatin1Char('<') + chat.connection().nickname() +
                                      QStringLiteral("> Going to: (Jazz) ") +
                                      QString::fromLatin1(grid.cellText(1, ColName))));

    // Locked: the next genre leaves the channel alone.
    chat.setLocked(true);
    QVERIFY(waitForPass(*app, [&] { app->selectGenre(7); }));
    QCOMPARE(chat.targetChannel(), QLatin1Char('#') + address);
    QCOMPARE(chat.channel().name(), QLatin1Char('#') + address);
}

// The application's transfers ride on its chat: offers from members wait in its list without a
// question, and files it offers go out from the chat connection's address.
void TestApplication::transfersGoThroughTheApplicationsChat() {
    QVERIFY(startChatServer());
    QVERIFY(writeSettingByName("playername", "ann"));
    RawClient bob("bob");
    QVERIFY(bob.logIn(irc_->port()));
    auto app = makeApplication();
    app->chat().toggleConnection();
    QTRY_COMPARE_WITH_TIMEOUT(app->chat().connection().channel().state(),
                              ChatChannel::State::InChannel, 10000);
    // Bob joins after ann: the server shows ann where he is.
    QVERIFY(bob.join(channelWireName("#tunemark")));
    QTRY_COMPARE(app->chat().memberHost(QStringLiteral("bob")), QStringLiteral("127.0.0.1"));

    TransferList& transfers = app->transfers();
    bob.send("PRIVMSG ann :\x01" + buildTransferOffer("SONG.MP3", 0x7f000001, 4000, 99) + "\x01");
    QTRY_COMPARE(transfers.transfers().size(), 1);
    const Transfer* offer = transfers.transfers().first();
    QCOMPARE(offer->state(), Transfer::State::Offered);
    QCOMPARE(offer->peerName(), QStringLiteral("bob"));
    QCOMPARE(offer->fileSize(), 99);
    QVERIFY(seams_->ui.questions.isEmpty());

    const qsizetype from = bob.messages.size();
    const QString path = data_->filePath(QStringLiteral("note.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("hello") == 5);
    file.close();
    const Transfer* sending = transfers.offerFile(QStringLiteral("bob"), path);
    QVERIFY2(sending, qPrintable(transfers.errorString()));
    QCOMPARE(transfers.openTransfers(), 1);
    QVERIFY(bob.waitFor([](const IrcMessage& m) { return m.command == "PRIVMSG"; }, from));
    const IrcMessage& sent =
        bob.messages.at(bob.find([](const IrcMessage& m) { return m.command == "PRIVMSG"; }, from));
    QCOMPARE(sent.trailing(), "\x01"
                              "DCC SEND note.txt 2130706433 " +
                                  QByteArray::number(sending->port()) + " 5\x01");

    // Only bob's address may take it: a connection from elsewhere is turned away.
    QTcpSocket intruder;
    QByteArray stolen;
    connect(&intruder, &QTcpSocket::readyRead, &intruder, [&] { stolen += intruder.readAll(); });
    QVERIFY(intruder.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    intruder.connectToHost(QHostAddress::LocalHost, sending->port());
    QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(stolen.isEmpty());
    QCOMPARE(sending->state(), Transfer::State::Waiting);
}

// What the configuration dialog applies reaches every part that acts on it at once.
void TestApplication::settingsReachEveryPart() {
    auto app = makeApplication();
    // Establishes that the ticker starts switched off, so finding it on later is the work of
    // applySettings().
    QVERIFY(!app->ticker().isOn());
    AppliedSettings settings;
    settings.proxy.host = "127.0.0.9";
    settings.hideJoinParts = true;
    settings.showBanners = false;
    settings.personal.realName = "Ann";
    app->applySettings(settings);
    // Each check asks the part itself and not the stored settings, so a value that was saved but
    // never passed on would be noticed.
    QVERIFY(app->directory().proxyInUse());
    QVERIFY(app->chat().hideJoinParts());
    QVERIFY(!app->banners().showBanners());
    QVERIFY(app->ticker().isOn());
    // The request is asked for after the change and already carries the new name, without a
    // restart.
    QCOMPARE(app->messageRequest().personal.realName, QByteArray("Ann"));
}

// Runs the tests with a QCoreApplication, so they need no display; nothing here may create a
// widget.
QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
