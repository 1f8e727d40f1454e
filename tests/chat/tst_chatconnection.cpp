// The chat connection against real IRC servers (ngircd, and InspIRCd for the core flows), with a
// raw client playing the other users, and against a scripted server for what real servers will
// not send on demand (other rank prefixes, PING, bytes that are not UTF-8, endless lines).

#include "chat/channelname.h"
#include "chat/chatchannel.h"
#include "chat/chatconnection.h"
#include "chat/ircmessage.h"
#include "chat/reconnectbackoff.h"
#include "support/ircclient.h"
#include "support/ircserver.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

using namespace tunemark;
using tunemark::test::IrcServerFixture;
using tunemark::test::RawClient;
using Kind = IrcServerFixture::Kind;
using State = ChatConnection::State;
using ChannelState = ChatChannel::State;
using Error = ChatConnection::Error;

namespace {

// Checks how the chat client logs in, joins, talks, reconnects and gives up, by driving its public
// calls and comparing the signals it emits with what the other end saw. Spies record the signals,
// while the QTRY macros and qWaitFor keep the event loop running until an answer arrives; client
// and scripted server share one thread, so a blocking wait would stall both. The shared real
// servers and the lasting pair of users start on first need, and a counter in the test object
// keeps nicknames and channels on them unique. Helpers return false on failure or timeout, and the
// calling test's QVERIFY reports it.
constexpr int waitMs = 5000;

// A server that says exactly what the test tells it to, to one client.
class ScriptedServer final : public QObject {
public:
    // The object serves as context for the lambdas, which run on the test's own thread whenever
    // the event loop turns. No locking is needed, but nothing arrives in lines unless the test
    // waits in a way that runs events.
    ScriptedServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // A later connection takes the place of the earlier one, so send and hangUp address
            // whoever connected last.
            client_ = server_.nextPendingConnection();
            ++connections;
            connect(client_, &QTcpSocket::readyRead, this, [this] {
                // TCP may deliver half a line or several at once. Bytes collect here until a line
                // end shows up, and an unfinished rest stays for the next readyRead.
                buffer_ += client_->readAll();
                qsizetype end;
                // One read can complete several lines: "NICK a\r\nUSER b\r\nPI" yields two entries
                // and leaves "PI" in the buffer.
                while ((end = buffer_.indexOf("\r\n")) >= 0) {
                    lines.append(buffer_.left(end));
                    // The two extra bytes are the CR and LF, which are not part of the stored
                    // line.
                    buffer_.remove(0, end + 2);
                }
            });
        });
    }
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The port is
    // known after this call, hence listen before address.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    bool waitForClient() {
        // Returns at once when a client has connected before, because client_ is not set back to
        // null. A test that expects a second connection has to watch the connections counter
        // instead.
        return QTest::qWaitFor([this] { return client_ != nullptr; }, waitMs);
    }
    // Needs a connected client: client_ is null until the first connection, so call waitForClient,
    // welcome or registerAlice first. Line ends are the caller's business, which lets a test send
    // broken or endless lines.
    void send(const QByteArray& data) { client_->write(data); }
    // Qt sends what is still waiting to be written before it closes the socket, so data handed to
    // send just before is not cut off.
    void hangUp() { client_->disconnectFromHost(); }
    // Welcomes the client the way servers do once NICK and USER arrived.
    bool welcome(const QByteArray& nick, const QByteArray& isupport = {}) {
        // Two complete lines stand for NICK and USER; their content is not looked at. Without this
        // wait the 001 could reach the client before it has asked for a nickname.
        if (!waitForClient() || !QTest::qWaitFor([this] { return lines.size() >= 2; }, waitMs))
            return false;
        send(":fake.test 001 " + nick + " :Welcome\r\n");
        // The 005 follows the 001, so the chat may count as registered before it has read the
        // announcement. That does no harm to tests that send more later, because one connection
        // delivers its lines in order.
        if (!isupport.isEmpty())
            send(":fake.test 005 " + nick + " " + isupport + " :are supported\r\n");
        return true;
    }
    // Compares the whole line, without its CR LF; a line that merely begins with the text does not
    // match.
    bool hasLine(const QByteArray& line) const { return lines.contains(line); }
    // Listens, lets the chat connect as alice and welcomes it.
    bool registerAlice(ChatConnection& chat, const QByteArray& isupport = {}) {
        // The order matters: the port exists after listen, and the welcome waits for the client
        // that connectToServer brings. The chain stops at the first step that fails. Spies on the
        // login itself have to be made before this call; those made after it begin with a
        // registered chat.
        return listen() && chat.connectToServer(address(), QStringLiteral("alice")) &&
               welcome("alice", isupport) &&
               QTest::qWaitFor([&] { return chat.state() == State::Registered; }, waitMs);
    }

    // Collects what clients sent over the whole life of the server, across connections, and is not
    // cleared by the class. Tests count entries in it to see whether a command went out once or
    // twice.
    QList<QByteArray> lines;
    // Counts accepted connections, which is how a test notices a second dial.
    int connections = 0;

private:
    // The sockets it hands out are its children, so they are deleted with it and client_ needs no
    // delete.
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    // Holds received bytes that do not make up a complete line yet.
    QByteArray buffer_;
};

// Turns the recorded states into numbers, so one comparison covers both the order and the absence
// of extra changes, and a failed QCOMPARE prints the values. In these lists 0 is Disconnected, 1
// is Connecting and 4 is Registered.
QList<int> statesOf(const QSignalSpy& spy) {
    QList<int> states;
    for (const QList<QVariant>& args : spy)
        states.append(int(args.at(0).value<State>()));
    return states;
}

// The same for a channel's states. It is separate from statesOf because the variant has to be
// unpacked as the channel's own enum type; 0 is NotInChannel here.
QList<int> channelStatesOf(const QSignalSpy& spy) {
    QList<int> states;
    for (const QList<QVariant>& args : spy)
        states.append(int(args.at(0).value<ChannelState>()));
    return states;
}

// For signals whose first argument is text, such as server texts and notices; further arguments
// are ignored.
QStringList firstArguments(const QSignalSpy& spy) {
    QStringList values;
    for (const QList<QVariant>& args : spy)
        values.append(args.at(0).toString());
    return values;
}

} // namespace

class TestChatConnection : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void backoffDoublesToItsLimit();
    void localRefusalsNeedNoServer_data();
    void localRefusalsNeedNoServer();

    void registersAndQuits_data();
    void registersAndQuits();
    void nicknameRefused_data();
    void nicknameRefused();
    void stationChannelMembersAndRanks_data();
    void stationChannelMembersAndRanks();
    void leavesForAnotherChannel_data();
    void leavesForAnotherChannel();
    void kicks_data();
    void kicks();
    void refusedJoinChangesNoState_data();
    void refusedJoinChangesNoState();
    void messagesBothWays_data();
    void messagesBothWays();
    void nothingSplitsACommand_data();
    void nothingSplitsACommand();
    void longLinesGoInPieces();

    void reconnectsWithBackoffAfterTheServerStops();
    void cancelStopsAWaitingAttempt();

    void tlsWithVerifiedCertificate();

    void ranksFromTheServersAnnouncement();
    void refusalsSayWhatWasRefused_data();
    void refusalsSayWhatWasRefused();
    void pingAndServerText();
    void receivedTextIsUtf8OrWindows1252();
    void endlessLineIsDropped();
    void floodLeavesTheEventLoopItsTurns();
    void lookAlikeNicknamesStayApart();
    void namesFloodStaysBoundedAndIsNoArrival();
    void serverThatNeverLetsUsInTimesOut_data();
    void serverThatNeverLetsUsInTimesOut();
    void quietConnectionIsAskedThenDropped();

private:
    // Shared data for the tests that run once per server program, so a new program is added in one
    // place for them.
    void addKinds();
    IrcServerFixture* server(Kind kind);
    // The counter goes up with each call and is shared by all tests and data rows, so bases may
    // repeat: "bob" gives "bob7", then "bob8". A row that reused a nickname could meet a 433 from
    // a connection the server has not let go of yet.
    QByteArray uniqueNick(const char* base) { return base + QByteArray::number(++counter_); }
    bool registerChat(ChatConnection& chat, IrcServerFixture* server, const QByteArray& nick);
    bool logInAll(IrcServerFixture* server, const QList<RawClient*>& raws, ChatConnection* chat,
                  const QByteArray& nick);
    // The raw client and the chat that the message tests share on one server. The nickname is kept
    // beside them because the tests match it against lines bob receives as bytes.
    struct Peers {
        std::unique_ptr<RawClient> bob;
        std::unique_ptr<ChatConnection> alice;
        QByteArray aliceNick;
    };
    Peers* peers(Kind kind);
    bool meetIn(Peers& peers, const QString& channel);
    bool enter(ChatConnection& chat, const QString& name);

    // References into both maps are held while other entries are added, which std::map allows; a
    // container that moves its elements would break server and peers.
    std::map<Kind, std::unique_ptr<IrcServerFixture>> servers_;
    std::map<Kind, Peers> peers_;
    // Not reset between tests or rows; nicknames and most channel names get their number from it.
    int counter_ = 0;
};

void TestChatConnection::cleanupTestCase() {
    // The clients go before the servers they are connected to. The other way round, the chats
    // would still be alive while their connections break.
    peers_.clear();
    servers_.clear();
}

void TestChatConnection::addKinds() {
    // The column name has to match the variable in each test's QFETCH, which looks the value up by
    // that name.
    QTest::addColumn<Kind>("kind");
    QTest::newRow("ngircd") << Kind::Ngircd;
    QTest::newRow("InspIRCd") << Kind::InspIRCd;
}

