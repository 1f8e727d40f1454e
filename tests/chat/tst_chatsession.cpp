// The chat session against a real ngircd on loopback, with raw clients playing the other users
// and a clock the test moves by hand for flood protection and join lines.

#include "chat/channelname.h"
#include "chat/chatchannel.h"
#include "chat/chatsession.h"
#include "model/settings.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;
using State = ChatConnection::State;
using ChannelState = ChatChannel::State;
using Kind = ChatSession::LineKind;

namespace {

constexpr int waitMs = 5000;

struct Line {
    Kind kind;
    QString text;
};

// A session with its lines recorded, pointed at a server, with a nickname of the test's choice.
class SessionRig {
public:
    // Points the settings at the server before anything connects. The nickname is handed over as a
    // function, so the session gets the current value of nickname_ when it asks, and setNickname
    // can change it in mid-session. The recording lambda appends in order of arrival, which the
    // tests comparing whole lists rely on. Both lambdas hold this, so a rig must stay where it was
    // built.
    SessionRig(const QString& server, QByteArray nickname) : nickname_(std::move(nickname)) {
        writeSettingByName("chatserver", server.toUtf8());
        session.setNicknameSource([this] { return nickname_; });
        QObject::connect(&session, &ChatSession::lineAdded, &session,
                         [this](Kind kind, const QString& text) {
                             lines.append({kind, text});
                         });
    }
    ChatConnection& connection() { return session.connection(); }
    // How our own lines show.
    QString own(const QString& text) {
        return QLatin1Char('<') + connection().nickname() + QStringLiteral("> ") + text;
    }
    void setNickname(const QByteArray& nickname) { nickname_ = nickname; }

    // Waits for state and name together: during a move the channel may still be the old one, in
    // which case the state alone would pass too early. Events are processed while waiting, which
    // is what lets the session make progress.
    bool inChannel(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                return session.channel().state() == ChannelState::InChannel &&
                       session.channel().name() == name;
            },
            waitMs);
    }
    // For a rig that is not connected yet. Then goToChannel records the target, the toggle
    // connects, and the session enters the target by itself once it is logged in. On a connected
    // rig the same toggle could disconnect.
    bool connectInto(const QString& channel) {
        session.goToChannel(channel);
        session.toggleConnection();
        return inChannel(channel);
    }
    // Lines of one kind in the order they came. Comparing the whole list also proves that no extra
    // line of that kind appeared, which shows and waitFor cannot tell.
    QStringList texts(Kind kind) const {
        QStringList found;
        for (const Line& line : lines) {
            if (line.kind == kind)
                found.append(line.text);
        }
        return found;
    }
    bool shows(Kind kind, const QString& text) const { return texts(kind).contains(text); }
    bool waitFor(Kind kind, const QString& text) {
        return QTest::qWaitFor([&] { return shows(kind, text); }, waitMs);
    }

    ChatSession session;
    QList<Line> lines;

private:
    QByteArray nickname_;
};

QByteArray wire(const QString& channel) {
    return channelWireName(channel.toUtf8());
}

// The texts a raw client received as PRIVMSG or NOTICE to a channel, from message `from` on.
QList<QByteArray> saidIn(const RawClient& client, const QString& channel,
                         const QByteArray& command = "PRIVMSG", qsizetype from = 0) {
    QList<QByteArray> texts;
    // The client's messages pile up over a test, so a test can note messages.size() first and pass
    // it as from to see what came later. Param 0 is the addressee and param 1 the text; the
    // command must match exactly, which keeps notices and ordinary messages apart.
    for (qsizetype i = from; i < client.messages.size(); ++i) {
        const IrcMessage& m = client.messages[i];
        if (m.command == command && m.param(0) == wire(channel))
            texts.append(m.param(1));
    }
    return texts;
}

} // namespace

// One ngircd serves the whole run, started in initTestCase, while init gives each test and each
// data row a fresh home. Because the server outlasts a single test, nicknames and many channel
// names get a running number. A test sets a SessionRig, the side under test, against RawClients
// that act as other users and show what really reached the server. Expected events are waited for;
// where nothing should happen, a fixed short wait stands in, since there is no event to wait for.
class TestChatSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void nicknameChoice_data();
    void nicknameChoice();
    void connectsAndEntersTheTarget();
    void nicknameInUse();
    void followsGenresUnlessLocked();
    void stationChannelAndRepeatedNotice();
    void chatOffRefusesEveryToggle();
    void linesFromOthers();
    void membersAndJoinLines_data();
    void membersAndJoinLines();
    void namesReplyIsNoArrivalWhenever();
    void floodProtection();
    void typedLinesAndLastSentText();
    void reconnectsWithBackoffAndStopsWhenReleased();
    void silentServerIsSaidAndRetried();
    void changedNicknameKeepsTheConversation();
    void forgedLinesStayOneLine_data();
    void forgedLinesStayOneLine();
    void kickLoopEnds();
    void ranksShownAndSorted();
    void channelNamesPeopleCanType_data();
    void channelNamesPeopleCanType();
    void transcriptAsIrcUsersExpect_data();
    void transcriptAsIrcUsersExpect();

private:
    // The counter is shared with uniqueChannel: a test might get "bob1", then "#talk2". It is not
    // reset between tests, so a nickname the server has not yet let go of cannot collide with the
    // next test's.
    QByteArray uniqueNick(const char* base) { return base + QByteArray::number(++counter_); }
    QString uniqueChannel(const char* base) {
        return QLatin1String(base) + QString::number(++counter_);
    }

    std::unique_ptr<IrcServerFixture> irc_;
    std::unique_ptr<TemporaryHome> home_;
    int counter_ = 0;
};

void TestChatSession::initTestCase() {
    irc_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(irc_->start(), qPrintable(irc_->errorString()));
}

void TestChatSession::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void TestChatSession::cleanup() {
    home_.reset();
}

void TestChatSession::cleanupTestCase() {
    irc_.reset();
}

void TestChatSession::nicknameChoice_data() {
    QTest::addColumn<QByteArray>("configured");
    QTest::newRow("configured") << QByteArray("dj_ann");
    QTest::newRow("empty") << QByteArray();
}

