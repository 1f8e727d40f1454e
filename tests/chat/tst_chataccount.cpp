// Logging in to an account and the IRCv3 capabilities, against InspIRCd linked to Atheme's
// services (an account registered through NickServ, then SASL), with raw clients playing the
// other members; and against ngircd, which offers no log-in.

#include "chat/channelmembers.h"
#include "chat/channelname.h"
#include "chat/chatsession.h"
#include "model/settings.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;
using State = ChatConnection::State;
using Kind = ChatSession::LineKind;

namespace {

// Runs a ChatSession against real servers, and a bare ChatConnection against a scripted one, to
// check what the person is shown, which capabilities are in use and which lines go out.
// initTestCase starts the InspIRCd server and registers one account that the later tests share;
// init gives each test a new home. Rig records the session's signals, and ScriptedServer the
// client's lines, while the waits keep the event loop running. This limit in milliseconds is for
// one such wait, which returns as soon as its condition holds.
constexpr int waitMs = 10000;
// Six bytes long, which the password lengths in negotiationAsWritten_data count on. It doubles as
// the nickname that registers the account.
const QByteArray account = "dj_ann";
const QByteArray password = "sekrit12";

struct Line {
    Kind kind;
    QString text;
    QDateTime when;
};

// A session with its lines and states recorded.
struct Rig {
    Rig(const QString& server, const QByteArray& nickname) {
        // The session member is already constructed when this body runs, so the tests rely on it
        // reading the address later, when it connects.
        writeSetting(setting::ChatServer, server.toUtf8());
        session.setNicknameSource([nickname] { return nickname; });
        // The lambdas capture this, so a Rig must stay where it was built; its QObject member
        // rules out copying.
        QObject::connect(&session, &ChatSession::lineAdded, &session,
                         [this](Kind kind, const QString& text, const QDateTime& when) {
                             lines.append({kind, text, when});
                         });
        // Every change is kept, not just the latest, so a test can count how often a state was
        // entered.
        QObject::connect(&session.connection(), &ChatConnection::stateChanged, &session,
                         [this](State state) { states.append(state); });
    }
    QStringList texts(Kind kind) const {
        QStringList found;
        for (const Line& line : lines) {
            if (line.kind == kind)
                found.append(line.text);
        }
        return found;
    }
    // Looks at all lines so far, so it returns at once if the same text came earlier; wait for a
    // text that is new in the test.
    bool waitFor(Kind kind, const QString& text) {
        return QTest::qWaitFor([&] { return texts(kind).contains(text); }, waitMs);
    }
    // Needs the state and the name together, so still being in another channel does not pass.
    bool inChannel(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                return session.channel().state() == ChatChannel::State::InChannel &&
                       session.channel().name() == name;
            },
            waitMs);
    }
    // Searched anew on each call, as rows may move when members come and go. For an absent member
    // the index is invalid and its data reads as false or null, so check isValid() before relying
    // on a "not away".
    QModelIndex memberIndex(const QByteArray& nick) {
        ChannelMembers& members = session.memberModel();
        for (int row = 0; row < members.rowCount(); ++row) {
            const QModelIndex index = members.index(row);
            if (index.data(ChannelMembers::NicknameRole).toString() == QString::fromUtf8(nick))
                return index;
        }
        return {};
    }

    ChatSession session;
    QList<Line> lines;
    QList<State> states;
};

// A server that says what the test tells it to, to one client, and keeps what it is sent.
class ScriptedServer final : public QObject {
public:
    ScriptedServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // The socket belongs to server_. A second connection would take over client_, so use
            // one client for each server.
            client_ = server_.nextPendingConnection();
            connect(client_, &QTcpSocket::readyRead, this, [this] {
                buffer_ += client_->readAll();
                qsizetype end;
                // TCP keeps no line borders: one read may bring several lines or half of one.
                // Whole lines are taken out here, and the rest waits in buffer_ for the next read.
                while ((end = buffer_.indexOf("\r\n")) >= 0) {
                    lines.append(buffer_.left(end));
                    buffer_.remove(0, end + 2);
                }
            });
        });
    }
    // Port 0 lets the system choose a free one, so address() means something only after this
    // succeeded.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    // client_ is null until somebody connects; the test first waits for a line from the client.
    void send(const QByteArray& line) { client_->write(line + "\r\n"); }
    // The first line from `from` on that starts so; empty after the wait.
    QByteArray waitForLine(const QByteArray& start, qsizetype from = 0) {
        QByteArray found;
        // The result is not needed: after a timeout found is still empty, and callers test for
        // that.
        [[maybe_unused]] const bool arrived = QTest::qWaitFor(
            [&] {
                // Starts over from `from` each time, so lines that arrived before the call count
                // too. Callers get the whole line, for instance "CAP LS 302" for the start "CAP
                // LS".
                for (qsizetype i = from; i < lines.size(); ++i) {
                    if (lines[i].startsWith(start)) {
                        found = lines[i];
                        return true;
                    }
                }
                return false;
            },
            waitMs);
        return found;
    }

    QList<QByteArray> lines;