// One server of each kind serves the tests that do not stop it; each test uses nicknames and
// channels of its own.
IrcServerFixture* TestChatConnection::server(Kind kind) {
    // Creates an empty entry when the kind is new. The reference then stands for the map's own
    // slot, so filling or resetting it below changes the map directly.
    auto& slot = servers_[kind];
    if (!slot) {
        slot = std::make_unique<IrcServerFixture>(kind);
        if (!slot->start()) {
            qWarning("%s", qPrintable(slot->errorString()));
            // A server that did not start is thrown away rather than kept, so the next test that
            // asks tries again instead of getting a dead one.
            slot.reset();
            return nullptr;
        }
    }
    // The map keeps ownership. The pointer is good until cleanupTestCase clears the map.
    return slot.get();
}

bool TestChatConnection::registerChat(ChatConnection& chat, IrcServerFixture* server,
                                      const QByteArray& nick) {
    // A false from connectToServer means the request was refused locally, and then there is
    // nothing to wait for. Otherwise success is the state Registered within waitMs.
    return chat.connectToServer(server->address(), QString::fromUtf8(nick)) &&
           QTest::qWaitFor([&] { return chat.state() == State::Registered; }, waitMs);
}

// Logs everybody in side by side, so that a server that delays each login costs that delay once
// rather than once per user. The chat is optional; with a null pointer its nickname is not used.
bool TestChatConnection::logInAll(IrcServerFixture* server, const QList<RawClient*>& raws,
                                  ChatConnection* chat, const QByteArray& nick) {
    // Only starts the logins; the wait below is common to all of them.
    for (RawClient* raw : raws)
        raw->startLogIn(server->port());
    if (chat && !chat->connectToServer(server->address(), QString::fromUtf8(nick)))
        return false;
    // The condition is checked again on each round of the event loop and needs everyone in at the
    // same moment. An empty list of raw clients counts as logged in, since all_of is true for no
    // elements.
    return QTest::qWaitFor(
        [&] {
            return std::all_of(raws.cbegin(), raws.cend(),
                               [](const RawClient* raw) { return raw->loggedIn(); }) &&
                   (!chat || chat->state() == State::Registered);
        },
        waitMs);
}

// Two users who stay logged in for the tests that only send and receive: registering costs a
// second on InspIRCd.
TestChatConnection::Peers* TestChatConnection::peers(Kind kind) {
    // Makes an entry with null pointers on first use. If the server then fails to start, that
    // entry stays, and because alice is still null the next call tries again.
    Peers& p = peers_[kind];
    if (!p.alice) {
        IrcServerFixture* irc = server(kind);
        if (!irc)
            return nullptr;
        p.bob = std::make_unique<RawClient>(uniqueNick("bob"));
        p.alice = std::make_unique<ChatConnection>();
        p.aliceNick = uniqueNick("alice");
        if (!logInAll(irc, {p.bob.get()}, p.alice.get(), p.aliceNick)) {
            // Drops both half logged-in users, so a later call starts with new nicknames. The
            // reference p is dead from here on, which is why nothing but the return follows.
            peers_.erase(kind);
            return nullptr;
        }
    }
    return &p;
}

// Bob first (so he is the channel's operator), then alice, who leaves her last channel.
bool TestChatConnection::meetIn(Peers& peers, const QString& channel) {
    ChatConnection& alice = *peers.alice;
    // The chat holds one channel at a time and refuses to join a second, so the channel of the
    // previous data row has to be left, and the server's confirmation awaited, before the next
    // join.
    if (alice.channel().state() != ChannelState::NotInChannel &&
        (!alice.channel().leave() ||
         !QTest::qWaitFor([&] { return alice.channel().state() == ChannelState::NotInChannel; },
                          waitMs)))
        return false;
    // Bob needs the wire form of the name, since he talks to the server directly; the chat takes
    // the readable form and converts it itself. The wait for two members makes sure the names
    // reply has been handled, and it relies on a channel name nobody else uses.
    return peers.bob->join(channelWireName(channel.toUtf8())) && enter(alice, channel) &&
           QTest::qWaitFor([&] { return alice.channel().members().entries().size() == 2; }, waitMs);
}

bool TestChatConnection::enter(ChatConnection& chat, const QString& name) {
    // A true from join says no more than that the request was accepted. Being in the channel shows
    // in its state, after the server has answered.
    return chat.channel().join(name) &&
           QTest::qWaitFor([&] { return chat.channel().state() == ChannelState::InChannel; },
                           waitMs);
}

void TestChatConnection::backoffDoublesToItsLimit() {
    using std::chrono::milliseconds;
    // Tested without any connection: nextDelay tells how long to wait, and attemptFailed is what
    // moves it on.
    ReconnectBackoff backoff;
    QList<qint64> delays;
    for (int i = 0; i < 9; ++i) {
        delays.append(backoff.nextDelay().count());
        backoff.attemptFailed();
    }
    // The first attempt is free and the waits then double from one second. After 32000 the next
    // would be 64000, which is cut to 60000, and a further failure stays there.
    QCOMPARE(delays, (QList<qint64>{0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    // A success takes the delay back to zero, and the failure after it starts at 1000 again rather
    // than at the limit reached before.
    backoff.succeeded();
    QCOMPARE(backoff.nextDelay(), milliseconds(0));
    backoff.attemptFailed();
    QCOMPARE(backoff.nextDelay(), milliseconds(1000));
}

void TestChatConnection::localRefusalsNeedNoServer_data() {
    // The columns come in the order the rows fill them: server, nickname, expected error. The rows
    // with bad nicknames carry a well-formed address and the other way round, so that each has one
    // reason to be refused.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<Error>("error");
    QTest::newRow("blank in nickname") << "127.0.0.1:1"
                                       << "dj ann" << Error::NicknameRefused;
    // Sent as it is, this would end the NICK line early and make "JOIN #x" a command of its own.
    QTest::newRow("line break in nickname") << "127.0.0.1:1"
                                            << "ann\r\nJOIN #x" << Error::NicknameRefused;
    // IRC separates several recipients with commas, so such a nickname could not be addressed.
    QTest::newRow("comma in nickname") << "127.0.0.1:1"
                                       << "ann,bob" << Error::NicknameRefused;
    // A leading colon marks the last parameter of an IRC line, so a server would read the nickname
    // without it.
    QTest::newRow("colon first") << "127.0.0.1:1"
                                 << ":ann" << Error::NicknameRefused;
    QTest::newRow("empty nickname") << "127.0.0.1:1"
                                    << "" << Error::NicknameRefused;
    // Ports end at 65535. The number has to be rejected rather than wrapped into 16 bits, where
    // 99999 would become 34463.
    QTest::newRow("port out of range") << "127.0.0.1:99999"
                                       << "ann" << Error::BadServerAddress;
    QTest::newRow("blank in host") << "127.0 .0.1:6667"
                                   << "ann" << Error::BadServerAddress;
    QTest::newRow("empty server") << ""
                                  << "ann" << Error::BadServerAddress;
    QTest::newRow("path after port") << "127.0.0.1:6667/x"
                                     << "ann" << Error::BadServerAddress;
}

void TestChatConnection::localRefusalsNeedNoServer() {
    QFETCH(QString, server);
    QFETCH(QString, nickname);
    ChatConnection chat;
    QSignalSpy states(&chat, &ChatConnection::stateChanged);
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    // The spies are in place before the call because the refusal is reported from within it,
    // without any turn of the event loop.
    QVERIFY(!chat.connectToServer(server, nickname));
    QCOMPARE(chat.state(), State::Disconnected);
    // No state change at all, not even a short visit to Connecting, so a window that follows the
    // states does not flicker.
    QCOMPARE(states.count(), 0);
    QCOMPARE(errors.count(), 1);
    // QTEST compares with the data column of that name, here the expected error.
    QTEST(errors.at(0).at(0).value<Error>(), "error");
    // The second argument is a sentence meant for people, and the test pins no more than its
    // beginning.
    QVERIFY(errors.at(0).at(1).toString().startsWith("The "));
}

void TestChatConnection::registersAndQuits_data() {
    addKinds();
}

void TestChatConnection::registersAndQuits() {
    QFETCH(Kind, kind);
    IrcServerFixture* irc = server(kind);
    QVERIFY(irc);
    RawClient bob(uniqueNick("bob"));
    // Bob's login runs alongside the chat's; it is awaited further down, before he is needed.
    bob.startLogIn(irc->port());

    ChatConnection chat;
    QSignalSpy states(&chat, &ChatConnection::stateChanged);
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    QSignalSpy texts(&chat, &ChatConnection::serverTextMessage);
    const QByteArray nick = uniqueNick("Alice");
    QVERIFY(chat.connectToServer(irc->address(), QString::fromUtf8(nick)));
    // The state changes inside connectToServer, before any event is handled, so callers can rely
    // on it as soon as the call returns true.
    QCOMPARE(chat.state(), State::Connecting);
    QTRY_COMPARE(chat.state(), State::Registered);
    QTRY_VERIFY(bob.loggedIn());
    // Each step on the way to Registered is announced once and in ascending order, none skipped or
    // repeated.
    QCOMPARE(statesOf(states), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(chat.nickname(), QString::fromUtf8(nick));
    // Looks for one text among many, because how much a server says at login differs between the
    // programs and their settings.
    QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const QList<QVariant>& args) {
        return args.at(0).toString().contains(QLatin1String("Welcome"));
    }));
    // A second connect while registered is turned down and leaves the connection alone. It returns
    // false without errorOccurred, as the error count of zero at the end of the test confirms.
    QVERIFY(!chat.connectToServer(irc->address(), QStringLiteral("again")));

    // Another user sees us by the name we asked for.
    const qsizetype from = bob.messages.size();
    bob.send("WHOIS " + nick);
    // 311 is the reply that describes an existing user; for an unknown nickname the server would
    // answer with an error instead, and the wait would run out.
    QVERIFY(bob.waitFor([&](const IrcMessage& m) { return m.command == "311"; }, from));

    chat.disconnectFromServer();
    // Leaving takes an exchange with the server, so the state is awaited. A wanted goodbye ends in
    // Disconnected and is not reported as an error.
    QTRY_COMPARE(chat.state(), State::Disconnected);
    QCOMPARE(statesOf(states), (QList<int>{1, 2, 3, 4, 0}));
    QCOMPARE(errors.count(), 0);
}

void TestChatConnection::nicknameRefused_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("inUse");
    QTest::newRow("ngircd, in use (433)") << Kind::Ngircd << true;
    QTest::newRow("ngircd, erroneous (432)") << Kind::Ngircd << false;
    QTest::newRow("InspIRCd, in use (433)") << Kind::InspIRCd << true;
    QTest::newRow("InspIRCd, erroneous (432)") << Kind::InspIRCd << false;
}