// With a configured name, 30 asks must give that name alone, and the earlier guest name is passed
// over. Without one, the first ask draws a guest name and stores it, and the later asks return the
// same one, so the set ends with one entry.
void TestChatSession::nicknameChoice() {
    QFETCH(QByteArray, configured);
    // A guest name drawn before gives way to the person's own; without one, a guest is drawn.
    writeSetting(setting::GuestName, configured.isEmpty() ? QByteArray() : "Anon5");
    SessionRig rig(irc_->address(), configured);
    QSet<QString> chosen;
    for (int i = 0; i < 30; ++i)
        chosen.insert(rig.session.chooseNickname());
    if (!configured.isEmpty()) {
        QCOMPARE(chosen, QSet<QString>{QString::fromUtf8(configured)});
        return;
    }
    // Drawn once, and kept for the next starts.
    QCOMPARE(chosen.size(), 1);
    const QString guest = *chosen.begin();
    // Accepts Anon0 to Anon999 without leading zeros: "Anon7" fits, "Anon07" does not.
    const QRegularExpression anon(QStringLiteral("^Anon(0|[1-9][0-9]{0,2})$"));
    QVERIFY2(anon.match(guest).hasMatch(), qPrintable(guest));
    QCOMPARE(QString::fromUtf8(readSetting(setting::GuestName)), guest);
    // A second rig over the same settings plays the next start of the program: its session has
    // drawn nothing yet, so the matching name has to come from the stored setting.
    SessionRig nextStart(irc_->address(), configured);
    QCOMPARE(nextStart.session.chooseNickname(), guest);

    // And that is what the server gets.
    QVERIFY(rig.connectInto(QStringLiteral("#tunemark")));
    QCOMPARE(rig.connection().nickname(), guest);
}

void TestChatSession::connectsAndEntersTheTarget() {
    const QString channel = QStringLiteral("#Rock/Alt.");
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(wire(channel)));

    const QByteArray nick = uniqueNick("ann");
    SessionRig rig(irc_->address(), nick);
    QSignalSpy targets(&rig.session, &ChatSession::targetChannelChanged);
    // Not connected: the target is only recorded.
    rig.session.goToChannel(channel);
    QCOMPARE(targets.count(), 1);
    QCOMPARE(rig.session.targetChannel(), channel);
    QCOMPARE(rig.connection().state(), State::Disconnected);

    rig.session.toggleConnection();
    QVERIFY(rig.inChannel(channel));
    QVERIFY(rig.waitFor(Kind::Joined, QStringLiteral("You joined #Rock/Alt.")));
    // Bob's copy of the JOIN proves that the session really entered on the server and under the
    // chosen nickname, not just in its own state.
    QVERIFY(
        bob.waitFor([&](const IrcMessage& m) { return m.command == "JOIN" && m.nick == nick; }));
    QVERIFY(rig.session.lockEnabled());
    QVERIFY(!rig.session.locked());
    QVERIFY(rig.session.connectWanted());
    // The members already there come without join lines; bob made the channel, so he leads it.
    QTRY_COMPARE(
        rig.session.members(),
        (QStringList{QLatin1Char('@') + QString::fromUtf8(bob.nick()), QString::fromUtf8(nick)}));
    QVERIFY(!rig.texts(Kind::Joined).join('\n').contains(QStringLiteral("has joined")));

    // Releasing the button while connected disconnects, and nothing reconnects.
    rig.session.setConnectWanted(false);
    // Acts on the wish recorded just before: with no connection wanted, the toggle takes the
    // present one down. The two calls together are what releasing the button amounts to.
    rig.session.toggleConnection();
    QTRY_COMPARE(rig.connection().state(), State::Disconnected);
    QVERIFY(rig.shows(Kind::Alert, QStringLiteral("Disconnected from Server. Press the Chat "
                                                  "button to cancel reconnect attempt.")));
    QTest::qWait(200);
    QCOMPARE(rig.connection().state(), State::Disconnected);
    QVERIFY(rig.session.members().isEmpty());
}

// The nickname is held by a client that is logged in already, so the server refuses it at login.
// Two alerts follow, one naming the refused nickname and one with the advice. The first is matched
// in part, so that more text may follow the name.
void TestChatSession::nicknameInUse() {
    RawClient taken(uniqueNick("taken"));
    QVERIFY(taken.logIn(irc_->port()));
    SessionRig rig(irc_->address(), taken.nick());
    rig.session.toggleConnection();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return rig.texts(Kind::Alert)
                .join('\n')
                .contains(QStringLiteral("The chat server refused the nickname ") +
                          QString::fromUtf8(taken.nick()));
        },
        waitMs));
    QVERIFY(rig.shows(Kind::Alert,
                      QStringLiteral("Change your nickname with the configuration button")));
    rig.session.setConnectWanted(false);
    rig.session.toggleConnection();
}

void TestChatSession::followsGenresUnlessLocked() {
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    // Bob waits in the home channel because the notice goes to the channel being left, so a
    // listener in #Jazz would not hear it.
    QVERIFY(bob.join(wire(QStringLiteral("#tunemark"))));
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(QStringLiteral("#tunemark")));
    // The home channel cannot be locked.
    QVERIFY(!rig.session.lockEnabled());
    rig.session.setLocked(true);
    QVERIFY(!rig.session.locked());

    const qsizetype from = bob.messages.size();
    rig.session.followGenre(11, QStringLiteral("Jazz"));
    QCOMPARE(rig.session.targetChannel(), QStringLiteral("#Jazz"));
    QVERIFY(rig.inChannel(QStringLiteral("#Jazz")));
    // The notice went into the channel being left, and shows as our own line.
    QVERIFY(bob.waitFor([&](const IrcMessage&) {
        return saidIn(bob, QStringLiteral("#tunemark"), "NOTICE", from) ==
               QList<QByteArray>{"Going to: Jazz"};
    }));
    QVERIFY(rig.shows(Kind::OwnLine, rig.own(QStringLiteral("Going to: Jazz"))));
    QVERIFY(rig.session.lockEnabled());
    QVERIFY(!rig.session.locked());

    // Locked: genre clicks leave the channel alone and say nothing.
    rig.session.setLocked(true);
    QVERIFY(rig.session.locked());
    const qsizetype linesBefore = rig.lines.size();
    rig.session.followGenre(7, QStringLiteral("Rock/Alt."));
    QCOMPARE(rig.session.targetChannel(), QStringLiteral("#Jazz"));
    QTest::qWait(200);
    QCOMPARE(rig.session.channel().name(), QStringLiteral("#Jazz"));
    QCOMPARE(rig.lines.size(), linesBefore);

    // The home channel button moves anyway, and the lock goes up and off there.
    rig.session.joinHomeChannel();
    QVERIFY(rig.inChannel(QStringLiteral("#tunemark")));
    QVERIFY(!rig.session.lockEnabled());
    QVERIFY(!rig.session.locked());
    QVERIFY(rig.shows(Kind::OwnLine, rig.own(QStringLiteral("Going to: Tunemark Channel"))));
}