private:
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QByteArray buffer_;
};

} // namespace

class TestChatAccount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logsInWithSasl();
    void capabilitiesInUse();
    void refusedPasswordIsSaidAndNotRetried();
    void serverWithoutLogIn();
    void negotiationAsWritten_data();
    void negotiationAsWritten();

private:
    // One server for all tests, so each client takes a nickname of its own to avoid clashes.
    std::unique_ptr<IrcServerFixture> irc_;
    std::unique_ptr<TemporaryHome> home_;
};

void TestChatAccount::initTestCase() {
    irc_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::InspIRCd);
    // Has to come before start(), which brings the server up with the services linked.
    irc_->enableServices();
    QVERIFY2(irc_->start(20000), qPrintable(irc_->errorString()));
    // The account, registered the way people do it: as that nickname, through NickServ.
    RawClient owner(account);
    QVERIFY(owner.logIn(irc_->port()));
    owner.send("PRIVMSG NickServ :REGISTER " + password + " ann@tunemark.test");
    // Waiting for the confirmation makes sure the account exists before the owner quits and the
    // first test logs in.
    QVERIFY(owner.waitFor([](const IrcMessage& m) {
        return m.command == "NOTICE" && m.nick == "NickServ" && m.param(1).contains("registered");
    }));
    owner.send("QUIT");
}

void TestChatAccount::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void TestChatAccount::cleanup() {
    // The test's Rig is a local and already gone here, so the home outlives the session that used
    // it.
    home_.reset();
}

void TestChatAccount::logsInWithSasl() {
    // Another nickname than the account's: the log-in is the account, not the name.
    Rig rig(irc_->address(), "annie");
    rig.session.setAccount(QString::fromUtf8(account), password);
    // Asked for before there is a connection: the session remembers the channel and joins it once
    // registered.
    rig.session.goToChannel(QStringLiteral("#Jazz"));
    rig.session.toggleConnection();
    QVERIFY(rig.inChannel(QStringLiteral("#Jazz")));
    QVERIFY2(
        rig.texts(Kind::ServerText).contains(QStringLiteral("You are now logged in as dj_ann")),
        qPrintable(rig.texts(Kind::ServerText).join('\n')));
    QVERIFY(rig.session.connection().hasCapability("sasl"));
    QVERIFY(rig.texts(Kind::Alert).isEmpty());

    // The server tells others whose account it is.
    RawClient bob("bob_who");
    QVERIFY(bob.logIn(irc_->port()));
    bob.send("WHOIS annie");
    // Parameter 0 of the reply is the one who asked, bob_who; the nickname and its account follow.
    QVERIFY(bob.waitFor([](const IrcMessage& m) {
        return m.command == "330" && m.param(1) == "annie" && m.param(2) == account;
    }));

    // A changed password logs in again with it, and the wrong one is refused.
    rig.session.setAccount(QString::fromUtf8(account), "not-it");
    QVERIFY(rig.waitFor(Kind::Alert,
                        QStringLiteral("The chat server refused the account name or password")));
    // A refusal also ends the wish to be connected, even though the first log-in had worked.
    QVERIFY(!rig.session.connectWanted());
}