void TestChatConnection::nicknameRefused() {
    QFETCH(Kind, kind);
    QFETCH(bool, inUse);
    IrcServerFixture* irc = server(kind);
    QVERIFY(irc);
    RawClient holder(uniqueNick("taken"));
    // The holder must be completely logged in before the chat asks for the same name; otherwise
    // the chat might win it and nobody would be refused.
    QVERIFY(holder.logIn(irc->port()));

    ChatConnection chat;
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    // Both servers refuse a nickname that starts with a digit.
    const QByteArray nick = inUse ? holder.nick() : uniqueNick("9lives");
    QVERIFY(chat.connectToServer(irc->address(), QString::fromUtf8(nick)));
    // One refusal gives one error, and its text names the nickname that was turned down.
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), Error::NicknameRefused);
    QVERIFY(errors.at(0).at(1).toString().contains(QString::fromUtf8(nick)));
    // The refusal does not end the connection: the chat stays in the middle of logging in.
    QCOMPARE(chat.state(), State::LoggingIn);
}

void TestChatConnection::stationChannelMembersAndRanks_data() {
    addKinds();
}

void TestChatConnection::stationChannelMembersAndRanks() {
    QFETCH(Kind, kind);
    IrcServerFixture* irc = server(kind);
    QVERIFY(irc);
    const QString station = QStringLiteral("#10.0.0.%1:8000").arg(++counter_);
    const QByteArray wire = channelWireName(station.toUtf8());

    RawClient bob(uniqueNick("bob"));
    RawClient carol(uniqueNick("carol"));
    ChatConnection chat;
    // These spies watch the channel object, which belongs to the chat and exists before anything
    // is joined.
    QSignalSpy channelStates(&chat.channel(), &ChatChannel::stateChanged);
    QSignalSpy joined(&chat.channel(), &ChatChannel::memberJoined);
    QSignalSpy left(&chat.channel(), &ChatChannel::memberParted);
    QSignalSpy modes(&chat.channel(), &ChatChannel::modeChanged);
    const QByteArray nick = uniqueNick("alice");
    QVERIFY(logInAll(irc, {&bob, &carol}, &chat, nick));
    // Has to come before the chat's join: whoever creates a channel is its operator, and the MODE
    // commands below need bob to be one.
    QVERIFY(bob.join(wire)); // first in: channel operator
    const QString alice = QString::fromUtf8(nick);
    const QString bobName = QString::fromUtf8(bob.nick());

    QVERIFY(chat.channel().join(station));
    QCOMPARE(chat.channel().state(), ChannelState::NotInChannel); // until the server confirms
    QTRY_COMPARE(chat.channel().state(), ChannelState::InChannel);
    QCOMPARE(chat.channel().name(), station);
    QCOMPARE(channelStatesOf(channelStates), (QList<int>{int(ChannelState::InChannel)}));
    // Confirms from outside that the server saw the join under the wire name, not just that the
    // chat believes it.
    QVERIFY(bob.waitFor([&](const IrcMessage& m) {
        return m.command == "JOIN" && m.nick == nick && m.param(0) == wire;
    }));
    // The names reply lists who is there; nobody arrived.
    const ChannelMembers& members = chat.channel().members();
    QTRY_COMPARE(members.entries(), (QStringList{'@' + bobName, alice}));
    // The first names list must not look like arrivals, or a window would announce everyone
    // already present.
    QCOMPARE(joined.count(), 0);
    QCOMPARE(members.prefixes(bob.nick()), std::optional<QString>("@"));
    // An empty string means a member without rank, while no value at all means the nickname is not
    // in the channel, as the next check shows. Callers have to keep the two apart.
    QCOMPARE(members.prefixes(nick), std::optional<QString>(""));
    QVERIFY(!members.prefixes("nobody").has_value());

    bob.send("MODE " + wire + " +o " + nick);
    QTRY_COMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0).at(0).toString(), bobName);
    // The mode text is passed on with its arguments, so a window can show the change as it was
    // made.
    QCOMPARE(modes.at(0).at(1).toString(), "+o " + alice);
    QCOMPARE(members.entries(), (QStringList{'@' + alice, '@' + bobName})); // both lead
    // One command with two changes, each taking its own argument from the list: v gets the first
    // nickname, o the second. A parser that handed out arguments wrongly would leave alice with
    // the wrong rank.
    bob.send("MODE " + wire + " +v-o " + nick + " " + nick);
    QTRY_COMPARE(members.prefixes(nick), std::optional<QString>("+"));
    // The lower rank moves alice behind bob again, so the list is sorted anew on a change of rank
    // as well.
    QCOMPARE(members.entries(), (QStringList{'@' + bobName, '+' + alice}));

    // Someone arrives and goes; the member list follows.
    QVERIFY(carol.join(wire));
    QTRY_COMPARE(joined.count(), 1);
    QCOMPARE(joined.at(0).at(0).toString(), QString::fromUtf8(carol.nick()));
    // The part carries a reason, and the signal still names the one who left as its first
    // argument.
    carol.send("PART " + wire + " :bye");
    QTRY_COMPARE(left.count(), 1);
    QCOMPARE(left.at(0).at(0).toString(), QString::fromUtf8(carol.nick()));
    // Carol's visit leaves the ranks and the order of the others as they were.
    QCOMPARE(members.entries(), (QStringList{'@' + bobName, '+' + alice}));

    // A new nickname keeps the member and its rank.
    QSignalSpy renamed(&chat.channel(), &ChatChannel::memberRenamed);
    const QByteArray newBob = uniqueNick("robert");
    bob.send("NICK " + newBob);
    QTRY_COMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(1).toString(), QString::fromUtf8(newBob));
    // The rank is found under the new name and, by the next check, nothing is left under the old
    // one. A rename handled as a part plus a join would lose the "@".
    QCOMPARE(members.prefixes(newBob), std::optional<QString>("@"));
    QVERIFY(!members.prefixes(bob.nick()).has_value());
}

void TestChatConnection::leavesForAnotherChannel_data() {
    addKinds();
}

void TestChatConnection::leavesForAnotherChannel() {
    QFETCH(Kind, kind);
    IrcServerFixture* irc = server(kind);
    QVERIFY(irc);
    const QString first = QStringLiteral("#tunemark%1").arg(++counter_);
    // Uses the counter without raising it; the different text in front already keeps the two names
    // apart. Capitals, a slash and a dot check that the name comes back as it was typed.
    const QString second = QStringLiteral("#Rock/Alt.%1").arg(counter_);
    RawClient bob(uniqueNick("bob"));
    ChatConnection chat;
    const QByteArray nick = uniqueNick("alice");
    QVERIFY(logInAll(irc, {&bob}, &chat, nick));
    // Bob sits in both channels, so he sees alice leave the first and is there to be found in the
    // second.
    QVERIFY(bob.join(channelWireName(first.toUtf8())));
    QVERIFY(bob.join(channelWireName(second.toUtf8())));
    QVERIFY(enter(chat, first));
    // Refused locally, so no state changes and the chat remains in the first channel.
    QVERIFY(!chat.channel().join(second)); // one channel at a time: leave first

    // Made after the first entry, so the list compared below starts with the leaving.
    QSignalSpy channelStates(&chat.channel(), &ChatChannel::stateChanged);
    QVERIFY(chat.channel().leave());
    // Leaving is set at once, while NotInChannel has to wait for the server's confirmation. Until
    // then the chat is still a member as far as the server is concerned.
    QCOMPARE(chat.channel().state(), ChannelState::Leaving);
    QTRY_COMPARE(chat.channel().state(), ChannelState::NotInChannel);
    // The list is emptied on leaving; otherwise members of the first channel could turn up in the
    // second.
    QCOMPARE(chat.channel().members().entries(), QStringList());
    QVERIFY(enter(chat, second));
    QCOMPARE(channelStatesOf(channelStates),
             (QList<int>{int(ChannelState::Leaving), int(ChannelState::NotInChannel),
                         int(ChannelState::InChannel)}));
    QCOMPARE(chat.channel().name(), second);
    QVERIFY(bob.waitFor([&](const IrcMessage& m) {
        return m.command == "PART" && m.nick == nick &&
               m.param(0) == channelWireName(first.toUtf8());
    }));
    // The server's own view of where alice is: exactly the second channel, so the PART really went
    // out and was not just noted locally.
    QCOMPARE(bob.channelsOf(nick), QList<QByteArray>{channelWireName(second.toUtf8())});
    QVERIFY(chat.channel().members().contains(bob.nick()));
}