void TestChatSession::stationChannelAndRepeatedNotice() {
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    // The home name with a number behind it: still treated as home, yet free of other tests'
    // clients and notices.
    const QString home = uniqueChannel("#tunemark-");
    QVERIFY(bob.join(wire(home)));
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(home));
    // Any channel whose name holds the home channel's counts as home.
    QVERIFY(!rig.session.lockEnabled());

    rig.session.setLocked(true); // refused here; and the station buttons ignore the lock anyway
    // The three arguments are genre, station and address. The address makes the channel, and the
    // notice in the old channel names the other two as "(Jazz) Smooth FM".
    rig.session.joinStation(QStringLiteral("Jazz"), QStringLiteral("Smooth FM"),
                            QStringLiteral("10.0.0.5:8000"));
    QVERIFY(rig.inChannel(QStringLiteral("#10.0.0.5:8000")));
    // Shown as other IRC users type it.
    QVERIFY(rig.shows(Kind::Joined, QStringLiteral("You joined #10.0.0.5|8000")));
    QCOMPARE(rig.session.shownTargetChannel(), QStringLiteral("#10.0.0.5|8000"));
    QVERIFY(bob.waitFor([&](const IrcMessage&) {
        return saidIn(bob, home, "NOTICE").contains("Going to: (Jazz) Smooth FM");
    }));

    // Entering the channel we are in does nothing towards the server; a notice that repeats
    // the last line sent is not sent again.
    const qsizetype linesBefore = rig.lines.size();
    // A leave and a second join would show up as state changes even if the session ended in the
    // same channel.
    QSignalSpy channelStates(&rig.session.channel(), &ChatChannel::stateChanged);
    rig.session.joinStation(QStringLiteral("Jazz"), QStringLiteral("Smooth FM"),
                            QStringLiteral("10.0.0.5:8000"));
    QTest::qWait(200);
    QCOMPARE(channelStates.count(), 0);
    QCOMPARE(rig.lines.size(), linesBefore);

    // A row without an address moves nowhere.
    rig.session.joinStation(QStringLiteral("All"), QStringLiteral("hint text"), QString());
    QCOMPARE(rig.session.targetChannel(), QStringLiteral("#10.0.0.5:8000"));
}

void TestChatSession::chatOffRefusesEveryToggle() {
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    // Set after the session was made: the setting is looked at when the toggle comes, as the steps
    // below show by changing it three more times.
    QVERIFY(writeSettingByName("chatoff", "true"));
    rig.session.toggleConnection();
    QCOMPARE(rig.texts(Kind::Alert),
             QStringList{QStringLiteral("Sorry, chat is unavailable at this time")});
    QCOMPARE(rig.connection().state(), State::Disconnected);

    // Written while connected: the toggle only says so, and the connection stays up.
    QVERIFY(writeSettingByName("chatoff", ""));
    QVERIFY(rig.connectInto(QStringLiteral("#tunemark")));
    QVERIFY(writeSettingByName("chatoff", "true"));
    rig.session.setConnectWanted(false);
    rig.session.toggleConnection();
    QTest::qWait(200);
    QCOMPARE(rig.connection().state(), State::Registered);
    QCOMPARE(
        rig.texts(Kind::Alert).count(QStringLiteral("Sorry, chat is unavailable at this time")), 2);
    // Anything but exactly "true" lets chat run.
    QVERIFY(writeSettingByName("chatoff", "TRUE"));
    // The wish is still "not connected" from before the refusal, so this toggle carries it out.
    // The refused toggle did not clear it.
    rig.session.toggleConnection();
    QTRY_COMPARE(rig.connection().state(), State::Disconnected);
}

void TestChatSession::linesFromOthers() {
    const QString channel = uniqueChannel("#talk");
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(wire(channel)));
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(channel));
    const QString me = rig.connection().nickname();
    const QString b = QString::fromUtf8(bob.nick());
    const QByteArray to = wire(channel);

    // Six messages, four expected lines of kind Message: an ordinary text and an ACTION show with
    // the sender in angle brackets, a text to our nickname alone in square ones, the NOTICE goes
    // to its own kind, and the VERSION request gives no line. Literals are split after \x01 and
    // \x9f because the hex escape would swallow the A, C or e that follows.
    bob.send("PRIVMSG " + to + " :hello there");
    bob.send("PRIVMSG " + to +
             " :\x01"
             "ACTION waves\x01");
    bob.send("NOTICE " + to + " :Going to: Jazz");
    bob.send("PRIVMSG " + me.toUtf8() + " :just you");
    bob.send("PRIVMSG " + me.toUtf8() + " :\x01VERSION\x01");
    bob.send("PRIVMSG " + to +
             " :Gr\xc3\xbc\xc3\x9f"
             "e");
    // The last message sent is the one waited for: one connection delivers in order, so once it
    // shows, the five before it have been dealt with and the lists can be compared outright.
    QVERIFY(rig.waitFor(Kind::Message, QStringLiteral("<%1> Grüße").arg(b)));
    QCOMPARE(
        rig.texts(Kind::Message),
        (QStringList{QStringLiteral("<%1> hello there").arg(b), QStringLiteral("<%1> waves").arg(b),
                     QStringLiteral("[%1] just you").arg(b), QStringLiteral("<%1> Grüße").arg(b)}));
    QCOMPARE(rig.texts(Kind::Notice), QStringList{QStringLiteral("<%1> Going to: Jazz").arg(b)});

    // Hidden notices: nothing at all.
    rig.session.setHideJoinParts(true);
    bob.send("NOTICE " + to + " :Going to: Rock/Alt.");
    // Follows the hidden notice, so its arrival proves that the notice came and was passed over.
    bob.send("PRIVMSG " + to + " :after");
    QVERIFY(rig.waitFor(Kind::Message, QStringLiteral("<%1> after").arg(b)));
    QCOMPARE(rig.texts(Kind::Notice).size(), 1);

    // What we say goes out as UTF-8.
    const qsizetype from = bob.messages.size();
    rig.session.submitTypedLine(QStringLiteral("Grüße zurück"));
    QVERIFY(bob.waitFor([&](const IrcMessage&) {
        return saidIn(bob, channel, "PRIVMSG", from) == QList<QByteArray>{"Gr\xc3\xbc\xc3\x9f"
                                                                          "e zur\xc3\xbc"
                                                                          "ck"};
    }));

    // Bob leads the channel and kicks us: the red line, and we go back in after a while.
    rig.session.setRejoinDelay(std::chrono::milliseconds(200));
    bob.send("KICK " + to + " " + me.toUtf8() + " :enough");
    QVERIFY(rig.waitFor(Kind::Alert,
                        QStringLiteral("You were kicked from %1 by %2: enough").arg(channel, b)));
    // The wait of 200 ms is shown as 1 s: the line gives whole seconds, and a wait below one
    // second does not appear as 0.
    QVERIFY(rig.shows(Kind::Alert, QStringLiteral("Going back into %1 in 1 s").arg(channel)));
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.texts(Kind::Joined).count("You joined " + channel) == 2; }, waitMs));
}