void TestChatAccount::capabilitiesInUse() {
    const QString channel = QStringLiteral("#Talk");
    // Raw clients must use the name as it goes over the wire, while the session takes the name
    // people read.
    const QByteArray wire = channelWireName(channel.toUtf8());
    RawClient bob("bob_caps");
    RawClient carol("carol_caps");
    // Both log-ins are started before either is waited for, so they run side by side.
    bob.startLogIn(irc_->port());
    carol.startLogIn(irc_->port());
    QVERIFY(QTest::qWaitFor([&] { return bob.loggedIn() && carol.loggedIn(); }, waitMs));
    QVERIFY(bob.join(wire));
    QVERIFY(carol.join(wire));
    // Away before we come in: the names list does not say so, the server's WHO does.
    carol.send("AWAY :on the phone");

    Rig rig(irc_->address(), "ann_caps");
    rig.session.goToChannel(channel);
    rig.session.toggleConnection();
    QVERIFY(rig.inChannel(channel));
    for (const QByteArrayView name : {"server-time", "echo-message", "away-notify",
                                      "account-notify", "message-tags", "multi-prefix"})
        QVERIFY2(rig.session.connection().hasCapability(name), name.data());
    // No account was set: no log-in asked for.
    QVERIFY(!rig.session.connection().hasCapability("sasl"));

    // First that she is listed, then that she is away: the answer to WHO comes after the names,
    // and an absent member would read as not away.
    QTRY_VERIFY(rig.memberIndex(carol.nick()).isValid());
    QTRY_VERIFY(rig.memberIndex(carol.nick()).data(ChannelMembers::AwayRole).toBool());
    // Bob is the counter-check that members are not all marked away.
    QVERIFY(!rig.memberIndex(bob.nick()).data(ChannelMembers::AwayRole).toBool());
    // Away and back as it happens, with the reason.
    bob.send("AWAY :lunch");
    QTRY_VERIFY(rig.memberIndex(bob.nick()).data(ChannelMembers::AwayRole).toBool());
    QCOMPARE(rig.memberIndex(bob.nick()).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Away: lunch"));
    // AWAY without a reason means being back.
    carol.send("AWAY");
    QTRY_VERIFY(!rig.memberIndex(carol.nick()).data(ChannelMembers::AwayRole).toBool());
    QVERIFY(rig.memberIndex(carol.nick()).data(Qt::ToolTipRole).isNull());
    // Going away is no line in the transcript.
    QVERIFY(!rig.texts(Kind::ServerText).join('\n').contains(QStringLiteral("AWAY")));

    // Lines carry the server's time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    bob.send("PRIVMSG " + wire + " :what time is it");
    QVERIFY(rig.waitFor(Kind::Message, QStringLiteral("<bob_caps> what time is it")));
    // waitFor has just found this text, so the search cannot end at cend() and the iterator can be
    // dereferenced.
    const auto said = std::find_if(rig.lines.cbegin(), rig.lines.cend(), [](const Line& line) {
        return line.text == QStringLiteral("<bob_caps> what time is it");
    });
    QVERIFY(said->when.isValid());
    // The stamp is the server's, so five seconds of slack are allowed on either side.
    QVERIFY(said->when >= before && said->when <= QDateTime::currentDateTimeUtc().addSecs(5));

    // Our own line shows once, as the server passed it on, with its time.
    const qsizetype bobHeard = bob.messages.size();
    rig.session.submitTypedLine(QStringLiteral("half past"));
    QVERIFY(rig.waitFor(Kind::OwnLine, QStringLiteral("<ann_caps> half past")));
    QVERIFY(bob.waitFor(
        [](const IrcMessage& m) { return m.command == "PRIVMSG" && m.param(1) == "half past"; },
        bobHeard));
    // Gives a second copy time to arrive; without the pause the count of 1 could be taken too
    // early.
    QTest::qWait(200);
    QCOMPARE(rig.texts(Kind::OwnLine).count(QStringLiteral("<ann_caps> half past")), 1);
    const auto own = std::find_if(rig.lines.cbegin(), rig.lines.cend(), [](const Line& line) {
        return line.text == QStringLiteral("<ann_caps> half past");
    });
    QVERIFY(own->when.isValid());
    // The echo arrives like any message in the channel, so it must be recognised as ours and not
    // be shown as somebody else's.
    QVERIFY(rig.texts(Kind::Message).filter(QStringLiteral("half past")).isEmpty());

    // A member logging in is known by the account.
    bob.send("PRIVMSG NickServ :IDENTIFY " + account + " " + password);
    // The nickname stays bob_caps: the account is learnt from the server's notice, not from the
    // name.
    QTRY_COMPARE(rig.session.memberModel().account(bob.nick()), account);
    QVERIFY(rig.memberIndex(bob.nick())
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("Logged in as dj_ann")));
}