void TestChatConnection::kicks_data() {
    addKinds();
}

void TestChatConnection::kicks() {
    QFETCH(Kind, kind);
    IrcServerFixture* irc = server(kind);
    QVERIFY(irc);
    const QString channel = QStringLiteral("#Kick%1").arg(++counter_);
    const QByteArray wire = channelWireName(channel.toUtf8());
    RawClient bob(uniqueNick("bob"));
    RawClient carol(uniqueNick("carol"));
    ChatConnection chat;
    const QByteArray nick = uniqueNick("alice");
    QVERIFY(logInAll(irc, {&bob, &carol}, &chat, nick));
    QVERIFY(bob.join(wire));
    // Carol joins after bob, so bob remains the operator who can kick.
    QVERIFY(carol.join(wire));
    QVERIFY(enter(chat, channel));
    // All three have to be listed before the first kick, or the later checks would pass for a
    // carol who was never there.
    QTRY_COMPARE(chat.channel().members().entries().size(), 3);

    QSignalSpy kicked(&chat.channel(), &ChatChannel::memberKicked);
    QSignalSpy left(&chat.channel(), &ChatChannel::memberParted);
    QSignalSpy channelStates(&chat.channel(), &ChatChannel::stateChanged);
    bob.send("KICK " + wire + " " + carol.nick() + " :no shouting");
    QTRY_COMPARE(kicked.count(), 1);
    // The arguments are the person kicked, the one who kicked, and the reason, in this order.
    QCOMPARE(kicked.at(0),
             (QList<QVariant>{QString::fromUtf8(carol.nick()), QString::fromUtf8(bob.nick()),
                              QStringLiteral("no shouting")}));
    // Polled rather than compared right after the signal, so the test does not depend on whether
    // the list changes before or after the signal.
    QTRY_VERIFY(!chat.channel().members().contains(carol.nick()));
    QCOMPARE(left.count(), 0); // a kick is no part
    QCOMPARE(chat.channel().state(), ChannelState::InChannel);

    // Now the chat itself is kicked. The same signal reports it, and a receiver tells the cases
    // apart by the nickname.
    bob.send("KICK " + wire + " " + nick + " :your turn");
    QTRY_COMPARE(kicked.count(), 2);
    QCOMPARE(kicked.at(1).at(0).toString(), QString::fromUtf8(nick));
    QCOMPARE(kicked.at(1).at(2).toString(), QStringLiteral("your turn"));
    QTRY_COMPARE(chat.channel().state(), ChannelState::NotInChannel);
    // The single 0 is NotInChannel. There is no Leaving before it, because that state belongs to a
    // leave the chat asked for.
    QCOMPARE(channelStatesOf(channelStates), (QList<int>{0}));
    QCOMPARE(chat.channel().members().entries(), QStringList());
    // Losing the channel does not touch the connection, which is why the join below works without
    // a new login.
    QCOMPARE(chat.state(), State::Registered);
    // Bob is still inside, so the channel exists and the chat comes back to it as an ordinary
    // member.
    QVERIFY(enter(chat, channel)); // and back in
}

void TestChatConnection::refusedJoinChangesNoState_data() {
    addKinds();
}

void TestChatConnection::refusedJoinChangesNoState() {
    QFETCH(Kind, kind);
    IrcServerFixture* irc = server(kind);
    QVERIFY(irc);
    const QString channel = QStringLiteral("#Closed%1").arg(++counter_);
    RawClient bob(uniqueNick("bob"));
    ChatConnection chat;
    QVERIFY(logInAll(irc, {&bob}, &chat, uniqueNick("alice")));
    const QByteArray wire = channelWireName(channel.toUtf8());
    QVERIFY(bob.join(wire));
    // Mode i lets in invited users only, and alice is not invited. The echo of the mode is awaited
    // below, because alice sends on another connection and her join could otherwise overtake it.
    bob.send("MODE " + wire + " +i");
    QVERIFY(bob.waitFor(
        [&](const IrcMessage& m) { return m.command == "MODE" && m.param(1) == "+i"; }));
    QSignalSpy channelStates(&chat.channel(), &ChatChannel::stateChanged);
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    // True, because the request itself is fine; the refusal comes later, as an error.
    QVERIFY(chat.channel().join(channel));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), Error::ChannelRefused); // invite only
    // The 13 is the length of "Cannot enter " with its blank. For "#Closed5" the first 21
    // characters are compared, and the server's own reason after them is left out because the
    // programs word it differently.
    QCOMPARE(errors.at(0).at(1).toString().left(channel.size() + 13),
             "Cannot enter " + channel); // named the program's way, in words
    // The channel was NotInChannel before and stays so. No state is announced for an attempt that
    // did not succeed.
    QCOMPARE(channelStates.count(), 0);
    // The refused join is over: another one goes out.
    QVERIFY(enter(chat, QStringLiteral("#Open%1").arg(counter_)));
}

void TestChatConnection::messagesBothWays_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("privately");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("payload");
    // Holds a letter outside ASCII and the characters that mean something in IRC commands, the
    // blank, comma, colon and "#". All of them are harmless inside the last parameter and must
    // arrive unchanged.
    const QString typed = QStringLiteral("h\u00e9llo, #world: :-) 1,2");
    for (const Kind kind : {Kind::Ngircd, Kind::InspIRCd}) {
        for (const bool privately : {false, true}) {
            // Becomes part of the row name, for example "ngircd, private " plus "notice". Row
            // names have to be distinct so a single row can be run by name.
            const QByteArray prefix = IrcServerFixture::kindName(kind).toUtf8() +
                                      (privately ? ", private " : ", channel ");
            QTest::newRow((prefix + "normal").constData())
                << kind << privately << int(ChatConnection::Normal) << typed
                << QByteArray("PRIVMSG") << typed.toUtf8();
            QTest::newRow((prefix + "notice").constData())
                << kind << privately << int(ChatConnection::Notice)
                << QStringLiteral("Going to: Tunemark Channel") << QByteArray("NOTICE")
                << QByteArray("Going to: Tunemark Channel");
            // An action travels as a PRIVMSG wrapped in the byte 1. The literal is split after
            // \x01 because the A and C of ACTION are hex digits and would be read as part of the
            // escape.
            QTest::newRow((prefix + "action").constData())
                << kind << privately << int(ChatConnection::Action) << QStringLiteral("waves")
                << QByteArray("PRIVMSG")
                << QByteArray("\x01"
                              "ACTION waves\x01");
            // The same wrapping without ACTION. The receiver has to report it as Ctcp and hand
            // over the text without the surrounding bytes.
            QTest::newRow((prefix + "CTCP file offer").constData())
                << kind << privately << int(ChatConnection::Ctcp)
                << QStringLiteral("DCC SEND song.mp3 2130706433 5000 4096") << QByteArray("PRIVMSG")
                << QByteArray("\x01"
                              "DCC SEND song.mp3 2130706433 5000 4096\x01");
        }
    }
}

void TestChatConnection::messagesBothWays() {
    QFETCH(Kind, kind);
    QFETCH(bool, privately);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, payload);
    Peers* p = peers(kind);
    QVERIFY(p);
    // A channel of its own for each row, since the two users live on and earlier lines could
    // otherwise match.
    const QString channel = QStringLiteral("#10.0.1.%1:8000").arg(++counter_);
    const QByteArray wire = channelWireName(channel.toUtf8());
    QVERIFY(meetIn(*p, channel));
    RawClient& bob = *p->bob;
    ChatConnection& chat = *p->alice;
    const QByteArray nick = p->aliceNick;

    // Out: exactly the expected line reaches the other user.
    const auto messageType = ChatConnection::MessageType(type);
    const QByteArray target = privately ? bob.nick() : wire;
    // Bob's message list has grown through the earlier rows, so the search has to start at its
    // present end.
    const qsizetype from = bob.messages.size();
    // Private text goes through the connection with a list of recipients; channel text goes
    // through the channel, which knows where it belongs.
    QVERIFY(privately ? chat.sendPrivateMessage(messageType, text, {QString::fromUtf8(bob.nick())})
                      : chat.channel().say(messageType, text));
    QVERIFY(bob.waitFor(
        [&](const IrcMessage& m) {
            return m.nick == nick && m.command == command && m.param(0) == target &&
                   m.param(1) == payload;
        },
        from));

    // In: the other user's line arrives with its type and text.
    QSignalSpy channelMessages(&chat.channel(), &ChatChannel::messageReceived);
    QSignalSpy privateMessages(&chat, &ChatConnection::privateMessageReceived);
    // The payload is sent exactly as it was expected on the way out, which makes the two
    // directions mirror images: the same type and text have to come back.
    bob.send(command + " " + (privately ? nick : wire) + " :" + payload);
    QSignalSpy& expected = privately ? privateMessages : channelMessages;
    QTRY_COMPARE(expected.count(), 1);
    QCOMPARE(int(expected.at(0).at(0).value<ChatConnection::MessageType>()), type);
    QCOMPARE(expected.at(0).at(1).toString(), QString::fromUtf8(bob.nick()));
    QCOMPARE(expected.at(0).at(2).toString(), text);
    // A line belongs to one place. A private message must not show up in the channel, nor the
    // other way round.
    QCOMPARE((privately ? channelMessages : privateMessages).count(), 0);
}