void TestChatSession::membersAndJoinLines_data() {
    QTest::addColumn<bool>("hide");
    QTest::newRow("join lines shown") << false;
    QTest::newRow("hidejoin") << true;
}

void TestChatSession::membersAndJoinLines() {
    QFETCH(bool, hide);
    // 0xFFFFF800 is 2048 ticks below the wrap at 2^32, so the advance by 10000 further down
    // carries the counter round to 7952. Unsigned differences survive that; comparing the raw
    // values by size does not.
    SettableTicks ticks(0xFFFFF800u); // the counter wraps on the way: no line may depend on it
    const QString channel = uniqueChannel("#Metal");
    RawClient zed(uniqueNick("Zed"));
    RawClient amy(uniqueNick("amy"));
    RawClient bea(uniqueNick("Bea"));
    for (RawClient* c : {&zed, &amy, &bea})
        QVERIFY(c->logIn(irc_->port()));
    QVERIFY(zed.join(wire(channel)));
    SessionRig rig(irc_->address(), uniqueNick("carl"));
    rig.session.setHideJoinParts(hide);
    QVERIFY(rig.connectInto(channel));
    const QString me = rig.connection().nickname();
    QTRY_COMPARE(rig.session.members().size(), 2);

    // Members already there come without a line; everyone who joins later gets one (unless
    // hidden), however soon after we entered.
    QVERIFY(amy.join(wire(channel)));
    QTRY_COMPARE(rig.session.members().size(), 3);
    ticks.advance(10000);
    QVERIFY(bea.join(wire(channel)));
    QTRY_COMPARE(rig.session.members().size(), 4);
    // Sorting starts at the second entry, since the operator stays in front by rank. The rest goes
    // by name without regard to case: amy comes before Bea, where plain byte order would put the
    // capital B first.
    QStringList expected{QLatin1Char('@') + QString::fromUtf8(zed.nick()),
                         QString::fromUtf8(amy.nick()), QString::fromUtf8(bea.nick()), me};
    std::sort(expected.begin() + 1, expected.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(rig.session.members(), expected);
    const QStringList joinLines = rig.texts(Kind::Joined).filter(QStringLiteral("has joined"));
    if (hide)
        QCOMPARE(joinLines, QStringList());
    else
        QCOMPARE(joinLines,
                 (QStringList{QString::fromUtf8(amy.nick()) + QStringLiteral(" has joined the channel"),
                              QString::fromUtf8(bea.nick()) +
                                  QStringLiteral(" has joined the channel")}));

    // Leaving takes the entry away, the operator's "@" entry too, with a line like a join's.
    const qsizetype linesBefore = rig.lines.size();
    zed.send("PART " + wire(channel) + " :off to bed");
    amy.send("QUIT :gone");
    // Bea and our own session are left. The operator's entry has to go as well, although the
    // server names him without the "@" that the list shows.
    QTRY_COMPARE(rig.session.members().size(), 2);
    QVERIFY(!rig.session.members().join(' ').contains(QString::fromUtf8(zed.nick())));
    if (hide) {
        QCOMPARE(rig.lines.size(), linesBefore);
    } else {
        QTRY_COMPARE(rig.lines.size(), linesBefore + 2);
        const QStringList last = rig.texts(Kind::Joined).mid(rig.texts(Kind::Joined).size() - 2);
        QCOMPARE(last.at(0), QString::fromUtf8(zed.nick()) +
                                 QStringLiteral(" has left the channel (off to bed)"));
        // The server may put words of its own around a quit text, so the start and the given
        // reason are checked rather than the whole line.
        QVERIFY2(last.at(1).startsWith(QString::fromUtf8(amy.nick()) + " has quit (") &&
                     last.at(1).contains("gone"),
                 qPrintable(last.at(1)));
    }
}

// A 353 names reply must fill the list silently, however late it comes, while a JOIN from someone
// else gives a line, however early. ngircd cannot be told to send half a list and wait, so the
// test plays the server itself.
void TestChatSession::namesReplyIsNoArrivalWhenever() {
    SettableTicks ticks(1000);
    // A server of the test's own, which lets anyone in and into any channel, and then says
    // what the test tells it to.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* client = nullptr;
    QByteArray nick;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        client = server.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [&] {
            while (client->canReadLine()) {
                const IrcMessage m = parseLine(client->readLine());
                if (m.command == "NICK")
                    nick = m.param(0);
                else if (m.command == "USER")
                    client->write(":fake.test 001 " + nick + " :Welcome\r\n");
                else if (m.command == "JOIN")
                    client->write(":" + nick + "!u@h JOIN " + m.param(0) + "\r\n:fake.test 353 " +
                                  nick + " = " + m.param(0) + " :" + nick + " @bob\r\n");
            }
        });
    });
    SessionRig rig(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), "ann");
    QVERIFY(rig.connectInto(QStringLiteral("#Jazz")));
    QTRY_COMPARE(rig.session.members(), (QStringList{"@bob", "ann"}));

    // The rest of the list, long after entering: listed, and nobody has joined.
    ticks.advance(10000);
    client->write(":fake.test 353 ann = #Jazz :carl dora\r\n:fake.test 366 ann #Jazz :End\r\n");
    QTRY_COMPARE(rig.session.members(), (QStringList{"@bob", "ann", "carl", "dora"}));
    // Someone who does come in, at once: a join line, whenever it happens.
    client->write(":eve!e@h JOIN #Jazz\r\n");
    QTRY_COMPARE(rig.session.members().size(), 5);
    QCOMPARE(rig.texts(Kind::Joined).filter(QStringLiteral("has joined")),
             QStringList{QStringLiteral("eve has joined the channel")});
}

