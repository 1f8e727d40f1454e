// Song notifications against a real notification server: Debian's dunst on a private session
// bus and a virtual X display, read back with dunstctl. Titles come from the companion
// server's station through the player (ao=null); actions are chosen through dunst's menu
// program, which the test stands in for.
#include "model/settings.h"
#include "playback/songnotifier.h"
#include "playback/stationplayer.h"
#include "playbacksupport.h"
#include "privatebus.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;
using State = StationPlayer::State;

namespace {

// Follows a title along its whole way: the server streams it, the player reports it, the notifier
// sends it over a private bus, and dunst shows it. What dunst holds is read back with dunstctl,
// and a chosen action travels the other way, from dunst to a signal of the notifier. init() brings
// up the home, server, bus and display, but each test starts dunst itself, because one of them
// begins without a notification server. The bus and display must exist before dunst, which gets
// both through its environment.
const QString StationAddress = QStringLiteral("127.1.252.23");
const QString ListAddress = QStringLiteral("127.1.252.123");

// dunst with a configuration of the test's own. Its menu of actions is a script that picks
// the line naming the action written into `pick`, and keeps what it was offered.
class Dunst {
public:
    Dunst(const QString& busAddress, const QString& display)
        : busAddress_(busAddress), display_(display) {
#ifdef Q_OS_LINUX
        // Runs in the child just before dunst is executed. The kernel then ends dunst if the test
        // dies without reaching the destructor, so no stray server is left behind.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    }
    // Asks dunst to quit and gives it five seconds. If it is still running after that, the
    // destructor of process_ kills it.
    ~Dunst() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }
    // Writes the menu script and the configuration, launches dunst, and returns true only once
    // dunst answers requests. Both files have to be complete before the launch, since the
    // configuration names the script and dunst reads it as it starts.
    bool start(QString& error) {
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dunstctl")).isEmpty()) {
            error = QStringLiteral("dunst is not installed (scripts/setup installs it)");
            return false;
        }
        const QString menu = dir_.filePath(QStringLiteral("menu.sh"));
        QFile script(menu);
        if (!script.open(QIODevice::WriteOnly))
            return false;
        // dunst pipes its menu into the script and takes the printed line as the choice. tee saves
        // the whole menu to "offered", grep keeps the lines containing the text in "pick", and
        // head passes on just the first. With -F that text is matched literally, so brackets in it
        // have no special meaning, and -- keeps a leading dash from being read as an option.
        script.write("#!/bin/sh\ntee '" + QFile::encodeName(dir_.filePath("offered")) +
                     "' | grep -F -- \"$(cat '" + QFile::encodeName(dir_.filePath("pick")) +
                     "')\" | head -n 1\n");
        script.close();
        // dunst runs the menu as a program, so the file needs the execute bit, which writing it
        // does not set.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
        QFile config(dir_.filePath(QStringLiteral("dunstrc")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // The history has to hold closed notifications for history() to read, and an idle
        // threshold of 0 turns off dunst's special treatment of an idle user, which could keep
        // notifications open.
        config.write("[global]\ndmenu = " + QFile::encodeName(menu) +
                     "\nhistory_length = 50\nidle_threshold = 0\n");
        config.close();
        process_.setProcessEnvironment(environment());
        // Error output is merged in, so the message for a failed start below can quote it.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("dunst"), {"-config", config.fileName()});
        if (!process_.waitForStarted(5000)) {
            error = QStringLiteral("dunst did not start");
            return false;
        }
        // Up once it answers on the bus.
        for (int i = 0; i < 100; ++i) {
            // Anything but "false", including the empty output while dunst is not on the bus yet,
            // means another try. The pauses alone add up to about ten seconds before giving up.
            if (ctl({"is-paused"}).trimmed() == "false")
                return true;
            QTest::qWait(100);
        }
        error =
            QStringLiteral("dunst did not come up: ") + QString::fromLocal8Bit(process_.readAll());
        return false;
    }
    // Used for dunst and dunstctl alike, so both meet on the private bus and not on the one of the
    // desktop session.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        env.insert(QStringLiteral("DISPLAY"), display_);
        return env;
    }
    // Runs dunstctl, waiting for it in the event loop: the program it may talk to on our
    // behalf (through an action) answers from this thread.
    QByteArray ctl(const QStringList& arguments) {
        QProcess run;
        run.setProcessEnvironment(environment());
        // Listens before the program starts, so a quick exit cannot be missed. If dunstctl cannot
        // be started, finished never comes; the wait then runs its full ten seconds and the result
        // is empty.
        QSignalSpy finished(&run, &QProcess::finished);
        run.start(QStringLiteral("dunstctl"), arguments);
        finished.wait(10000);
        return run.readAllStandardOutput();
    }
    int displayed() {
        const QByteArray out = ctl({"count", "displayed"}).trimmed();
        // toInt() would turn empty output into 0, which reads as "nothing displayed"; -1 keeps a
        // failed call apart from that.
        return out.isEmpty() ? -1 : out.toInt();
    }
    // Every notification dunst keeps after it closed, newest first, as its fields' texts.
    QList<QVariantMap> history() {
        const QJsonObject doc = QJsonDocument::fromJson(ctl({"history"})).object();
        QList<QVariantMap> entries;
        // The entries sit in a list inside the "data" list. Output that is not valid JSON gives
        // empty values at each level, and so an empty history and no error.
        for (const QJsonValue entry : doc.value(QStringLiteral("data")).toArray().at(0).toArray()) {
            QVariantMap fields;
            const QJsonObject object = entry.toObject();
            // Each field is an object of its own with the text under "data"; taking that out lets
            // the tests look up plain values such as "summary".
            for (auto it = object.begin(); it != object.end(); ++it)
                fields.insert(it.key(), it.value().toObject().value(QStringLiteral("data")));
            entries << fields;
        }
        return entries;
    }
    // Chooses the action whose line names `text` from the newest notification's menu.
    void choose(const QString& text) {
        // The choice has to be on disk before dunstctl is called, because the menu script reads it
        // while the action is handled.
        QFile pick(dir_.filePath(QStringLiteral("pick")));
        if (pick.open(QIODevice::WriteOnly))
            pick.write(text.toUtf8());
        pick.close();
        ctl({"action", "0"});
    }
    // Holds the menu exactly as dunst offered it, or nothing as long as the script has not run.
    QString offered() const {
        QFile file(dir_.filePath(QStringLiteral("offered")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    // Declared before process_ and therefore destroyed after it, so the script and configuration
    // outlive dunst.
    QTemporaryDir dir_;
    QString busAddress_;
    QString display_;
    QProcess process_;
};

} // namespace

class TestSongNotifier : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void eachNewTitleReplacesTheLastNotification();
    void actionsComeBack_data();
    void actionsComeBack();
    void quietWhileTheWindowIsActiveOrSwitchedOff_data();
    void quietWhileTheWindowIsActiveOrSwitchedOff();
    void quietWithoutAServerUntilOneStarts();

private:
    bool startDunst();
    // The player on the test's station, with a notifier on the private bus.
    void play(StationPlayer& player);

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<StationServer> server_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<Dunst> dunst_;
    QString icon_;
};

void TestSongNotifier::init() {
    home_ = std::make_unique<TemporaryHome>();
    server_ = std::make_unique<StationServer>(StationAddress, ListAddress);
    // A failed check in init() makes Qt Test skip the test function, so the tests can rely on the
    // server, bus and display being there.
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
    bus_ = std::make_unique<PrivateBus>();
    QString error;
    QVERIFY2(bus_->start(error), qPrintable(error));
    display_ = std::make_unique<VirtualDisplay>(QStringLiteral("640x480x24"));
    QVERIFY2(display_->start(error), qPrintable(error));
    icon_ = home_->path() + QStringLiteral("/tunemark.png");
}

// dunst goes first because it is a client of the bus and the display; the rest follows in the
// reverse order of init().
void TestSongNotifier::cleanup() {
    dunst_.reset();
    display_.reset();
    bus_.reset();
    server_.reset();
    home_.reset();
}

// Logs the reason itself, since the QVERIFY around the call would only report that it was false.
bool TestSongNotifier::startDunst() {
    dunst_ = std::make_unique<Dunst>(bus_->address(), display_->name());
    QString error;
    if (!dunst_->start(error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// Does not wait for the stream. Callers set up their signal spies before this call and then wait
// for the signal they need.
void TestSongNotifier::play(StationPlayer& player) {
    player.play(server_->name(), server_->url());
}

void TestSongNotifier::eachNewTitleReplacesTheLastNotification() {
    QVERIFY(startDunst());
    StationPlayer player(silentPlayerOptions());
    SongNotifier notifier(player, bus_->connect(QStringLiteral("player")));
    notifier.setIcon(QUrl::fromLocalFile(icon_).toString());
    QSignalSpy notified(&notifier, &SongNotifier::notified);
    play(player);
    QTRY_VERIFY_WITH_TIMEOUT(notified.size() >= 2, 20000);
    // The first argument is the notification's id. The same id twice means that the second title
    // replaced the first in place, so just one is displayed.
    QCOMPARE(notified.at(1).at(0), notified.at(0).at(0));
    QCOMPARE(dunst_->displayed(), 1);

    // Closed, the one notification goes to dunst's history, showing the latest title.
    const QString title = player.title();
    QVERIFY(tuneTitles().contains(title));
    // Waits until the id the notifier holds is the last one it announced, so that close-all closes
    // the notification the notifier knows about.
    QTRY_COMPARE(notifier.shownId(), notified.last().at(0).value<quint32>());
    dunst_->ctl({"close-all"});
    QList<QVariantMap> history;
    // The assignment is part of the condition, so every retry asks dunst again and the last answer
    // stays in history for the checks below.
    QTRY_VERIFY((history = dunst_->history()).size() == 1);
    const QVariantMap& shown = history.first();
    QCOMPARE(shown.value("appname").toString(), QStringLiteral("Tunemark"));
    QCOMPARE(shown.value("summary").toString(), title);
    QCOMPARE(shown.value("body").toString(), QStringLiteral("Late Owl Jazz"));
    QCOMPARE(shown.value("icon_path").toString(), icon_);
    QCOMPARE(shown.value("id").toInt(), notified.last().at(0).toInt());
    // An id of 0 means that none is shown. The notifier gets there only by hearing from dunst that
    // its notification was closed.
    QTRY_COMPARE(notifier.shownId(), 0u);

    // The next title makes a new one, since the last is gone.
    notified.clear();
    // The spy was emptied above, so only a title sent after the closing can satisfy this wait.
    QTRY_VERIFY_WITH_TIMEOUT(notified.size() >= 1, 10000);
    QCOMPARE(dunst_->displayed(), 1);
    QVERIFY(notified.first().at(0).toInt() != history.first().value("id").toInt());
}

void TestSongNotifier::actionsComeBack_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("copy") << "Copy title";
    QTest::newRow("record") << "Record from here";
}

void TestSongNotifier::actionsComeBack() {
    QFETCH(QString, action);
    QVERIFY(startDunst());
    StationPlayer::Options options = silentPlayerOptions();
    // The "record" row starts a real recording, which must land in the temporary home that
    // cleanup() drops.
    options.recordingFolder = home_->path() + QStringLiteral("/Recordings");
    StationPlayer player(options);
    SongNotifier notifier(player, bus_->connect(QStringLiteral("player")));
    QSignalSpy notified(&notifier, &SongNotifier::notified);
    QSignalSpy copy(&notifier, &SongNotifier::copyTitleWanted);
    QSignalSpy record(&notifier, &SongNotifier::recordingAsked);
    play(player);
    // A title may be announced before the player counts as playing, and recording is expected to
    // work right after the choice, so both are waited for.
    QTRY_VERIFY_WITH_TIMEOUT(notified.size() >= 1 && player.state() == State::Playing, 20000);

    // The menu names each action with the title it belongs to.
    dunst_->choose(action);
    QTRY_VERIFY2(dunst_->offered().contains(QStringLiteral("#Record from here (")),
                 qPrintable(dunst_->offered()));
    // The title is taken from the menu and not from the player, which may have moved on to the
    // next one. The greedy group runs to the last ") [" of the line, so "#Copy title (Song (Live))
    // [" gives "Song (Live)". The multiline option lets ^ match at any line of the menu.
    static const QRegularExpression copyLine(QStringLiteral("^#Copy title \\((.*)\\) \\["),
                                             QRegularExpression::MultilineOption);
    const QString title = copyLine.match(dunst_->offered()).captured(1);
    QVERIFY2(tuneTitles().contains(title), qPrintable(dunst_->offered()));
    if (action == QLatin1String("Copy title")) {
        QTRY_COMPARE(copy.size(), 1);
        QCOMPARE(copy.first().first().toString(), title);
        // Each row also checks that the other action stayed out of it: copying starts no
        // recording, and recording copies nothing.
        QVERIFY(!player.isRecording());
    } else {
        QTRY_COMPARE(record.size(), 1);
        QCOMPARE(record.first().first(), QVariant(true));
        QVERIFY(player.isRecording());
        QCOMPARE(copy.size(), 0);
    }
}

void TestSongNotifier::quietWhileTheWindowIsActiveOrSwitchedOff_data() {
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("window active") << true << true;
    QTest::newRow("switched off") << false << false;
}

void TestSongNotifier::quietWhileTheWindowIsActiveOrSwitchedOff() {
    QFETCH(bool, windowActive);
    QFETCH(bool, enabled);
    QVERIFY(startDunst());
    StationPlayer player(silentPlayerOptions());
    SongNotifier notifier(player, bus_->connect(QStringLiteral("player")));
    notifier.setWindowActive(windowActive);
    notifier.setEnabled(enabled);
    QCOMPARE(notifier.isEnabled(), enabled);
    // The setting is stored the other way round: it is true when notifications are off.
    QCOMPARE(readSetting(setting::NoSongNotifications), !enabled);
    QSignalSpy notified(&notifier, &SongNotifier::notified);
    QSignalSpy titles(&player, &StationPlayer::titleChanged);
    play(player);
    // A title has to arrive first, otherwise the silence checked below would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(titles.size() >= 1, 20000);
    // That nothing comes cannot be waited for, so an unwanted notification gets half a second to
    // show up.
    QTest::qWait(500);
    QCOMPARE(notified.size(), 0);
    QCOMPARE(dunst_->displayed(), 0);

    // Back in the background, or switched on again: the next title is told.
    notifier.setWindowActive(false);
    notifier.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(notified.size() >= 1, 10000);
    QCOMPARE(dunst_->displayed(), 1);
}

void TestSongNotifier::quietWithoutAServerUntilOneStarts() {
    StationPlayer player(silentPlayerOptions());
    SongNotifier notifier(player, bus_->connect(QStringLiteral("player")));
    QSignalSpy notified(&notifier, &SongNotifier::notified);
    QSignalSpy titles(&player, &StationPlayer::titleChanged);
    play(player);
    QTRY_VERIFY_WITH_TIMEOUT(titles.size() >= 1, 20000);
    // The bus is running but nobody on it takes notifications. The title then counts as not
    // notified, and the station has to keep playing.
    QCOMPARE(notified.size(), 0);
    QCOMPARE(player.state(), State::Playing);

    // The notifier made before dunst existed has to find it by itself; nothing is created again or
    // switched on here.
    QVERIFY(startDunst());
    QTRY_VERIFY_WITH_TIMEOUT(notified.size() >= 1, 10000);
    QCOMPARE(dunst_->displayed(), 1);
}

QTEST_GUILESS_MAIN(TestSongNotifier)
#include "tst_songnotifier.moc"