void TestChatAccount::refusedPasswordIsSaidAndNotRetried() {
    Rig rig(irc_->address(), "ann_wrong");
    // Retries after 100 ms would show several times within the 500 ms waited below. With long
    // delays, a single Connecting would prove nothing.
    rig.session.connection().setRetryDelays(std::chrono::milliseconds(100),
                                            std::chrono::milliseconds(100));
    rig.session.setAccount(QString::fromUtf8(account), "wrong-password");
    rig.session.toggleConnection();
    QVERIFY(rig.waitFor(Kind::Alert,
                        QStringLiteral("The chat server refused the account name or password")));
    QVERIFY(rig.texts(Kind::Alert)
                .contains(QStringLiteral(
                    "Change the chat account name or password with the configuration button")));
    // Waits for the end of the connection first, as the alerts about the password may come before
    // it.
    QTRY_COMPARE(rig.session.connection().state(), State::Disconnected);
    QVERIFY(rig.texts(Kind::Alert)
                .contains(QStringLiteral("Disconnected from Server. Not connecting again until you "
                                         "press the Chat button.")));
    QTest::qWait(500);
    // One attempt in all, and the next check shows it never got as far as being registered: the
    // refusal comes during the log-in.
    QCOMPARE(rig.states.count(State::Connecting), 1);
    QVERIFY(!rig.states.contains(State::Registered));
    QVERIFY(!rig.session.connectWanted());
}