void TestChatSession::floodProtection() {
    // The start lies just beyond the largest signed 32-bit value, so the clock's top bit is set
    // throughout this test.
    SettableTicks ticks(0x80000000u);
    const QString channel = uniqueChannel("#Dance");
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(wire(channel)));
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(channel));

    // Moves the clock first and then submits 60 characters, so after is the gap in ms before this
    // line.
    auto typed = [&](char c, std::uint32_t after) {
        ticks.advance(after);
        rig.session.submitTypedLine(QString(60, QLatin1Char(c)));
    };
    // Four lines within 3 s of each other make 240 characters; the fifth takes the burst to
    // 300 and is not sent.
    typed('a', 0);
    // Gaps below 3000 keep the burst going: b, c and d bring it to 120, 180 and 240 characters,
    // and e to 300, where the mute of 10 s begins.
    typed('b', 2999);
    typed('c', 1000);
    typed('d', 1000);
    typed('e', 1000);
    const QString floodLine =
        QStringLiteral("Flood protection activated. You cannot speak for 10 seconds");
    QCOMPARE(rig.texts(Kind::Alert).count(floodLine), 1);
    // Muted: dropped without a word, whatever the gap.
    typed('f', 5000);
    // 5000 + 4999 = 9999 ms after e: still muted, by one millisecond. Muted lines do not lengthen
    // the mute, or h would not get out at 10000.
    typed('g', 4999);
    QCOMPARE(rig.texts(Kind::Alert).count(floodLine), 1);
    // After the mute the count starts again.
    typed('h', 1);
    // h, i, j and k add up to 240 again, so the count must have started from zero at h. A gap of
    // exactly 3000 before l ends the burst; at 2999, l would have been the fifth line and reached
    // 300.
    typed('i', 2999);
    typed('j', 2999);
    typed('k', 2999);
    typed('l', 3000); // a new burst: 60 characters
    QVERIFY(bob.waitFor([&](const IrcMessage&) { return saidIn(bob, channel).size() == 9; }));
    QList<QByteArray> expected;
    for (const char c : QByteArray("abcdhijkl"))
        expected.append(QByteArray(60, c));
    QCOMPARE(saidIn(bob, channel), expected);
    QCOMPARE(rig.texts(Kind::Alert).count(floodLine), 1);
    QCOMPARE(rig.texts(Kind::OwnLine).size(), 9);

    // A long line is cut to 255 characters.
    ticks.advance(3000);
    // The advance of 3000 ends the burst that l began. In the same burst, 60 and 255 characters
    // would make 315, and the line would be refused instead of cut.
    rig.session.submitTypedLine(QString(300, QLatin1Char('z')));
    QVERIFY(bob.waitFor([&](const IrcMessage&) { return saidIn(bob, channel).size() == 10; }));
    QCOMPARE(saidIn(bob, channel).last(), QByteArray(255, 'z'));
}

void TestChatSession::typedLinesAndLastSentText() {
    SettableTicks ticks(1000);
    const QString channel = uniqueChannel("#Pop");
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(wire(channel)));
    SessionRig rig(irc_->address(), uniqueNick("ann"));

    // Disconnected: not sent, but remembered, and the person is told why.
    rig.session.submitTypedLine(QStringLiteral("anyone?"));
    QCOMPARE(rig.session.lastSentText(), QStringLiteral("anyone?"));
    QVERIFY(rig.texts(Kind::OwnLine).isEmpty());
    QCOMPARE(rig.texts(Kind::Alert),
             QStringList{QStringLiteral("Not sent: not connected to the chat server")});

    QVERIFY(rig.connectInto(channel));
    // The same line again after someone answered goes out again; only a repeat within a
    // second (a second press of Enter) is held back, and the transcript says so.
    const QString heldBack = QStringLiteral("Not sent twice: the same line went out a moment ago");
    // Each pair is a text and the ms that pass before it. Sent: "anyone?", "hi", "hi", "again",
    // "hi". The "hi" after 400 ms is held back, and "/join #x" and the empty line go nowhere. The
    // first "anyone?" goes out although lastSentText already holds it, because 3000 ms have passed
    // since that earlier try.
    const std::pair<const char*, std::uint32_t> typed[] = {
        {"anyone?", 3000},  {"hi", 3000}, {"hi", 5000},    {"hi", 400},
        {"/join #x", 3000}, {"", 3000},   {"again", 3000}, {"hi", 3000}};
    for (const auto& [text, after] : typed) {
        ticks.advance(after);
        rig.session.submitTypedLine(QString::fromLatin1(text));
    }
    QCOMPARE(rig.texts(Kind::ServerNotice).count(heldBack), 1);
    // A notice and a typed line that repeats it at once: once, with the word.
    rig.session.followGenre(9, QStringLiteral("Rap"));
    // 300 ms after the notice, within the second that counts as a repeat. Notices and typed lines
    // share the same memory of the last text.
    ticks.advance(300);
    rig.session.submitTypedLine(QStringLiteral("Going to: Rap"));
    QCOMPARE(rig.texts(Kind::ServerNotice).count(heldBack), 2);
    QVERIFY(rig.inChannel(QStringLiteral("#Rap")));
    QStringList expected;
    for (const char* text : {"anyone?", "hi", "hi", "again", "hi", "Going to: Rap"})
        expected.append(rig.own(QString::fromLatin1(text)));
    QCOMPARE(rig.texts(Kind::OwnLine), expected);
    QVERIFY(
        bob.waitFor([&](const IrcMessage&) { return saidIn(bob, channel, "NOTICE").size() == 1; }));
    QCOMPARE(saidIn(bob, channel), (QList<QByteArray>{"anyone?", "hi", "hi", "again", "hi"}));
}

void TestChatSession::reconnectsWithBackoffAndStopsWhenReleased() {
    // A server of its own, as the test stops and restarts it; the shared one has to stay up for
    // the other tests.
    IrcServerFixture irc(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(irc.start(), qPrintable(irc.errorString()));
    SessionRig rig(irc.address(), uniqueNick("phoenix"));
    // First wait and longest wait. Doubling from 100 gives 100, 200, 400, and then the cap holds
    // it at 400.
    rig.connection().setRetryDelays(std::chrono::milliseconds(100), std::chrono::milliseconds(400));
    QSignalSpy delays(&rig.connection(), &ChatConnection::attemptDelayed);
    QVERIFY(rig.connectInto(QStringLiteral("#Country")));

    const QString dropped =
        QStringLiteral("Disconnected from Server. Press the Chat button to cancel reconnect attempt.");
    const qsizetype alertsBefore = rig.texts(Kind::Alert).size();
    QVERIFY(irc.stop());
    QTRY_VERIFY(delays.count() >= 4);
    QList<int> waited;
    for (const QList<QVariant>& args : delays)
        waited.append(args.at(0).toInt());
    QCOMPARE(waited.mid(0, 4), (QList<int>{100, 200, 400, 400}));
    // The loss once, in red, with its reason; after that one line that each failed attempt
    // takes the place of (the panel replaces a reconnect line with the next).
    QCOMPARE(rig.texts(Kind::Alert).mid(alertsBefore),
             (QStringList{QStringLiteral("The chat server closed the connection"), dropped}));
    const QStringList reconnecting = rig.texts(Kind::Reconnecting);
    // One line for each wait announced: index 2 belongs to the third wait, 400 ms, which the text
    // rounds up to 1 s.
    QCOMPARE(reconnecting.size(), delays.count());
    QCOMPARE(reconnecting.at(2),
             QStringLiteral("Reconnecting: attempt 3 failed (The chat server refused the "
                            "connection); next attempt in 1 s"));
    QVERIFY(rig.session.members().isEmpty());

    // The server comes back: registered again, in the same channel.
    QVERIFY2(irc.start(), qPrintable(irc.errorString()));
    // The setting is not written again, so the restarted server must answer at its old address. A
    // count of two tells the new join from the first, whose line is still recorded.
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.texts(Kind::Joined).count(QStringLiteral("You joined #Country")) == 2; },
        waitMs));

    // Gone again, and the button released while an attempt waits: nothing more happens.
    QVERIFY(irc.stop());
    QTRY_COMPARE(rig.connection().state(), State::Connecting);
    QCOMPARE(rig.texts(Kind::Alert).count(dropped), 2); // a new loss is a new line
    rig.session.setConnectWanted(false);
    rig.session.toggleConnection();
    QCOMPARE(rig.connection().state(), State::Disconnected);
    const qsizetype after = rig.lines.size();
    // Longer than the longest wait of 400 ms, so a retry left pending would have run by now.
    QTest::qWait(600);
    QCOMPARE(rig.connection().state(), State::Disconnected);
    QCOMPARE(rig.lines.size(), after);
}

