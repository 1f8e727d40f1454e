// The player on a private session bus, steered and read the way the desktop does it: through
// playerctl (play, pause, stop, volume, metadata, following changes) and plain D-Bus calls.
#include "playback/mprisservice.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "privatebus.h"
#include "stationaudio.h"
#include "support/recordingseams.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

const QString StationAddress = QStringLiteral("127.1.252.2");
const QString ListAddress = QStringLiteral("127.1.252.102");

// How one run of playerctl ended. exitCode says something only when finished is true, so tests
// that rely on the code check the two together. Both texts come trimmed, without playerctl's final
// newline, and can be compared as they are.
struct Ran {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// Every test function gets a new home, station server and bus from init() and makes its own player
// and service on that bus. The desktop's side is played by playerctl in a process of its own, or
// by a second connection in this same thread. As the service answers from this thread too, a wait
// for its answer must keep the event loop running; a blocking wait would hold up the very reply it
// waits for.
class TestMprisService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void playerctlSteersAndReadsThePlayer();
    void titleChangesAreAnnounced();
    void silenceBetweenTriesIsToldToTheDesktop();
    void desktopRaisesAndQuits();
    void playStartsTheChosenStation_data();
    void playStartsTheChosenStation();
    void secondCopyTakesAnInstanceName();
    void withoutABusNothingBreaks();

public slots:
    // The service's PropertiesChanged, as a desktop hears it.
    void propertiesChanged(const QString& interface, const QVariantMap& properties,
                           const QStringList& invalidated);

private:
    // Runs playerctl against the private bus, waiting for it in the event loop, since the
    // service it talks to lives in this thread.
    Ran playerctl(const QStringList& arguments);
    QProcessEnvironment busEnvironment() const;
    // A call from the desktop's side, answered asynchronously: the service answers from this
    // very thread. An empty message when no answer came.
    QDBusMessage call(QDBusConnection& desktop, const QString& service, const QString& interface,
                      const QString& method, const QVariantList& arguments = {});

    // Where propertiesChanged() puts what the service announces, while a test listens.
    QList<QVariantMap>* changes_ = nullptr;
    // Declared in the order init() fills them, so the destructor takes them down in the same order
    // as cleanup(): bus, server, home.
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
    std::unique_ptr<PrivateBus> bus_;
};

void TestMprisService::init() {
    // Checked before a server or bus is started. QFAIL returns from init(), and Qt Test then
    // leaves the test function out, so a missing playerctl is reported once per test with its
    // cause and not as a mismatch further down.
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        QFAIL("playerctl is not installed (scripts/setup installs it)");
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    bus_ = std::make_unique<PrivateBus>();
    QString error;
    QVERIFY2(bus_->start(error), qPrintable(error));
}

void TestMprisService::cleanup() {
    // The list belongs to the test function, and a failed check returns from there before the
    // test's own reset of the pointer. Cleared here, it does not outlive its list.
    changes_ = nullptr;
    bus_.reset();
    server_.reset();
    home_.reset();
}

QProcessEnvironment TestMprisService::busEnvironment() const {
    // setProcessEnvironment() replaces the child's environment whole, so this starts from a copy
    // of the test's own and changes one entry. Without that entry playerctl would look at the
    // session bus of whoever runs the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
    return env;
}

Ran TestMprisService::playerctl(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(busEnvironment());
    // The spy is set up before the start, so an early end of the process is not missed. A
    // playerctl that cannot be started emits no finished() at all: the wait then runs its full 15
    // seconds and leaves ran.finished false.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral("playerctl"), arguments);
    Ran ran;
    ran.finished = finished.wait(15000);
    ran.exitCode = process.exitCode();
    ran.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    ran.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return ran;
}

QDBusMessage TestMprisService::call(QDBusConnection& desktop, const QString& service,
                                    const QString& interface, const QString& method,
                                    const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, MprisService::ObjectPath, interface, method);
    message.setArguments(arguments);
    // The watcher turns the end of the pending call into a signal that the spy can wait for. It is
    // deleted through the event loop and not at once, since it has only just emitted that signal;
    // the parent covers the case that the loop does not get to it.
    auto* watcher = new QDBusPendingCallWatcher(desktop.asyncCall(message), this);
    QSignalSpy done(watcher, &QDBusPendingCallWatcher::finished);
    const bool answered = done.wait(10000);
    const QDBusMessage reply = watcher->reply();
    watcher->deleteLater();
    // An error reply also ends the wait and is handed back as it came. The empty message stands
    // for ten seconds without any answer, and reading its first argument with value(0) gives an
    // invalid variant, so callers see a mismatch and no crash.
    return answered ? reply : QDBusMessage();
}