void TestChatConnection::nothingSplitsACommand_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("text");
    // What bob has to see as the message text after the chat has made it fit for one line.
    QTest::addColumn<QByteArray>("received");
    for (const Kind kind : {Kind::Ngircd, Kind::InspIRCd}) {
        const QByteArray k = IrcServerFixture::kindName(kind).toUtf8() + ": ";
        // A blank would end the channel parameter and a comma would name a second channel to join.
        // The text is plain "hi" here, because the first three rows of each kind test the name and
        // the rest test the text.
        QTest::newRow((k + "blank and comma in the channel name").constData())
            << kind << QStringLiteral("#a b,#evil") << QStringLiteral("hi") << QByteArray("hi");
        // Unchanged, this name would end the JOIN line and begin another one for "#evil".
        QTest::newRow((k + "line break in the channel name").constData())
            << kind << QStringLiteral("#x\r\nJOIN #evil") << QStringLiteral("hi")
            << QByteArray("hi");
        QTest::newRow((k + "colon and control character in the channel name").constData())
            << kind << QStringLiteral("#x:1 :\x01y") << QStringLiteral("hi") << QByteArray("hi");
        // CR and LF become one blank each, hence the two blanks in the expected text.
        QTest::newRow((k + "line break in the text").constData())
            << kind << QStringLiteral("#plain") << QStringLiteral("one\r\nJOIN #evil")
            << QByteArray("one  JOIN #evil");
        // The length 12 is given because the text contains a NUL, at which a plain C string would
        // end after the "a". The NUL arrives as a blank.
        QTest::newRow((k + "NUL in the text").constData())
            << kind << QStringLiteral("#plain") << QString::fromUtf8("a\0JOIN #evil", 12)
            << QByteArray("a JOIN #evil");
        // Here nothing is replaced. The colon that introduces the last parameter comes in front,
        // so the server strips that one and the typed colon survives.
        QTest::newRow((k + "colon first in the text").constData())
            << kind << QStringLiteral("#plain") << QStringLiteral(":JOIN #evil")
            << QByteArray(":JOIN #evil");
        // Text typed as Normal must not turn into a CTCP request. Each byte 1 becomes a blank: one
        // at the start, and one before " ok", which makes two blanks there.
        QTest::newRow((k + "typed CTCP offer stays text").constData())
            << kind << QStringLiteral("#plain")
            << QStringLiteral("\x01"
                              "DCC SEND evil 2130706433 1 1\x01 ok")
            << QByteArray(" DCC SEND evil 2130706433 1 1  ok");
    }
}

void TestChatConnection::nothingSplitsACommand() {
    QFETCH(Kind, kind);
    QFETCH(QString, channel);
    QFETCH(QString, text);
    QFETCH(QByteArray, received);
    Peers* p = peers(kind);
    QVERIFY(p);
    // Added at the end, so the awkward characters stay where they are: the last part of
    // "#x\r\nJOIN #evil" becomes "#evil12".
    channel += QString::number(++counter_);
    const QByteArray wire = channelWireName(channel.toUtf8());
    QVERIFY(meetIn(*p, channel));
    RawClient& bob = *p->bob;
    ChatConnection& chat = *p->alice;
    const QByteArray nick = p->aliceNick;
    // Although the server knows the channel by its wire name, the chat still shows the name that
    // was asked for, control characters included.
    QCOMPARE(chat.channel().name(), channel);

    const qsizetype from = bob.messages.size();
    QVERIFY(chat.channel().say(ChatConnection::Normal, text));
    // Waits for the first PRIVMSG; the exact counting follows once it is there.
    QVERIFY(bob.waitFor([&](const IrcMessage& m) { return m.command == "PRIVMSG"; }, from));
    const auto fromAlice = [&](const IrcMessage& m) {
        return m.nick == nick && m.command == "PRIVMSG";
    };
    // A text that was split, or a command that was smuggled in, would show as a different number
    // of lines or other parameters. Exactly one line with exactly two parameters rules out both.
    QCOMPARE(bob.count(fromAlice, from), 1);
    const IrcMessage line = bob.messages[bob.find(fromAlice, from)];
    QCOMPARE(line.params, (QList<QByteArray>{wire, received}));
    // Alice is in the one channel she asked for, and nowhere else.
    QCOMPARE(bob.channelsOf(nick), QList<QByteArray>{wire});
    QCOMPARE(chat.state(), State::Registered);
    // A recipient list with a comma would address two people.
    QVERIFY(!chat.sendPrivateMessage(ChatConnection::Normal, QStringLiteral("x"),
                                     {QString::fromUtf8(bob.nick() + ",someone")}));
}

void TestChatConnection::longLinesGoInPieces() {
    IrcServerFixture* irc = server(Kind::Ngircd);
    QVERIFY(irc);
    const QString channel = QStringLiteral("#long%1").arg(++counter_);
    const QByteArray wire = channelWireName(channel.toUtf8());
    RawClient bob(uniqueNick("bob"));
    QVERIFY(bob.logIn(irc->port()));
    QVERIFY(bob.join(wire));
    ChatConnection chat;
    const QByteArray nick = uniqueNick("alice");
    // Bob is in already, so the chat can log in alone with the simpler helper.
    QVERIFY(registerChat(chat, irc, nick));
    QVERIFY(enter(chat, channel));

    // 255 characters of three bytes each: more than one IRC line, cut between characters.
    const QString text(255, QChar(0x20AC));
    const qsizetype from = bob.messages.size();
    QVERIFY(chat.channel().say(ChatConnection::Normal, text));
    QByteArray joined;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The condition runs many times, so the sum is built anew on each pass; otherwise the
            // same pieces would be added again.
            joined.clear();
            for (qsizetype i = from; i < bob.messages.size(); ++i) {
                // Lines from the server and from others are skipped. The pieces are joined without
                // a separator, so a lost, doubled or reordered one shows up in the comparison
                // below.
                if (bob.messages[i].nick == nick)
                    joined += bob.messages[i].param(1);
            }
            return joined.size() >= text.toUtf8().size();
        },
        waitMs));
    QCOMPARE(joined, text.toUtf8());
    // Shows that the text really was cut into several lines and did not arrive as one oversized
    // line.
    QVERIFY(bob.count([&](const IrcMessage& m) { return m.nick == nick; }, from) > 1);
    // A CTCP body cannot be cut without breaking it.
    QVERIFY(!chat.channel().say(ChatConnection::Ctcp, QString(600, QLatin1Char('x'))));
}

void TestChatConnection::reconnectsWithBackoffAfterTheServerStops() {
    // A server of its own, because this test stops it and the shared ones have to keep running for
    // the others.
    IrcServerFixture irc(Kind::Ngircd);
    QVERIFY2(irc.start(), qPrintable(irc.errorString()));

    // Like the window: reconnect at once whenever the connection is gone.
    ChatConnection chat;
    // The first wait and the upper limit. Small values keep the test short and reach the limit by
    // the third wait: 100, 200, 400, 400.
    chat.setRetryDelays(std::chrono::milliseconds(100), std::chrono::milliseconds(400));
    // Turned off at the end of the test, so that the last Disconnected does not dial again.
    bool wanted = true;
    // The times at which Disconnected was announced. Entry 0 is the loss of the registered
    // connection, the entries after it are failed attempts.
    QList<qint64> failedAt;
    QElapsedTimer clock;
    clock.start();
    // Calls connectToServer from within the state signal, so the chat has to be ready for a new
    // attempt by the time it announces Disconnected.
    connect(&chat, &ChatConnection::stateChanged, this, [&](State state) {
        if (state != State::Disconnected)
            return;
        failedAt.append(clock.elapsed());
        if (wanted)
            chat.connectToServer(irc.address(), QStringLiteral("phoenix"));
    });
    QSignalSpy delays(&chat, &ChatConnection::attemptDelayed);
    QSignalSpy channelStates(&chat.channel(), &ChatChannel::stateChanged);
    QVERIFY(chat.connectToServer(irc.address(), QStringLiteral("phoenix")));
    QTRY_COMPARE(chat.state(), State::Registered);
    QVERIFY(enter(chat, QStringLiteral("#tunemark")));

    QVERIFY(irc.stop());
    // Five entries are needed: the loss, the attempt made at once, and three delayed ones. The
    // delay after the fifth has been announced too, because the handler asks for the next attempt
    // in the same call.
    QTRY_VERIFY(failedAt.size() >= 5);
    // The lost connection takes the chat out of the channel directly, without Leaving, and the
    // failed attempts add no further changes.
    QCOMPARE(channelStatesOf(channelStates),
             (QList<int>{int(ChannelState::InChannel), int(ChannelState::NotInChannel)}));
    QList<int> waited;
    for (const QList<QVariant>& args : delays)
        waited.append(args.at(0).toInt());
    QCOMPARE(waited.mid(0, 4), (QList<int>{100, 200, 400, 400}));
    // The first attempt after losing a registered connection goes at once; each later one
    // waits its delay (timers may fire a little early, never much).
    for (int i = 0; i < 3; ++i) {
        // For i = 0 this is the time from the failure of the immediate attempt, entry 1, to that
        // of the first delayed one, entry 2. It has to be at least 90 ms for a wait of 100; the
        // last pair needs 360 ms for 400.
        const qint64 gap = failedAt[i + 2] - failedAt[i + 1];
        QVERIFY2(gap >= waited[i] * 9 / 10,
                 qPrintable(QStringLiteral("waited %1 ms instead of %2").arg(gap).arg(waited[i])));
    }

    // The same fixture is started again, and the handler asks it for its address at each attempt,
    // so the chat finds it without help from the test.
    QVERIFY2(irc.start(), qPrintable(irc.errorString()));
    // No more than 400 ms pass between attempts by now, so three seconds leave room for the
    // server's start and the login.
    QTRY_COMPARE_WITH_TIMEOUT(chat.state(), State::Registered, 3000);

    // Registered again: the back-off starts from the beginning.
    delays.clear();
    QVERIFY(irc.stop());
    QTRY_VERIFY(delays.count() >= 1);
    // Back at 100 although the previous round had reached 400: it is the successful login that
    // resets the back-off.
    QCOMPARE(delays.at(0).at(0).toInt(), 100);
    // Must come before the cancel. That call announces Disconnected, and the handler would
    // otherwise start the next attempt right away.
    wanted = false;
    chat.cancel();
    QCOMPARE(chat.state(), State::Disconnected);
}