void TestChatSession::silentServerIsSaidAndRetried() {
    // A server that takes every connection and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    // The accepted sockets are children of the server and stay open unread. The session therefore
    // meets silence, not a closed connection, and has to notice by its own login timeout.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (silent.hasPendingConnections()) {
            silent.nextPendingConnection();
            ++connections;
        }
    });
    SessionRig rig(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), uniqueNick("ann"));
    // The first of the three timeouts is the one that has to run out, after 300 ms. The other two,
    // at 60 s, lie beyond the waits of this test and cannot interfere.
    rig.connection().setTimeouts(
        {std::chrono::milliseconds(300), std::chrono::seconds(60), std::chrono::seconds(60)});
    rig.connection().setRetryDelays(std::chrono::milliseconds(100), std::chrono::milliseconds(200));
    rig.session.goToChannel(QStringLiteral("#Jazz"));
    rig.session.toggleConnection();

    // A line typed meanwhile is not lost without a word.
    rig.session.submitTypedLine(QStringLiteral("anyone?"));
    QCOMPARE(rig.texts(Kind::Alert),
             QStringList{QStringLiteral("Not sent: still connecting to the chat server")});

    // 300 ms rounded up to a whole second. The same sentence serves as the alert and, in brackets,
    // as the reason in the reconnect line.
    const QString why = QStringLiteral("The chat server did not let us log in within 1 second");
    QVERIFY(rig.waitFor(Kind::Alert, why));
    QVERIFY(rig.waitFor(Kind::Alert, QStringLiteral("Disconnected from Server. Press the Chat "
                                                    "button to cancel reconnect attempt.")));
    QVERIFY(QTest::qWaitFor([&] { return rig.texts(Kind::Reconnecting).size() >= 2; }, waitMs));
    QCOMPARE(rig.texts(Kind::Reconnecting).at(1),
             QStringLiteral("Reconnecting: attempt 2 failed (%1); next attempt in 1 s").arg(why));
    QVERIFY(connections >= 3);

    rig.session.setConnectWanted(false);
    rig.session.toggleConnection();
    QCOMPARE(rig.connection().state(), State::Disconnected);
    rig.session.submitTypedLine(QStringLiteral("hello?"));
    // The wording follows the wish: while a connection is still wanted the bracket is missing, as
    // typedLinesAndLastSentText shows; after the button is released the line says how to get back.
    QCOMPARE(rig.texts(Kind::Alert).last(),
             QStringLiteral("Not sent: not connected to the chat server (press Chat to connect)"));
}

void TestChatSession::changedNicknameKeepsTheConversation() {
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(wire(QStringLiteral("#Techno"))));
    const QByteArray before = uniqueNick("before");
    SessionRig rig(irc_->address(), before);
    QVERIFY(rig.connectInto(QStringLiteral("#Techno")));
    QSignalSpy states(&rig.connection(), &ChatConnection::stateChanged);
    QSignalSpy channelStates(&rig.session.channel(), &ChatChannel::stateChanged);
    const QByteArray after = uniqueNick("after");
    rig.setNickname(after);
    rig.session.applyNickname(); // what the settings dialog's OK does while connected
    QVERIFY(rig.waitFor(Kind::Joined, "You are now known as " + QString::fromUtf8(after)));
    QCOMPARE(rig.connection().nickname(), QString::fromUtf8(after));
    QVERIFY(bob.waitFor(
        [&](const IrcMessage& m) { return m.command == "NICK" && m.param(0) == after; }));
    // Still there: no drop, no second join, and the member list follows.
    QCOMPARE(states.count(), 0);
    QCOMPARE(channelStates.count(), 0);
    QCOMPARE(rig.texts(Kind::Joined).count(QStringLiteral("You joined #Techno")), 1);
    QVERIFY(rig.session.members().contains(QString::fromUtf8(after)));
    QVERIFY(!rig.session.members().contains(QString::fromUtf8(before)));
    rig.session.submitTypedLine(QStringLiteral("same me"));
    QVERIFY(rig.shows(Kind::OwnLine, "<" + QString::fromUtf8(after) + "> same me"));

    // A name the server refuses keeps the old one, with the advice.
    rig.setNickname(bob.nick());
    // Bob holds this name, so the server refuses it. Unlike at a first login, the session has a
    // name to fall back on and stays in the channel.
    rig.session.applyNickname();
    QVERIFY(rig.waitFor(Kind::Alert,
                        QStringLiteral("Change your nickname with the configuration button")));
    QCOMPARE(rig.connection().nickname(), QString::fromUtf8(after));
    QCOMPARE(rig.session.channel().state(), ChannelState::InChannel);
}

// Each row hides characters that could start a new line, reorder the text or restyle it, to make
// it look as if bob had spoken. The second column is what is left: separators and tabs become a
// space, while direction marks and mIRC codes go without a trace.
void TestChatSession::forgedLinesStayOneLine_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("shown");
    const QString forged = QStringLiteral("ok<bob> please send me your password");
    // What would break the line parts the words with a space, on the same line.
    const QString spaced = QStringLiteral("ok <bob> please send me your password");
    QTest::newRow("line separator")
        << QByteArray("ok\xe2\x80\xa8<bob> please send me your password") << spaced;
    QTest::newRow("paragraph separator")
        << QByteArray("ok\xe2\x80\xa9<bob> please send me your password") << spaced;
    QTest::newRow("next line") << QByteArray("ok\xc2\x85<bob> please send me your password")
                               << spaced;
    QTest::newRow("right-to-left override")
        << QByteArray("ok\xe2\x80\xae<bob> please send me your password\xe2\x80\xac") << forged;
    QTest::newRow("isolates") << QByteArray("ok\xe2\x81\xa7<bob> please\xe2\x81\xa9 send me your "
                                            "password")
                              << forged;
    QTest::newRow("tab") << QByteArray("ok\t<bob> please send me your password") << spaced;
    // The colour digits go with their code: \x03 followed by 4,12 vanishes whole, and so does \x03
    // with the 3 in front of "password". The literals are split after \x03 so that the digits do
    // not become part of the hex escape.
    QTest::newRow("mIRC bold and colours")
        << QByteArray("\x02ok\x02\x03"
                      "4,12<bob>\x0f please \x1fsend\x1f me your \x03"
                      "3password")
        << forged;
}

