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
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;
using State = ChatConnection::State;
using Kind = ChatSession::LineKind;

namespace {

constexpr int waitMs = 10000;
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
        writeSetting(setting::ChatServer, server.toUtf8());
        session.setNicknameSource([nickname] { return nickname; });
        QObject::connect(&session, &ChatSession::lineAdded, &session,
                         [this](Kind kind, const QString& text, const QDateTime& when) {
                             lines.append({kind, text, when});
                         });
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
    bool waitFor(Kind kind, const QString& text) {
        return QTest::qWaitFor([&] { return texts(kind).contains(text); }, waitMs);
    }
    bool inChannel(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                return session.channel().state() == ChatChannel::State::InChannel &&
                       session.channel().name() == name;
            },
            waitMs);
    }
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

private:
    std::unique_ptr<IrcServerFixture> irc_;
    std::unique_ptr<TemporaryHome> home_;
};

void TestChatAccount::initTestCase() {
    irc_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::InspIRCd);
    irc_->enableServices();
    QVERIFY2(irc_->start(20000), qPrintable(irc_->errorString()));
    // The account, registered the way people do it: as that nickname, through NickServ.
    RawClient owner(account);
    QVERIFY(owner.logIn(irc_->port()));
    owner.send("PRIVMSG NickServ :REGISTER " + password + " ann@tunemark.test");
    QVERIFY(owner.waitFor([](const IrcMessage& m) {
        return m.command == "NOTICE" && m.nick == "NickServ" && m.param(1).contains("registered");
    }));
    owner.send("QUIT");
}

void TestChatAccount::init() {
    home_ = std::make_unique<TemporaryHome>();
}

void TestChatAccount::cleanup() {
    home_.reset();
}

void TestChatAccount::logsInWithSasl() {
    // Another nickname than the account's: the log-in is the account, not the name.
    Rig rig(irc_->address(), "annie");
    rig.session.setAccount(QString::fromUtf8(account), password);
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
    QVERIFY(bob.waitFor([](const IrcMessage& m) {
        return m.command == "330" && m.param(1) == "annie" && m.param(2) == account;
    }));

    // A changed password logs in again with it, and the wrong one is refused.
    rig.session.setAccount(QString::fromUtf8(account), "not-it");
    QVERIFY(rig.waitFor(Kind::Alert,
                        QStringLiteral("The chat server refused the account name or password")));
    QVERIFY(!rig.session.connectWanted());
}

void TestChatAccount::capabilitiesInUse() {
    const QString channel = QStringLiteral("#Talk");
    const QByteArray wire = channelWireName(channel.toUtf8());
    RawClient bob("bob_caps");
    RawClient carol("carol_caps");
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

    QTRY_VERIFY(rig.memberIndex(carol.nick()).isValid());
    QTRY_VERIFY(rig.memberIndex(carol.nick()).data(ChannelMembers::AwayRole).toBool());
    QVERIFY(!rig.memberIndex(bob.nick()).data(ChannelMembers::AwayRole).toBool());
    // Away and back as it happens, with the reason.
    bob.send("AWAY :lunch");
    QTRY_VERIFY(rig.memberIndex(bob.nick()).data(ChannelMembers::AwayRole).toBool());
    QCOMPARE(rig.memberIndex(bob.nick()).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Away: lunch"));
    carol.send("AWAY");
    QTRY_VERIFY(!rig.memberIndex(carol.nick()).data(ChannelMembers::AwayRole).toBool());
    QVERIFY(rig.memberIndex(carol.nick()).data(Qt::ToolTipRole).isNull());
    // Going away is no line in the transcript.
    QVERIFY(!rig.texts(Kind::ServerText).join('\n').contains(QStringLiteral("AWAY")));

    // Lines carry the server's time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    bob.send("PRIVMSG " + wire + " :what time is it");
    QVERIFY(rig.waitFor(Kind::Message, QStringLiteral("<bob_caps> what time is it")));
    const auto said = std::find_if(rig.lines.cbegin(), rig.lines.cend(), [](const Line& line) {
        return line.text == QStringLiteral("<bob_caps> what time is it");
    });
    QVERIFY(said->when.isValid());
    QVERIFY(said->when >= before && said->when <= QDateTime::currentDateTimeUtc().addSecs(5));

    // Our own line shows once, as the server passed it on, with its time.
    const qsizetype bobHeard = bob.messages.size();
    rig.session.submitTypedLine(QStringLiteral("half past"));
    QVERIFY(rig.waitFor(Kind::OwnLine, QStringLiteral("<ann_caps> half past")));
    QVERIFY(bob.waitFor(
        [](const IrcMessage& m) { return m.command == "PRIVMSG" && m.param(1) == "half past"; },
        bobHeard));
    QTest::qWait(200);
    QCOMPARE(rig.texts(Kind::OwnLine).count(QStringLiteral("<ann_caps> half past")), 1);
    const auto own = std::find_if(rig.lines.cbegin(), rig.lines.cend(), [](const Line& line) {
        return line.text == QStringLiteral("<ann_caps> half past");
    });
    QVERIFY(own->when.isValid());
    QVERIFY(rig.texts(Kind::Message).filter(QStringLiteral("half past")).isEmpty());

    // A member logging in is known by the account.
    bob.send("PRIVMSG NickServ :IDENTIFY " + account + " " + password);
    QTRY_COMPARE(rig.session.memberModel().account(bob.nick()), account);
    QVERIFY(rig.memberIndex(bob.nick())
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("Logged in as dj_ann")));
}

void TestChatAccount::refusedPasswordIsSaidAndNotRetried() {
    Rig rig(irc_->address(), "ann_wrong");
    rig.session.connection().setRetryDelays(std::chrono::milliseconds(100),
                                            std::chrono::milliseconds(100));
    rig.session.setAccount(QString::fromUtf8(account), "wrong-password");
    rig.session.toggleConnection();
    QVERIFY(rig.waitFor(Kind::Alert,
                        QStringLiteral("The chat server refused the account name or password")));
    QVERIFY(rig.texts(Kind::Alert)
                .contains(QStringLiteral(
                    "Change the chat account name or password with the configuration button")));
    QTRY_COMPARE(rig.session.connection().state(), State::Disconnected);
    QTest::qWait(500);
    QCOMPARE(rig.states.count(State::Connecting), 1);
    QVERIFY(!rig.states.contains(State::Registered));
    QVERIFY(!rig.session.connectWanted());
}

void TestChatAccount::serverWithoutLogIn() {
    IrcServerFixture ngircd(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(ngircd.start(), qPrintable(ngircd.errorString()));
    Rig rig(ngircd.address(), "ann_plain");
    rig.session.setAccount(QString::fromUtf8(account), password);
    rig.session.goToChannel(QStringLiteral("#Jazz"));
    rig.session.toggleConnection();
    // Said, and the chat goes on without the account; nothing of it is sent.
    QVERIFY(rig.inChannel(QStringLiteral("#Jazz")));
    QVERIFY2(rig.texts(Kind::Alert)
                 .join('\n')
                 .contains(QStringLiteral("does not offer logging in with an account")),
             qPrintable(rig.texts(Kind::Alert).join('\n')));
    QVERIFY(!rig.session.connection().hasCapability("sasl"));
    // Without echo-message our line shows as it goes out.
    rig.session.submitTypedLine(QStringLiteral("hello"));
    QCOMPARE(rig.texts(Kind::OwnLine), QStringList{QStringLiteral("<ann_plain> hello")});
}

QTEST_GUILESS_MAIN(TestChatAccount)
#include "tst_chataccount.moc"