void TestMprisService::playerctlSteersAndReadsThePlayer() {
    StationPlayer player(silentPlayerOptions());
    // Declared after the player it steers, so it is destroyed first. The other tests keep this
    // order as well.
    MprisService service(player, bus_->connect(QStringLiteral("player")));
    QVERIFY(service.isRegistered());
    QCOMPARE(service.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.tunemark"));

    Ran ran = playerctl({"--list-all"});
    // playerctl names a player by what follows "org.mpris.MediaPlayer2." in its bus name. The
    // output is split into lines because a plain text search would also accept
    // "tunemark.instance4711".
    QVERIFY2(ran.finished && ran.out.split('\n').contains(QStringLiteral("tunemark")),
             qPrintable(ran.out + ran.err));
    ran = playerctl({"-p", "tunemark", "status"});
    QCOMPARE(ran.out, QStringLiteral("Stopped"));

    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    // The state turns to Playing when there is sound, which can be before the stream has told its
    // first title. The metadata read below needs both.
    QTRY_VERIFY_WITH_TIMEOUT(!player.title().isEmpty(), 10000);
    ran = playerctl({"-p", "tunemark", "status"});
    QCOMPARE(ran.out, QStringLiteral("Playing"));

    // The song as title, the station under it, and where it comes from.
    ran = playerctl({"-p", "tunemark", "metadata", "--format",
                     "{{title}}|{{artist}}|{{album}}|{{xesam:url}}|{{mpris:trackid}}"});
    const QStringList fields = ran.out.split('|');
    // QCOMPARE returns on a mismatch, so the indexing below stays within the list even when
    // playerctl printed an error or nothing.
    QCOMPARE(fields.size(), 5);
    QVERIFY2(tuneTitles().contains(fields[0]), qPrintable(ran.out + ran.err));
    // Artist and album both carry the station's name, so a panel that shows just one of the two
    // still names the station.
    QCOMPARE(fields[1], QStringLiteral("Late Owl Jazz"));
    QCOMPARE(fields[2], QStringLiteral("Late Owl Jazz"));
    QCOMPARE(fields[3], server_->url());
    QVERIFY2(fields[4].contains(QStringLiteral("/org/tunemark/Tunemark/Track/")),
             qPrintable(fields[4]));

    // The media key: pause closes the stream, and the same key starts it again.
    ran = playerctl({"-p", "tunemark", "play-pause"});
    QVERIFY2(ran.finished && ran.exitCode == 0, qPrintable(ran.err));
    // The end of playerctl does not say that the player has already changed, so its state is
    // polled and not compared once.
    QTRY_COMPARE(player.state(), State::Paused);
    // Asked of the server, because the player's state alone would read Paused just the same if the
    // connection were still open and merely silent.
    QVERIFY(server_->waitForOutput("ended after", 5000));
    QCOMPARE(playerctl({"-p", "tunemark", "status"}).out, QStringLiteral("Paused"));
    ran = playerctl({"-p", "tunemark", "play-pause"});
    QVERIFY2(ran.finished && ran.exitCode == 0, qPrintable(ran.err));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);

    // Volume both ways.
    ran = playerctl({"-p", "tunemark", "volume", "0.4"});
    QVERIFY2(ran.finished && ran.exitCode == 0, qPrintable(ran.err));
    // MPRIS counts volume from 0.0 to 1.0, the player in whole percent: 0.4 becomes 40 here, and
    // 55 is read back as 0.55 below. QCOMPARE compares doubles with a tolerance, so a rounding in
    // the last digits does no harm.
    QTRY_COMPARE(player.volume(), 40);
    player.setVolume(55);
    ran = playerctl({"-p", "tunemark", "volume"});
    QCOMPARE(ran.out.toDouble(), 0.55);

    ran = playerctl({"-p", "tunemark", "stop"});
    QVERIFY2(ran.finished && ran.exitCode == 0, qPrintable(ran.err));
    QTRY_COMPARE(player.state(), State::Stopped);
    QCOMPARE(playerctl({"-p", "tunemark", "status"}).out, QStringLiteral("Stopped"));
    ran = playerctl({"-p", "tunemark", "play"});
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
}