void TestChatConnection::cancelStopsAWaitingAttempt() {
    // A port nobody listens on refuses at once.
    quint16 refusing;
    {
        // Borrows a free port from the system and gives it back when the block ends, so that
        // nothing listens there when the chat dials.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        refusing = probe.serverPort();
    }
    const QString address = QStringLiteral("127.0.0.1:%1").arg(refusing);
    ChatConnection chat;
    chat.setRetryDelays(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    QVERIFY(chat.connectToServer(address, QStringLiteral("ann")));
    // A first attempt has no delay, so this failure comes quickly. It is needed to make the next
    // attempt a waiting one.
    QTRY_COMPARE(chat.state(), State::Disconnected);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), Error::Network);
    QCOMPARE(errors.at(0).at(1).toString(), "The chat server refused the connection");

    QSignalSpy states(&chat, &ChatConnection::stateChanged);
    QSignalSpy delays(&chat, &ChatConnection::attemptDelayed);
    QVERIFY(chat.connectToServer(address, QStringLiteral("ann")));
    // The delay is announced during connectToServer itself. While it runs the state is already
    // Connecting, although nothing has been dialled.
    QCOMPARE(delays.count(), 1);
    QCOMPARE(chat.state(), State::Connecting);
    // One call ends the waiting attempt, and the list below shows the way straight from 1 to 0.
    chat.cancel();
    QCOMPARE(statesOf(states), (QList<int>{1, 0}));
    // Twice the delay of 200 ms, so a timer that was still running would have gone off and changed
    // the states or added an error.
    QTest::qWait(400);
    QCOMPARE(statesOf(states), (QList<int>{1, 0})); // no dial after the cancel
    QCOMPARE(errors.count(), 1);
}

void TestChatConnection::tlsWithVerifiedCertificate() {
    // A missing TLS backend fails the test instead of skipping it, so the encrypted connection
    // does not go untested without notice.
    if (!QSslSocket::supportsSsl())
        QFAIL("Qt has no TLS backend here (scripts/setup installs Qt's OpenSSL backend)");
    // A certificate of our own for 127.0.0.1, trusted only where the test says so.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Puts the error output together with the normal one, so the readAll below shows why openssl
    // failed.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The address is given as an alternative name of type IP, because that is what the host check
    // compares for a numeric address. The -nodes leaves the key without a passphrase, so the
    // server can load it unattended.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                   "-out", certificate});
    QVERIFY(openssl.waitForFinished(30000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());

    IrcServerFixture irc(Kind::Ngircd);
    // Has to happen before start, which launches the server with these files.
    irc.enableTls(certificate, key);
    QVERIFY2(irc.start(), qPrintable(irc.errorString()));
    const QString address = QStringLiteral("ircs://127.0.0.1:%1").arg(irc.tlsPort());

    // Not trusted: the handshake fails and nothing is registered.
    {
        // Uses the system's ordinary trust, which does not include the certificate just made. The
        // block keeps this chat and its spies apart from the successful one below.
        ChatConnection chat;
        QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
        QSignalSpy states(&chat, &ChatConnection::stateChanged);
        QVERIFY(chat.connectToServer(address, QStringLiteral("ann")));
        QTRY_COMPARE(chat.state(), State::Disconnected);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<Error>(), Error::Certificate);
        // The connection has to break before the login, so no state list may contain Registered.
        QVERIFY(!statesOf(states).contains(int(State::Registered)));
        // Why, and which certificate, for the person to judge.
        QVERIFY2(errors.at(0).at(1).toString().contains(QStringLiteral("self-signed")),
                 qPrintable(errors.at(0).at(1).toString()));
        // The problem stays available after the connection is gone, so a person can be asked about
        // it. The server is named by host and port, without the scheme.
        QCOMPARE(chat.certificateProblem().server,
                 QStringLiteral("127.0.0.1:%1").arg(irc.tlsPort()));
        // The SHA-256 digest of the certificate in the file, so what the chat reports is the
        // certificate the server really presented.
        QCOMPARE(
            chat.certificateProblem().fingerprint,
            QSslCertificate::fromPath(certificate).value(0).digest(QCryptographicHash::Sha256));
    }

    ChatConnection chat;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the whole list of trusted authorities, so in this chat nothing but the test's
    // certificate is accepted.
    configuration.setCaCertificates(QSslCertificate::fromPath(certificate));
    // Set before connecting, since the handshake uses the configuration it finds at that time.
    chat.setSslConfiguration(configuration);
    QVERIFY(chat.connectToServer(address, QStringLiteral("ann")));
    QTRY_COMPARE(chat.state(), State::Registered);
    QVERIFY(chat.certificateVerified());
    // Entering a channel shows that the encrypted connection carries the same traffic as a plain
    // one, names with a colon included.
    QVERIFY(enter(chat, QStringLiteral("#10.0.0.5:8000")));
    QCOMPARE(chat.channel().name(), QStringLiteral("#10.0.0.5:8000"));
}

void TestChatConnection::ranksFromTheServersAnnouncement() {
    // Declared before the chat, so it is destroyed after it and the chat does not lose its server
    // while still in use.
    ScriptedServer fake;
    ChatConnection chat;
    // PREFIX pairs letters with symbols by position: Y is "!", q is "~", a is "&", o is "@", h is
    // "%" and v is "+", highest first. CHANMODES lists the other modes in four groups: list modes,
    // those that always take an argument, those that take one when set, and those without.
    QVERIFY(fake.registerAlice(chat,
                               "PREFIX=(Yqaohv)!~&@%+ CHANMODES=beI,k,l,imnst CASEMAPPING=ascii"));
    QVERIFY(chat.channel().join(QStringLiteral("#Jazz")));
    // The server must not confirm a join it has not received, so the script waits for the command
    // first.
    QTRY_VERIFY(fake.hasLine("JOIN #Jazz"));
    QSignalSpy joined(&chat.channel(), &ChatChannel::memberJoined);
    // Multi-prefix names: every rank a member holds, highest first.
    fake.send(":alice!a@h JOIN #Jazz\r\n"
              ":fake.test 353 alice = #Jazz :!yara ~quinn &ada @otto %hal +vic @+gina alice "
              "Bea\r\n"
              ":fake.test 366 alice #Jazz :End\r\n");
    // Sorted by rank, then by name without regard to case; each shown with all its symbols.
    const ChannelMembers& members = chat.channel().members();
    QTRY_COMPARE(members.rowCount(), 9);
    QCOMPARE(joined.count(), 0);
    QCOMPARE(chat.channel().name(), QStringLiteral("#Jazz"));
    QCOMPARE(members.entries(), (QStringList{"!yara", "~quinn", "&ada", "@+gina", "@otto", "%hal",
                                             "+vic", "alice", "Bea"}));
    // Row 3 shows "@+gina", but this role gives the nickname without the symbols, which is what
    // commands need.
    QCOMPARE(members.index(3).data(ChannelMembers::NicknameRole).toString(), "gina");

    // Arguments belong to the modes that take them: k and l take one, n none, Y and v are ranks.
    QSignalSpy modes(&chat.channel(), &ChatChannel::modeChanged);
    // Read from left to right, k takes "key", Y takes "vic", n takes nothing, l takes "10", and
    // the removed v takes "gina". If n took an argument or l did not, the ranks would land on the
    // wrong names.
    fake.send(":otto!o@h MODE #Jazz +kYnl-v key vic 10 gina\r\n");
    QTRY_COMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0).at(1).toString(), "+kYnl-v key vic 10 gina");
    // Vic had "+" and gains "!", shown highest first. Gina held both "@" and "+", so taking the
    // voice leaves her the "@".
    QCOMPARE(members.prefixes("vic"), std::optional<QString>("!+"));
    QCOMPARE(members.prefixes("gina"), std::optional<QString>("@"));
    // With "!" vic moves to the top, ahead of yara by name, and gina stays ahead of otto although
    // her second symbol is gone.
    QCOMPARE(members.entries(), (QStringList{"!+vic", "!yara", "~quinn", "&ada", "@gina", "@otto",
                                             "%hal", "alice", "Bea"}));
    // CASEMAPPING=ascii: brackets are not letters there, so "[x]" and "{x}" are two people.
    fake.send(":[x]!a@h JOIN #Jazz\r\n:{x}!a@h JOIN #Jazz\r\n");
    QTRY_COMPARE(joined.count(), 2);
}