void TestChatAccount::serverWithoutLogIn() {
    // Declared before the Rig, so the session is destroyed first and the server is still there
    // while it closes.
    IrcServerFixture ngircd(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(ngircd.start(), qPrintable(ngircd.errorString()));
    Rig rig(ngircd.address(), "ann_plain");
    rig.session.setAccount(QString::fromUtf8(account), password);
    rig.session.goToChannel(QStringLiteral("#Jazz"));
    rig.session.toggleConnection();
    // Said, and the chat goes on without the account; nothing of it is sent.
    QVERIFY(rig.inChannel(QStringLiteral("#Jazz")));
    // The alerts are joined and searched for a part of the sentence, since the full wording has
    // more around it.
    QVERIFY2(rig.texts(Kind::Alert)
                 .join('\n')
                 .contains(QStringLiteral("does not offer logging in with an account")),
             qPrintable(rig.texts(Kind::Alert).join('\n')));
    QVERIFY(!rig.session.connection().hasCapability("sasl"));
    // Without echo-message our line shows as it goes out.
    rig.session.submitTypedLine(QStringLiteral("hello"));
    // Checked without waiting, because no echo is needed first. Comparing the whole list also
    // rules out a second copy.
    QCOMPARE(rig.texts(Kind::OwnLine), QStringList{QStringLiteral("<ann_plain> hello")});
}

void TestChatAccount::negotiationAsWritten_data() {
    QTest::addColumn<QList<QByteArray>>("offers"); // the server's CAP LS lines
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("request"); // what the client asks for
    QTest::addColumn<int>("pieces");         // AUTHENTICATE lines after PLAIN; 0: no log-in
    // "dj_ann\0dj_ann\0" is 14 bytes; base64 turns each 3 into 4.
    const QByteArray fits(300 - 14, 'p');      // 400 characters of base64: "+" must follow
    // 14 + 386 = 400 bytes make 134 groups of three, the last one padded, so 536 characters: one
    // piece of 400 and one of 136.
    const QByteArray overflows(400 - 14, 'p'); // two pieces
    // The "*" after LS says that more follows, so the client must hold its request until the
    // second line. The request keeps the offered order, drops the mechanisms after "sasl=" and
    // leaves out chghost. The answer is 22 bytes, 32 characters, so one piece.
    QTest::newRow("list in two lines")
        << QList<QByteArray>{"CAP * LS * :multi-prefix sasl=EXTERNAL,PLAIN away-notify",
                             "CAP * LS :server-time echo-message chghost message-tags"}
        << password
        << QByteArray("CAP REQ :multi-prefix sasl away-notify server-time "
                      "echo-message message-tags")
        << 1;
    // sasl is offered but not with PLAIN, so it is not asked for, while server-time still is. A
    // single name goes without a colon.
    QTest::newRow("no PLAIN") << QList<QByteArray>{"CAP * LS :sasl=EXTERNAL server-time"}
                              << password << QByteArray("CAP REQ server-time") << 0;
    // A bare "sasl" names no mechanisms, and PLAIN is tried. The answer fills one piece of 400
    // exactly, so a lone "+" follows as the second line to mark the end.
    QTest::newRow("answer of exactly one piece")
        << QList<QByteArray>{"CAP * LS :sasl"} << fits << QByteArray("CAP REQ sasl") << 2;
    QTest::newRow("answer of two pieces") << QList<QByteArray>{"CAP * LS :sasl=PLAIN"} << overflows
                                          << QByteArray("CAP REQ sasl") << 2;
}

void TestChatAccount::negotiationAsWritten() {
    QFETCH(QList<QByteArray>, offers);
    // This local hides the constant of the same name: from here on it is the row's password.
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, request);
    QFETCH(int, pieces);
    ScriptedServer fake;
    QVERIFY(fake.listen());
    ChatConnection chat;
    chat.setAccount(QString::fromUtf8(account), password);
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    QVERIFY(chat.connectToServer(fake.address(), QStringLiteral("ann")));
    QCOMPARE(fake.waitForLine("CAP LS"), QByteArray("CAP LS 302"));
    // USER has to arrive before the server has answered anything: the client does not hold it back
    // for the capability list.
    QVERIFY(!fake.waitForLine("USER").isEmpty());
    for (const QByteArray& offer : offers)
        fake.send(":fake.test " + offer);
    QCOMPARE(fake.waitForLine("CAP REQ"), request);
    // Searching from 4 finds the blank after REQ, so "CAP REQ sasl" gives "sasl". A colon before a
    // longer list is removed, because the ACK already has its own.
    fake.send(":fake.test CAP ann ACK :" +
              request.mid(request.indexOf(' ', 4) + 1).replace(":", ""));
    if (pieces > 0) {
        QCOMPARE(fake.waitForLine("AUTHENTICATE"), QByteArray("AUTHENTICATE PLAIN"));
        // The answer must start after this point, as "AUTHENTICATE PLAIN" has the same beginning
        // and is already in the list.
        const qsizetype from = fake.lines.size();
        fake.send("AUTHENTICATE +");
        // At least this many; the exact count is checked after the loop, so an extra line fails
        // there.
        QVERIFY(QTest::qWaitFor([&] { return fake.lines.size() >= from + pieces; }, waitMs));
        QByteArray answer;
        for (qsizetype i = from; i < fake.lines.size(); ++i) {
            QVERIFY(fake.lines[i].startsWith("AUTHENTICATE "));
            // 13 is the length of "AUTHENTICATE " with its blank.
            const QByteArray piece = fake.lines[i].mid(13);
            QVERIFY(piece.size() <= 400);
            // A lone "+" marks the end and is not base64, so it must stay out of the joined text.
            if (piece != "+")
                answer += piece;
        }
        QCOMPARE(fake.lines.size() - from, qsizetype(pieces));
        // SASL PLAIN carries two names and the password with zero bytes between them; both names
        // are the account here.
        QCOMPARE(QByteArray::fromBase64(answer), account + '\0' + account + '\0' + password);
        // Registration waits for the log-in.
        QTest::qWait(200);
        // CAP END would let the server finish registration, so it must not go out before the 903
        // reply below.
        QVERIFY(!fake.lines.contains("CAP END"));
        fake.send(":fake.test 903 ann :SASL authentication successful");
    } else {
        // The message is the signal's second argument. Nothing is waited for here, so the error
        // must have been raised by the time the request arrived.
        QVERIFY2(!errors.isEmpty() && errors.at(0).at(1).toString().contains(
                                          QStringLiteral("does not offer logging in")),
                 "no word that the account was not used");
    }
    // Due in both cases: after the successful log-in, or straight after the ACK when no log-in
    // takes place.
    QVERIFY(!fake.waitForLine("CAP END").isEmpty());
    fake.send(":fake.test 001 ann :Welcome");
    QTRY_COMPARE(chat.state(), State::Registered);
    // In use exactly when it was asked for and acknowledged: true for the first two rows, false
    // for the two that offer only sasl.
    QVERIFY(chat.hasCapability("server-time") == request.contains("server-time"));
}

QTEST_GUILESS_MAIN(TestChatAccount)
#include "tst_chataccount.moc"