void TestMprisService::titleChangesAreAnnounced() {
    StationPlayer player(silentPlayerOptions());
    MprisService service(player, bus_->connect(QStringLiteral("player")));
    QVERIFY(service.isRegistered());
    // playerctl prints the title each time the player announces a change; it asks nothing
    // after the first look.
    QProcess follow;
    follow.setProcessEnvironment(busEnvironment());
    // Output arrives in pieces that may end in the middle of a title, so the pieces are joined
    // here and split into lines afresh at every look.
    QByteArray printed;
    connect(&follow, &QProcess::readyReadStandardOutput, this,
            [&] { printed += follow.readAllStandardOutput(); });
    follow.start(QStringLiteral("playerctl"),
                 {"-p", "tunemark", "metadata", "--format", "{{title}}", "--follow"});
    QVERIFY(follow.waitForStarted(5000));

    player.play(server_->name(), server_->url());
    QStringList heard;
    // Goes through the whole output again at each try and counts different known titles. Lines
    // "A", "", "B", "A" give the two titles A and B: the empty line is no tune and the second A is
    // already heard. A title of which just the start has arrived is not in the list of tunes yet
    // and counts once the rest is there.
    const auto twoTunes = [&] {
        heard.clear();
        for (const QByteArray& line : printed.split('\n')) {
            const QString title = QString::fromUtf8(line).trimmed();
            if (tuneTitles().contains(title) && !heard.contains(title))
                heard << title;
        }
        return heard.size() >= 2;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(twoTunes(), printed.constData(), 20000);
    // With --follow playerctl does not end by itself. The blocking wait is in order here, as
    // nothing more is needed from the service in this thread.
    follow.terminate();
    QVERIFY(follow.waitForFinished(5000));
}

// A station that stopped sending is silent while the player waits for its next try: the
// desktop shows it stopped, says why as the strip does, and its key tries at once.
void TestMprisService::silenceBetweenTriesIsToldToTheDesktop() {
    StationPlayer::Options options = silentPlayerOptions();
    // Longer than the test: only the key brings the station back.
    options.firstRetryMs = 60000;
    StationPlayer player(options);
    MprisService service(player, bus_->connect(QStringLiteral("player")));
    QVERIFY(service.isRegistered());
    QDBusConnection desktop = bus_->connect(QStringLiteral("desktop"));
    QList<QVariantMap> announced;
    // QDBusConnection::connect() takes a slot by its signature and no lambda. That is why
    // propertiesChanged() is a slot of the class and reaches this test's list through changes_.
    QVERIFY(desktop.connect(service.serviceName(), MprisService::ObjectPath,
                            QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    changes_ = &announced;
    // PropertiesChanged names just the properties that changed, so the newest announcement may
    // lack the one asked for. The search runs backwards: after {PlaybackStatus} and then
    // {Metadata}, asking for PlaybackStatus passes over the second map and answers from the first.
    // Before any announcement of it the result is an invalid variant, which matches nothing
    // expected, and the polling goes on.
    const auto lastAnnounced = [&](const QString& property) {
        for (qsizetype i = announced.size() - 1; i >= 0; --i)
            if (announced[i].contains(property))
                return announced[i].value(property);
        return QVariant();
    };
    // Metadata is a map inside the announced map, and Qt leaves such nested values undecoded as a
    // QDBusArgument. qdbus_cast unpacks it; a plain toMap() would come back empty.
    const auto announcedTitle = [&] {
        return qdbus_cast<QVariantMap>(lastAnnounced(QStringLiteral("Metadata")))
            .value(QStringLiteral("xesam:title"))
            .toString();
    };
    const QString format = QStringLiteral("{{status}}|{{title}}|{{artist}}|{{xesam:comment}}");

    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.title().isEmpty(), 10000);
    QTRY_COMPARE(lastAnnounced(QStringLiteral("PlaybackStatus")), QVariant("Playing"));

    QVERIFY(server_->stop());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Reconnecting, 15000);
    // MPRIS knows Playing, Paused and Stopped and has no word for reconnecting, so a silent player
    // is told as Stopped. With the next try a minute away, this state holds still while it is
    // read.
    QTRY_COMPARE(lastAnnounced(QStringLiteral("PlaybackStatus")), QVariant("Stopped"));
    QTRY_COMPARE(announcedTitle(), StationPlayer::DroppedText);
    Ran ran = playerctl({"-p", "tunemark", "metadata", "--format", format});
    // arg() fills both places marked %1, so the same text is expected as the title and as the
    // comment.
    QCOMPARE(ran.out,
             QStringLiteral("Stopped|%1|Late Owl Jazz|%1").arg(StationPlayer::DroppedText));

    // Back at its address; the key shown as Play plays, and the tune is the title again.
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    ran = playerctl({"-p", "tunemark", "play-pause"});
    QVERIFY2(ran.finished && ran.exitCode == 0, qPrintable(ran.err));
    // The ten seconds allowed are far less than the 60 of the first retry, so a player that plays
    // by then was started by the key and not by its own timer.
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 10000);
    QTRY_COMPARE(lastAnnounced(QStringLiteral("PlaybackStatus")), QVariant("Playing"));
    QTRY_VERIFY_WITH_TIMEOUT(tuneTitles().contains(announcedTitle()), 10000);
    ran = playerctl({"-p", "tunemark", "metadata", "--format", format});
    const QStringList fields = ran.out.split('|');
    // An empty comment still counts: "Playing|Some tune|Late Owl Jazz|" splits into four fields,
    // the last one empty.
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[0], QStringLiteral("Playing"));
    QVERIFY2(tuneTitles().contains(fields[1]), qPrintable(ran.out));
    QCOMPARE(fields[3], QString());
    changes_ = nullptr;
}