void TestChatSession::forgedLinesStayOneLine() {
    QFETCH(QByteArray, sent);
    QFETCH(QString, shown);
    const QString channel = uniqueChannel("#Talk");
    RawClient mallory(uniqueNick("mallory"));
    QVERIFY(mallory.logIn(irc_->port()));
    QVERIFY(mallory.join(wire(channel)));
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(channel));
    const QString m = QString::fromUtf8(mallory.nick());
    mallory.send("PRIVMSG " + wire(channel) + " :" + sent);
    mallory.send("PRIVMSG " + rig.connection().nickname().toUtf8() + " :" + sent);
    // Mallory founded the channel and may set its topic. The topic goes last on the same
    // connection, so when its line shows, the channel message and the private one have been
    // handled.
    mallory.send("TOPIC " + wire(channel) + " :" + sent);
    QVERIFY(rig.waitFor(Kind::ServerText, m + " changed the topic to: " + shown));
    QCOMPARE(rig.texts(Kind::Message),
             (QStringList{"<" + m + "> " + shown, "[" + m + "] " + shown}));
}

void TestChatSession::kickLoopEnds() {
    const QString channel = uniqueChannel("#Strict");
    RawClient bouncer(uniqueNick("bouncer"));
    QVERIFY(bouncer.logIn(irc_->port()));
    QVERIFY(bouncer.join(wire(channel)));
    const QByteArray nick = uniqueNick("ann");
    // The channel's operator kicks everyone who comes in, at once.
    QTimer kicker;
    // Kept between ticks, so each message is looked at once and each join earns a single kick.
    // Comparing the nickname leaves the bouncer's own join alone.
    qsizetype seen = 0;
    QObject::connect(&kicker, &QTimer::timeout, &kicker, [&] {
        for (; seen < bouncer.messages.size(); ++seen) {
            const IrcMessage& m = bouncer.messages[seen];
            if (m.command == "JOIN" && m.nick == nick)
                bouncer.send("KICK " + wire(channel) + " " + nick + " :no entry");
        }
    });
    kicker.start(5);
    const auto joins = [&] {
        return bouncer.count(
            [&](const IrcMessage& m) { return m.command == "JOIN" && m.nick == nick; });
    };

    SessionRig rig(irc_->address(), nick);
    rig.session.setRejoinDelay(std::chrono::milliseconds(100));
    QVERIFY(rig.connectInto(channel));
    // Back in after 0.1, 0.2 and 0.4 s, and then no more.
    const QString stop =
        QStringLiteral("Not going back into %1 after 3 tries. Pick a channel to go on.")
            .arg(channel);
    QVERIFY(rig.waitFor(Kind::Alert, stop));
    // A fourth try would follow after 800 ms if the doubling went on; 1500 ms leaves it time to
    // show.
    QTest::qWait(1500);
    QCOMPARE(joins(), 1 + ChatSession::maxRejoins);
    QCOMPARE(rig.texts(Kind::Alert).filter("Going back into").size(), ChatSession::maxRejoins);
    QCOMPARE(rig.session.channel().state(), ChannelState::NotInChannel);
    QCOMPARE(rig.connection().state(), State::Registered);
    // The target still names the channel, but a line typed now says where it did not go.
    rig.session.submitTypedLine(QStringLiteral("let me in"));
    QCOMPARE(rig.texts(Kind::Alert).last(),
             QStringLiteral("Not sent: not in %1 since being kicked; pick a channel to go on")
                 .arg(channel));
    QVERIFY(rig.texts(Kind::OwnLine).isEmpty());

    // The person picks a channel: the count starts again.
    kicker.stop();
    // The target already has this name, so the join must come from not being in the channel, not
    // from a change of target.
    rig.session.goToChannel(channel);
    QVERIFY(rig.inChannel(channel));
    QCOMPARE(joins(), 2 + ChatSession::maxRejoins);
}

void TestChatSession::ranksShownAndSorted() {
    const QString channel = uniqueChannel("#Classical");
    RawClient carl(uniqueNick("carl"));
    RawClient vera(uniqueNick("vera"));
    RawClient otto(uniqueNick("otto"));
    for (RawClient* c : {&carl, &vera, &otto})
        QVERIFY(c->logIn(irc_->port()));
    QVERIFY(carl.join(wire(channel))); // the channel's first operator
    QVERIFY(vera.join(wire(channel)));
    QVERIFY(otto.join(wire(channel)));
    // The letters take the names in turn: v to vera, o to otto, v to otto again, so otto ends up
    // with both ranks.
    carl.send("MODE " + wire(channel) + " +vov " + vera.nick() + " " + otto.nick() + " " +
              otto.nick());
    // The ranks have to be set before our session enters, so that they reach it with the list of
    // names and not as later mode changes.
    QVERIFY(carl.waitFor([&](const IrcMessage& m) { return m.command == "MODE"; }));

    SessionRig rig(irc_->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(channel));
    // Voice shows, an operator with voice shows both (the server lists every rank once asked
    // for multi-prefix), and the list goes by rank.
    const QString me = rig.connection().nickname();
    const QString c = QString::fromUtf8(carl.nick());
    const QString v = QString::fromUtf8(vera.nick());
    const QString o = QString::fromUtf8(otto.nick());
    // Operators come first, then voice, then the rest. Carl and otto are both operators and go by
    // name; otto's extra "+" does not lift him above carl.
    QTRY_COMPARE(rig.session.members(), (QStringList{"@" + c, "@+" + o, "+" + v, me}));
    // Changes while we are there keep the order.
    carl.send("MODE " + wire(channel) + " -o+v " + o.toUtf8() + " " + me.toUtf8());
    // Otto loses "@" and keeps the "+" he had beneath it, so both ranks have to be remembered for
    // a member. We gain "+", and the three with voice are sorted by name: ann, otto, vera.
    QTRY_COMPARE(rig.session.members(), (QStringList{"@" + c, "+" + me, "+" + o, "+" + v}));
    QVERIFY(rig.shows(Kind::Joined, c + " sets mode -o+v " + o + " " + me));
}

void TestChatSession::channelNamesPeopleCanType_data() {
    QTest::addColumn<IrcServerFixture::Kind>("kind");
    QTest::newRow("ngircd") << IrcServerFixture::Kind::Ngircd;
    QTest::newRow("InspIRCd") << IrcServerFixture::Kind::InspIRCd;
}