void TestChatConnection::refusalsSayWhatWasRefused_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("description");
    // Tells whether the reply ends the pending join; it decides how many JOIN lines the test
    // expects.
    QTest::addColumn<bool>("joinCleared");
    // The same number 437 is used for channels and for nicknames, so this row and the next differ
    // in the parameter alone: "#Jazz" against "alice2".
    QTest::newRow("channel held for a while (437)")
        << QByteArray("437 alice #Jazz :Nick/channel is temporarily unavailable")
        << Error::ChannelUnavailable
        << "#Jazz is held by the chat server for a while (Nick/channel is temporarily "
           "unavailable)"
        << true;
    QTest::newRow("nickname held for a while (437)")
        << QByteArray("437 alice alice2 :Nick/channel is temporarily unavailable")
        << Error::NicknameRefused
        << "The chat server refused the nickname alice2: Nick/channel is temporarily "
           "unavailable"
        << false;
    QTest::newRow("banned (474)") << QByteArray("474 alice #Jazz :Cannot join channel (+b)")
                                  << Error::ChannelRefused
                                  << "Cannot enter #Jazz: Cannot join channel (+b)" << true;
    QTest::newRow("nickname in use (433)")
        << QByteArray("433 alice alice2 :Nickname already in use") << Error::NicknameRefused
        << "The chat server refused the nickname alice2: Nickname already in use" << false;
    // An error number without special treatment reaches the user with the server's own words and
    // nothing added.
    QTest::newRow("another error") << QByteArray("481 alice :Permission Denied") << Error::Server
                                   << "Permission Denied" << false;
}

void TestChatConnection::refusalsSayWhatWasRefused() {
    QFETCH(QByteArray, reply);
    QFETCH(Error, error);
    QFETCH(QString, description);
    QFETCH(bool, joinCleared);
    ScriptedServer fake;
    ChatConnection chat;
    QVERIFY(fake.registerAlice(chat));
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    // Leaves a join under way without an answer, so the reply meets a chat that is waiting for
    // one.
    QVERIFY(chat.channel().join(QStringLiteral("#Jazz")));
    QTRY_VERIFY(fake.hasLine("JOIN #Jazz"));
    fake.send(":fake.test " + reply + "\r\n");
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), error);
    QCOMPARE(errors.at(0).at(1).toString(), description);
    // A refused join is over, so asking again sends a new one; a join still under way is not
    // sent twice.
    QVERIFY(chat.channel().join(QStringLiteral("#Jazz")));
    // Used as a marker: the chat sends its answer after anything the join above produced. Once the
    // PONG is in, a second JOIN would be in lines as well, and counting is exact without a fixed
    // wait.
    fake.send(":fake.test PING :sync\r\n");
    QTRY_VERIFY(fake.hasLine("PONG sync"));
    QCOMPARE(fake.lines.count("JOIN #Jazz"), joinCleared ? 2 : 1);
    QCOMPARE(chat.channel().state(), ChannelState::NotInChannel);
    QCOMPARE(chat.state(), State::Registered);
}

void TestChatConnection::pingAndServerText() {
    ScriptedServer fake;
    // Does the steps of registerAlice by hand, because the spies and a notice have to be in place
    // before the welcome.
    QVERIFY(fake.listen());
    ChatConnection chat;
    QSignalSpy texts(&chat, &ChatConnection::serverTextMessage);
    QSignalSpy notices(&chat, &ChatConnection::serverNotice);
    QSignalSpy privateMessages(&chat, &ChatConnection::privateMessageReceived);
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    QVERIFY(chat.connectToServer(fake.address(), QStringLiteral("alice")));
    QVERIFY(fake.waitForClient());
    // Arrives before the login is complete and is addressed to "*", since the server has no
    // nickname for the client yet. It has to be reported as a notice all the same.
    fake.send(":fake.test NOTICE * :*** Looking up your hostname\r\n");
    QVERIFY(fake.welcome("alice"));
    QTRY_COMPARE(chat.state(), State::Registered);
    // Keep-alives and the replies meant for the client stay out; counts stay with their text.
    fake.send("PING :token-42\r\n"
              ":fake.test 004 alice fake.test 1.0 iow biklmnopstv\r\n"
              ":fake.test 005 alice CHANTYPES=# :are supported by this server\r\n"
              ":fake.test 252 alice 2 :operator(s) online\r\n"
              ":fake.test 265 alice 1 1 :Current local users: 1, Max: 1\r\n"
              ":fake.test NOTICE alice :server maintenance at noon\r\n"
              ":fake.test 372 alice :- \x02message\x02 of the \x03"
              "4,12day\r\n"
              ":fake.test PONG fake.test :token-43\r\n"
              ":fake.test 403 alice #10.0.0.5|8000 :No such channel\r\n");
    QTRY_VERIFY(fake.hasLine("PONG token-42"));
    // The 403 is the last line of the batch, so its error means the lines before it have been
    // handled and the lists are complete.
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(firstArguments(texts),
             (QStringList{"Welcome", "2 operator(s) online", "Current local users: 1, Max: 1",
                          "- message of the day"}));
    QCOMPARE(firstArguments(notices),
             (QStringList{"*** Looking up your hostname", "server maintenance at noon"}));
    // A notice from the server, even one addressed to alice, is not a private message from a user.
    QCOMPARE(privateMessages.count(), 0);
    QCOMPARE(errors.at(0).at(0).value<Error>(), Error::ChannelRefused);
    // No join is under way here, so the channel is named as the server wrote it in the reply.
    QCOMPARE(errors.at(0).at(1).toString(), "Cannot enter #10.0.0.5|8000: No such channel");
}

void TestChatConnection::receivedTextIsUtf8OrWindows1252() {
    ScriptedServer fake;
    ChatConnection chat;
    QVERIFY(fake.registerAlice(chat));
    QSignalSpy messages(&chat, &ChatConnection::privateMessageReceived);
    // The same nickname and text twice, first as UTF-8, then as Windows-1252, where é is the byte
    // e9 and € is 80. The second line is not valid UTF-8, which is what makes the chat fall back.
    fake.send(":b\xc3\xa9la!b@h PRIVMSG alice :caf\xc3\xa9 \xe2\x82\xac\r\n"
              ":b\xe9la!b@h PRIVMSG alice :caf\xe9 \x80\r\n");
    QTRY_COMPARE(messages.count(), 2);
    // Both lines have to come out equal, the sender's name included, so the fallback applies to
    // more than the message text.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(messages.at(i).at(1).toString(), QString::fromUtf8("b\xc3\xa9la"));
        QCOMPARE(messages.at(i).at(2).toString(), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
    }
}

void TestChatConnection::endlessLineIsDropped() {
    ScriptedServer fake;
    ChatConnection chat;
    QVERIFY(fake.registerAlice(chat));
    QSignalSpy messages(&chat, &ChatConnection::privateMessageReceived);
    // A megabyte without a line end, in pieces, then an ordinary line.
    for (int i = 0; i < 16; ++i)
        fake.send(":x!y@z PRIVMSG alice :" + QByteArray(64 * 1024, 'a'));
    // The line end finally closes the long line, and what follows has to be read as a fresh one.
    fake.send("\r\n:b!b@h PRIVMSG alice :still here\r\n");
    QTRY_COMPARE(messages.count(), 2);
    // The long line is cut at maxIrcLineLength and delivered once. The prefix takes 22 of those
    // characters and the message gets the rest; what came after the limit is thrown away rather
    // than turned into further messages.
    QCOMPARE(messages.at(0).at(2).toString().size(),
             maxIrcLineLength - qsizetype(strlen(":x!y@z PRIVMSG alice :")));
    QCOMPARE(messages.at(1).at(2).toString(), QStringLiteral("still here"));
}

void TestChatConnection::floodLeavesTheEventLoopItsTurns() {
    ScriptedServer fake;
    ChatConnection chat;
    QVERIFY(fake.registerAlice(chat));
    QSignalSpy messages(&chat, &ChatConnection::privateMessageReceived);

    // What the window would see of the event loop while the flood is handled.
    QList<qsizetype> seenAtTurns;
    QTimer turns;
    // An interval of 0 makes the timer fire on each pass of the event loop, so each entry notes
    // how many messages had been handled by then.
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, this, [&] { seenAtTurns.append(messages.count()); });
    turns.start();

    constexpr int flood = 2000;
    QByteArray burst;
    for (int i = 0; i < flood; ++i)
        burst += ":b!b@h PRIVMSG alice :line " + QByteArray::number(i) + "\r\n";
    fake.send(burst);
    // The server hangs up right behind its last line: nothing it said may be lost.
    fake.hangUp();
    // Disconnected may be announced only after the waiting lines have been handled, so the count
    // can be compared right away.
    QTRY_COMPARE_WITH_TIMEOUT(chat.state(), State::Disconnected, waitMs);
    turns.stop();

    QCOMPARE(messages.count(), flood);
    // Samples from the start, the middle and the end show that the order was kept.
    for (int i : {0, 1, flood / 2, flood - 1})
        QCOMPARE(messages.at(i).at(2).toString(), QStringLiteral("line %1").arg(i));
    // A value strictly between 0 and 2000 proves a pass of the loop in the midst of the work.
    // Handling all the lines in one go would leave nothing but 0 and 2000.
    QVERIFY2(std::any_of(seenAtTurns.cbegin(), seenAtTurns.cend(),
                         [](qsizetype seen) { return seen > 0 && seen < flood; }),
             "the event loop never ran while the lines were handled");
}