void TestMprisService::desktopRaisesAndQuits() {
    StationPlayer player(silentPlayerOptions());
    MprisService service(player, bus_->connect(QStringLiteral("player")));
    QVERIFY(service.isRegistered());
    QDBusConnection desktop = bus_->connect(QStringLiteral("desktop"));
    QVERIFY(desktop.isConnected());
    // This shorter call() hides the member of the same name, hence the explicit this-> inside it.
    const auto call = [&](const QString& interface, const QString& method,
                          const QVariantList& arguments = {}) {
        return this->call(desktop, service.serviceName(), interface, method, arguments);
    };
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    QDBusMessage reply =
        call(properties, QStringLiteral("Get"), {root, QStringLiteral("Identity")});
    // Properties.Get wraps its answer in a D-Bus variant, so the text has to be taken out of a
    // QDBusVariant first.
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("Tunemark"));
    reply = call(properties, QStringLiteral("Get"), {root, QStringLiteral("DesktopEntry")});
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("org.tunemark.Tunemark"));

    QSignalSpy raised(&service, &MprisService::raiseRequested);
    QSignalSpy quit(&service, &MprisService::quitRequested);
    call(root, QStringLiteral("Raise"));
    // call() has waited for the reply, which the service sends after it handled the request, so
    // the count can be compared at once. The service does no more than emit the signal; raising
    // and quitting are up to whoever is connected.
    QCOMPARE(raised.size(), 1);
    call(root, QStringLiteral("Quit"));
    QCOMPARE(quit.size(), 1);
}

void TestMprisService::playStartsTheChosenStation_data() {
    // The test function runs once for each row, with init() and cleanup() around each run, so
    // neither command finds a station left over from the other.
    QTest::addColumn<QString>("command");
    QTest::newRow("Play") << QStringLiteral("play");
    QTest::newRow("PlayPause") << QStringLiteral("play-pause");
}