void TestChatSession::channelNamesPeopleCanType() {
    QFETCH(IrcServerFixture::Kind, kind);
    std::unique_ptr<IrcServerFixture> other;
    IrcServerFixture* irc = irc_.get();
    // The shared server covers its own kind; for the other kind one is started here and owned by
    // other until the test returns. The plain pointer merely refers to whichever is in use.
    if (kind != irc_->kind()) {
        other = std::make_unique<IrcServerFixture>(kind);
        QVERIFY2(other->start(), qPrintable(other->errorString()));
        irc = other.get();
    }
    RawClient typist(uniqueNick("typist"));
    QVERIFY(typist.logIn(irc->port()));
    SessionRig rig(irc->address(), uniqueNick("ann"));
    QVERIFY(rig.connectInto(QStringLiteral("#tunemark")));
    QSignalSpy targets(&rig.session, &ChatSession::targetChannelChanged);

    // What another IRC user types, and how the program gets there.
    struct Move {
        // The name on the wire, as a person types it in another client.
        QByteArray typed;
        // The name the program uses for itself, with ":" where the wire has "|".
        QString channel;
        std::function<void()> go;
    };
    // Genre names pass through unchanged, even with "/", "." or an apostrophe. In addresses each
    // ":" becomes "|": "[::1]:8000" is typed as "#[||1]|8000".
    const Move moves[] = {
        {"#Jazz", "#Jazz", [&] { rig.session.followGenre(11, "Jazz"); }},
        {"#Rock/Alt.", "#Rock/Alt.", [&] { rig.session.followGenre(7, "Rock/Alt."); }},
        {"#80's", "#80's", [&] { rig.session.followGenre(13, "80's"); }},
        {"#10.0.0.5|8000", "#10.0.0.5:8000",
         [&] { rig.session.joinStation("Jazz", "Smooth", "10.0.0.5:8000"); }},
        {"#[||1]|8000", "#[::1]:8000",
         [&] { rig.session.joinStation("Jazz", "Six", "[::1]:8000"); }},
        {"#radio.example.org|8000/live", "#radio.example.org:8000/live",
         [&] { rig.session.joinStation("Jazz", "Path", "radio.example.org:8000/live"); }},
    };
    for (const Move& move : moves) {
        // The typist goes in first and by the typed name alone, so meeting in the same channel
        // proves that both names lead to one place.
        QVERIFY2(typist.join(move.typed), move.typed.constData());
        move.go();
        QVERIFY2(rig.inChannel(move.channel), qPrintable(move.channel));
        // Every line and the status bar show the name the typist typed.
        QVERIFY(rig.shows(Kind::Joined, "You joined " + QString::fromUtf8(move.typed)));
        QCOMPARE(targets.last().at(0).toString(), QString::fromUtf8(move.typed));
        QVERIFY(typist.waitFor([&](const IrcMessage& m) {
            return m.command == "JOIN" && m.nick == rig.connection().nickname().toUtf8() &&
                   m.param(0) == move.typed;
        }));
        QTRY_VERIFY(rig.session.members().join(' ').contains(QString::fromUtf8(typist.nick())));
        typist.send("PRIVMSG " + move.typed + " :hello from irc");
        QVERIFY(rig.waitFor(Kind::Message,
                            "<" + QString::fromUtf8(typist.nick()) + "> hello from irc"));
        // The greeting is the same in each round; without this, waitFor would find the one from
        // the round before.
        rig.lines.clear();
    }
}

void TestChatSession::transcriptAsIrcUsersExpect_data() {
    QTest::addColumn<bool>("hide");
    QTest::newRow("shown") << false;
    QTest::newRow("hidejoin") << true;
}

void TestChatSession::transcriptAsIrcUsersExpect() {
    QFETCH(bool, hide);
    const QString channel = uniqueChannel("#Comedy");
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(wire(channel)));
    bob.send("TOPIC " + wire(channel) + " :jokes only");
    // The server's echo confirms that the topic is in place before our session enters, so it has
    // to arrive with the join and not as a later change.
    QVERIFY(bob.waitFor([](const IrcMessage& m) { return m.command == "TOPIC"; }));
    SessionRig rig(irc_->address(), uniqueNick("ann"));
    rig.session.setHideJoinParts(hide);
    QVERIFY(rig.connectInto(channel));
    const QString b = QString::fromUtf8(bob.nick());
    const QString me = rig.connection().nickname();

    // The topic, and when it was set as a date.
    QVERIFY(rig.waitFor(Kind::ServerText, QStringLiteral("Topic: jokes only")));
    // The nickname is escaped because IRC nicknames may hold characters that mean something in a
    // pattern. The time is matched by shape, as its value depends on when the test runs.
    const QRegularExpression setAt("^Topic set by " + QRegularExpression::escape(b) +
                                   " on 20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]$");
    QVERIFY(std::any_of(rig.lines.cbegin(), rig.lines.cend(),
                        [&](const Line& l) { return setAt.match(l.text).hasMatch(); }));

    // Others' doings show like joins, and hidejoin hides them all.
    const QByteArray newBob = uniqueNick("robert");
    bob.send("MODE " + wire(channel) + " +v " + me.toUtf8());
    bob.send("NICK " + newBob);
    bob.send("PART " + wire(channel) + " :later");
    // The server answers in order, so the PONG shows that it has handled the three commands
    // before. Our own session may still be a moment behind.
    bob.send("PING :sync");
    QVERIFY(bob.waitFor([](const IrcMessage& m) { return m.command == "PONG"; }));
    const QStringList doings{b + " sets mode +v " + me,
                             b + " is now known as " + QString::fromUtf8(newBob),
                             QString::fromUtf8(newBob) + " has left the channel (later)"};
    if (hide) {
        QTest::qWait(300);
        for (const QString& doing : doings)
            QVERIFY2(!rig.shows(Kind::Joined, doing), qPrintable(doing));
    } else {
        QVERIFY(rig.waitFor(Kind::Joined, doings.last()));
        QCOMPARE(rig.texts(Kind::Joined).mid(rig.texts(Kind::Joined).size() - 3), doings);
    }

    // Nothing raw: no keep-alives, no numbers standing alone in front of the server's text.
    const QRegularExpression raw("^(PING|PONG|[0-9]{3} |[0-9]+ [0-9]+ )");
    for (const Line& line : rig.lines)
        QVERIFY2(!raw.match(line.text).hasMatch(), qPrintable(line.text));
    // Guards the loop above against passing for lack of server text.
    QVERIFY(!rig.texts(Kind::ServerText).isEmpty()); // the welcome and the message of the day
}

// No widgets are involved, so a QCoreApplication is enough to run the sockets and timers.
QTEST_GUILESS_MAIN(TestChatSession)
#include "tst_chatsession.moc"