void TestChatConnection::lookAlikeNicknamesStayApart() {
    ScriptedServer fake;
    ChatConnection chat;
    QVERIFY(fake.registerAlice(chat));
    QVERIFY(chat.channel().join(QStringLiteral("#Jazz")));
    QTRY_VERIFY(fake.hasLine("JOIN #Jazz"));
    QSignalSpy messages(&chat.channel(), &ChatChannel::messageReceived);
    QSignalSpy privateMessages(&chat, &ChatConnection::privateMessageReceived);
    // tmB, and tmB with a zero-width space after it, and another with a right-to-left mark.
    const QByteArray zwsp = "tmB\xe2\x80\x8b";
    // The literal is split before the "B", which is a hex digit and would otherwise be taken into
    // the escape.
    const QByteArray rlm = "tm\xe2\x80\x8f" "B";
    // The plain tmB is in the names list and the two others join afterwards, so both ways into the
    // member list are covered. The private message comes last and serves as the sign that the rest
    // has been handled.
    fake.send(":alice!a@h JOIN #Jazz\r\n"
              ":fake.test 353 alice = #Jazz :alice tmB\r\n"
              ":fake.test 366 alice #Jazz :End\r\n"
              ":" + zwsp + "!m@h JOIN #Jazz\r\n"
              ":" + rlm + "!m@h JOIN #Jazz\r\n"
              ":tmB!b@h PRIVMSG #Jazz :it is me\r\n"
              ":" + zwsp + "!m@h PRIVMSG #Jazz :no, it is me\r\n"
              ":" + zwsp + "!m@h PRIVMSG alice :psst\r\n");
    QTRY_COMPARE(privateMessages.count(), 1);
    const ChannelMembers& members = chat.channel().members();
    // The raw strings contain a real backslash and the letters after it: the invisible character
    // is shown as visible text, so three different people give three different entries.
    QCOMPARE(members.entries(), (QStringList{"alice", R"(tm\u200FB)", "tmB", R"(tmB\u200B)"}));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("tmB"));
    QCOMPARE(messages.at(1).at(1).toString(), QStringLiteral(R"(tmB\u200B)"));
    // The same spelling is used for senders in the channel, for private senders and in the list,
    // so one person looks the same everywhere.
    QCOMPARE(privateMessages.at(0).at(1).toString(), QStringLiteral(R"(tmB\u200B)"));
    // What is shown leads back to the member it shows, not to the one it looks like.
    QCOMPARE(members.nicknameOfEntry(QStringLiteral(R"(tmB\u200B)")), zwsp);
    QCOMPARE(members.nicknameOfEntry(QStringLiteral("tmB")), QByteArray("tmB"));
    // An entry that is not in the list gives an empty nickname instead of the text that was passed
    // in.
    QCOMPARE(members.nicknameOfEntry(QStringLiteral("nobody")), QByteArray());
}

namespace {

// What the process holds in memory, from /proc; 0 where that cannot be read.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmRSS:   12345 kB". Skipping the six characters of the label and
        // trimming leaves the number in front of the blank, and the kernel counts in units of 1024
        // bytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

void TestChatConnection::namesFloodStaysBoundedAndIsNoArrival() {
    ScriptedServer fake;
    ChatConnection chat;
    QVERIFY(fake.registerAlice(chat));
    QVERIFY(chat.channel().join(QStringLiteral("#Jazz")));
    QTRY_VERIFY(fake.hasLine("JOIN #Jazz"));
    QSignalSpy joined(&chat.channel(), &ChatChannel::memberJoined);
    QSignalSpy parted(&chat.channel(), &ChatChannel::memberParted);
    // Measured after the login and before the burst is built, so the difference covers the names
    // and what it takes to send them.
    const qint64 before = residentBytes();

    // A million names, fifty to a line, and the end of the list.
    constexpr int flood = 1000 * 1000;
    QByteArray burst = ":alice!a@h JOIN #Jazz\r\n";
    for (int i = 0; i < flood; i += 50) {
        burst += ":fake.test 353 alice = #Jazz :";
        // Each seventh name carries a voice symbol, so ranks occur throughout the flood: n0, n7,
        // n14 and so on.
        for (int j = i; j < i + 50; ++j)
            burst += (j % 7 == 0 ? "+n" : "n") + QByteArray::number(j) + ' ';
        burst += "\r\n";
        // Hands the text over in pieces of about a megabyte, so the test does not hold the
        // complete flood in one string.
        if (burst.size() > 1024 * 1024) {
            fake.send(burst);
            burst.clear();
        }
    }
    // The PING behind the end of the list shows when the chat has worked through all of it.
    burst += ":fake.test 366 alice #Jazz :End of NAMES list\r\n"
             ":fake.test PING :names-done\r\n";
    fake.send(burst);
    QTRY_VERIFY_WITH_TIMEOUT(fake.hasLine("PONG names-done"), 30000);

    const ChannelMembers& members = chat.channel().members();
    // What does not fit into the list is counted instead of stored. Listed and unlisted members
    // together make up exactly the million names.
    const qsizetype unlisted = flood - ChannelMembers::maxListed;
    QCOMPARE(members.entries().size(), ChannelMembers::maxListed);
    QCOMPARE(members.unlistedCount(), unlisted);
    // One row more than there are listed members: the last one is the line that tells how many are
    // not shown.
    QCOMPARE(members.rowCount(), int(ChannelMembers::maxListed) + 1);
    const QModelIndex count = members.index(members.rowCount() - 1);
    QCOMPARE(count.data().toString(), QStringLiteral("and %1 more").arg(unlisted));
    // The counting row is nobody, so it must not be selectable like a member.
    QVERIFY(!(members.flags(count) & Qt::ItemIsSelectable));
    QVERIFY(members.flags(members.index(0)) & Qt::ItemIsSelectable);
    // A list is nobody arriving, however many it names.
    QCOMPARE(joined.count(), 0);
    // Before the bound this took 449 MB; ten thousand members take a few.
    if (before > 0) {
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 64 * 1024 * 1024, qPrintable(QString::number(grown)));
    }

    // Arrivals and departures beyond the list keep the count right.
    fake.send(":late!l@h JOIN #Jazz\r\n:n999999!n@h PART #Jazz :bye\r\n");
    QTRY_COMPARE(parted.count(), 1);
    QCOMPARE(joined.count(), 1);
    QCOMPARE(members.unlistedCount(), unlisted);
    QCOMPARE(parted.at(0).at(0).toString(), QStringLiteral("n999999"));
}

void TestChatConnection::serverThatNeverLetsUsInTimesOut_data() {
    // The second row makes sure that incoming lines do not extend the time allowed for the login.
    QTest::addColumn<bool>("chatters");
    QTest::newRow("silent") << false;
    // Notices keep coming, but a welcome never does.
    QTest::newRow("chatters") << true;
}

void TestChatConnection::serverThatNeverLetsUsInTimesOut() {
    QFETCH(bool, chatters);
    ScriptedServer fake;
    QVERIFY(fake.listen());
    ChatConnection chat;
    // The first value limits the login and is the one tested; the others are long enough to stay
    // out of the way.
    chat.setTimeouts({std::chrono::milliseconds(400), std::chrono::seconds(60),
                      std::chrono::seconds(60)});
    chat.setRetryDelays(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    QTimer chatter;
    // The lambda is started by the timer later, and only for the second row, after the client has
    // connected, because send needs one.
    connect(&chatter, &QTimer::timeout, &fake,
            [&] { fake.send(":fake.test NOTICE * :*** Still looking up your hostname\r\n"); });
    QVERIFY(chat.connectToServer(fake.address(), QStringLiteral("alice")));
    QVERIFY(fake.waitForClient());
    if (chatters)
        chatter.start(50);
    QTRY_COMPARE(chat.state(), State::Disconnected);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), Error::Network);
    // The 400 ms allowed here read as "1 second" in the message.
    QCOMPARE(errors.at(0).at(1).toString(),
             QStringLiteral("The chat server did not let us log in within 1 second"));
    // The failure counts for the back-off: the next attempt waits.
    QSignalSpy delays(&chat, &ChatConnection::attemptDelayed);
    QVERIFY(chat.connectToServer(fake.address(), QStringLiteral("alice")));
    // The announcement comes from within connectToServer, so it can be checked without waiting.
    QCOMPARE(delays.count(), 1);
    // The delayed attempt does reach the server in the end; this is its second accepted
    // connection.
    QTRY_COMPARE(fake.connections, 2);
    chat.cancel();
}

void TestChatConnection::quietConnectionIsAskedThenDropped() {
    ScriptedServer fake;
    ChatConnection chat;
    // Here the login has plenty of time, while the two short values govern how soon a silent
    // server is asked and given up.
    chat.setTimeouts({std::chrono::seconds(60), std::chrono::milliseconds(200),
                      std::chrono::milliseconds(400)});
    QVERIFY(fake.registerAlice(chat));
    QSignalSpy errors(&chat, &ChatConnection::errorOccurred);
    // A server that answers keeps the connection however quiet it is otherwise.
    int answered = 0;
    QTimer answering;
    connect(&answering, &QTimer::timeout, &fake, [&] {
        // The counter remembers how far the lines have been looked at, so each PING gets one
        // answer even though the list keeps growing. NICK and USER at its start are passed over.
        for (; answered < fake.lines.size(); ++answered) {
            // Dropping the five characters of "PING " leaves the token, which goes back in the
            // PONG: "PING tunemark" is answered with ":fake.test PONG fake.test :tunemark".
            if (fake.lines[answered].startsWith("PING "))
                fake.send(":fake.test PONG fake.test :" + fake.lines[answered].mid(5) + "\r\n");
        }
    });
    answering.start(20);
    // Three questions mean that at least two rounds were survived, so an answer really starts the
    // waiting anew.
    QTRY_VERIFY(fake.lines.count("PING tunemark") >= 3);
    QCOMPARE(chat.state(), State::Registered);
    QCOMPARE(errors.count(), 0);

    // Once it stops answering, the connection is given up, in words.
    answering.stop();
    QTRY_COMPARE(chat.state(), State::Disconnected);
    // The count was zero a moment ago, so this one error belongs to the silence.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Error>(), Error::Network);
    QCOMPARE(errors.at(0).at(1).toString(),
             QStringLiteral("The chat server stopped answering (nothing came back for 1 second)"));
}

// Provides an event loop without a GUI, which sockets and timers need. The moc output is included
// below because the test class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestChatConnection)
#include "tst_chatconnection.moc"