// At start the player has no station, but the window has one selected: the desktop may play
// it, and its Play asks for it.
void TestMprisService::playStartsTheChosenStation() {
    QFETCH(QString, command);
    StationPlayer player(silentPlayerOptions());
    MprisService service(player, bus_->connect(QStringLiteral("player")));
    QVERIFY(service.isRegistered());
    QSignalSpy wanted(&service, &MprisService::playWanted);
    // Stands in for the window: the service does not know the chosen station and can just ask for
    // it to be played.
    connect(&service, &MprisService::playWanted, &player,
            [&] { player.play(server_->name(), server_->url()); });

    QDBusConnection desktop = bus_->connect(QStringLiteral("desktop"));
    QVERIFY(desktop.isConnected());
    const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
    const auto canPlay = [&] {
        const QDBusMessage reply =
            call(desktop, service.serviceName(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {playerInterface, QStringLiteral("CanPlay")});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    // Panels learn of CanPlay from the change signal, not by asking again.
    QList<QVariantMap> announced;
    QVERIFY(desktop.connect(service.serviceName(), MprisService::ObjectPath,
                            QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    changes_ = &announced;
    // Takes the first announcement that holds CanPlay, which is enough for the one change this
    // test waits for. Until then the invalid variant differs from true and the polling goes on.
    const auto announcedCanPlay = [&] {
        for (const QVariantMap& properties : std::as_const(announced))
            if (properties.contains(QStringLiteral("CanPlay")))
                return properties.value(QStringLiteral("CanPlay"));
        return QVariant();
    };

    // Nothing chosen: nothing to play, and Play leaves the player alone.
    QCOMPARE(canPlay(), QVariant(false));
    Ran ran = playerctl({"-p", "tunemark", command});
    // The exit code is left unchecked here, since playerctl may report a failure for a player that
    // says it cannot play. What counts is that nothing was asked for and the state stayed.
    QVERIFY2(ran.finished, qPrintable(ran.err));
    QCOMPARE(wanted.size(), 0);
    QCOMPARE(player.state(), State::Stopped);

    service.setStationChosen(true);
    QTRY_COMPARE(announcedCanPlay(), QVariant(true));
    QCOMPARE(canPlay(), QVariant(true));
    ran = playerctl({"-p", "tunemark", command});
    QVERIFY2(ran.finished && ran.exitCode == 0, qPrintable(ran.err));
    QCOMPARE(wanted.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);

    // Once the player has a station, Play starts that one again and asks for nothing.
    ran = playerctl({"-p", "tunemark", "stop"});
    QTRY_COMPARE(player.state(), State::Stopped);
    // With the choice taken back, CanPlay must now rest on the station the player still knows. The
    // count of requests stays at 1 below, so this start did not go through playWanted.
    service.setStationChosen(false);
    QCOMPARE(canPlay(), QVariant(true));
    ran = playerctl({"-p", "tunemark", command});
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QCOMPARE(wanted.size(), 1);
    changes_ = nullptr;
}

// Among the public slots because Qt Test runs private slots as tests. It drops the interface name,
// so properties of different interfaces share one list, and it ignores whatever arrives while no
// test listens.
void TestMprisService::propertiesChanged(const QString&, const QVariantMap& properties,
                                         const QStringList&) {
    if (changes_)
        changes_->append(properties);
}

void TestMprisService::secondCopyTakesAnInstanceName() {
    StationPlayer first(silentPlayerOptions());
    MprisService firstService(first, bus_->connect(QStringLiteral("first")));
    StationPlayer second(silentPlayerOptions());
    // A bus name belongs to one connection, so two connections in this process act like two
    // running copies. The first holds the plain name; the second falls back to the name with the
    // process id, such as ".instance4711" for process 4711.
    MprisService secondService(second, bus_->connect(QStringLiteral("second")));
    QCOMPARE(firstService.serviceName(), MprisService::ServiceName);
    QCOMPARE(secondService.serviceName(), MprisService::ServiceName + QStringLiteral(".instance") +
                                              QString::number(QCoreApplication::applicationPid()));
    const QStringList players = playerctl({"--list-all"}).out.split('\n');
    // 23 is the length of "org.mpris.MediaPlayer2." with its final dot; what follows is the name
    // playerctl lists.
    QVERIFY2(players.contains(QStringLiteral("tunemark")) &&
                 players.contains(secondService.serviceName().sliced(23)),
             qPrintable(players.join(", ")));
}

void TestMprisService::withoutABusNothingBreaks() {
    StationPlayer player(silentPlayerOptions());
    // Connecting to a socket that does not exist gives a connection object that is merely not
    // connected. The service takes it, reports itself unregistered, and still works out its status
    // when asked directly, as the last line checks.
    MprisService service(player,
                         QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("nowhere")));
    QVERIFY(!service.isRegistered());
    player.play(server_->name(), server_->url());
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Playing, 15000);
    QCOMPARE(service.playbackStatus(), QStringLiteral("Playing"));
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestMprisService)
#include "tst_mprisservice.moc"
