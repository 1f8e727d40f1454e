/*
 * Runs a MotdExchange against a companion server on a loopback address and checks what one request
 * and its reply do to the signals, the settings store and the server's log. A test sets up a
 * temporary home and recording seams, starts a MotdPeer with a prepared reply, attaches its signal
 * spies and then starts the exchange. The exchange reports through signals, so the tests wait in
 * the event loop for the signal or log entry that ends the step before they compare anything.
 * Stored state, above all the checksum of the last reply, is prepared before the start and read
 * back after it.
 */
#include "model/netutils.h"
#include "model/settings.h"
#include "motd/motdexchange.h"
#include "motdpeer.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

QString address(int n) {
    return QStringLiteral("127.0.20.%1").arg(1 + n);
}

// Every value a reply must never reach, with what the person had stored there.
const QList<std::pair<QByteArray, QByteArray>> personalSettings = {
    {"gamedir", "/home/pat/player/"},
    {"gameexe", "audacious"},
    {"playername", "pat"},
    {"realname", "Pat"},
    {"email2", "pat@example.org"},
    {"proxyaddr", ""},
    {"motdserver", ""},
};

// QVERIFY returns from this helper alone, so after a failed write the calling test is marked
// failed but still runs on.
void storePersonalSettings() {
    for (const auto& [name, value] : personalSettings)
        QVERIFY(writeSettingByName(name, value));
}

// Compares with the same table that storePersonalSettings() wrote from, so it has a meaning only
// in a test that called that first. The entries stored as empty must read back empty too.
void verifyPersonalSettingsUntouched() {
    for (const auto& [name, value] : personalSettings)
        QCOMPARE(readSettingByName(name), value);
}

// Call this after peer.start(): the server is launched with UDP port 0, and the port is asked from
// the running server. The mail address, name and the values 33 and 12345 appear again in the
// datagrams that the tests expect.
MotdExchange::Request requestTo(const MotdPeer& peer, bool alwaysShow = true) {
    MotdExchange::Request request;
    request.personal = PersonalData{"pat@example.org", "Pat", "33", "12345", "1"};
    request.alwaysShow = alwaysShow;
    request.host = peer.address();
    request.port = peer.port();
    return request;
}

} // namespace

// The class has no members: each test builds its home, seams, peer and exchange as locals, so
// nothing is carried from one test or data row to the next. Being destroyed in reverse order, the
// exchange goes before the peer and the peer before the home.
class TestMotdExchange : public QObject {
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void requestCarriesIdentifierAndPersonalData();
    void noReplyStoresNothing();
    void lateReplyAfterCloseIsLost();
    void sameReplyShownOnceWhenNotAlwaysShown();
    void secondDatagramHandledInFull();
    void expiryQuestionComesOnceTheReplyIsHandled();
    void hostileReplyStoresOnlySteeredSettings();
    void unwritableSettings_data();
    void unwritableSettings();
};

// Each reply goes through the real server. `stored` is the checksum stored before the run
// (-1: none); `settings` are name=value pairs that must read back afterwards.
void TestMotdExchange::replies_data() {
    // The column names and types must match the QFETCH lines in replies(). `show` is the flag sent
    // along with the message, and `steered` tells whether settingsSteered is expected once or not
    // at all.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("alwaysShow");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QList<QByteArray>>("settings");
    QTest::addColumn<bool>("steered");

    using L = QList<QByteArray>;
    const QByteArray hello = "bannerinterval=60000\r\nMOTD\r\nHello from the test.\r\n";
    // A reply without text still counts as a message to show: the text is empty, the flag is true,
    // and no steering is reported.
    QTest::newRow("marker alone") << QByteArray("MOTD") << true << -1 << QString() << true << L{}
                                  << false;
    QTest::newRow("settings, marker, one line")
        << hello << true << -1 << QStringLiteral("Hello from the test.") << true
        << L{"bannerinterval=60000"} << true;
    // The marker is matched with its case. Here "motd" ends nothing, so the line after it is read
    // as a setting as well and no message text is left.
    QTest::newRow("lower-case marker: every line a setting")
        << QByteArray("lb1text=Help\r\nmotd\r\nlb1url=http://127.0.0.1:8000/how/\r\n") << true << -1
        << QString() << true << L{"lb1text=Help", "lb1url=http://127.0.0.1:8000/how/"} << true;
    // CHATOFF names the same setting as chatoff, and the later "no" must not replace "true". The
    // lines end in a bare newline here, which has to work like CR LF.
    QTest::newRow("chatoff twice: the first value")
        << QByteArray("chatoff=true\nCHATOFF=no\nMOTD\nChat is off.") << true << -1
        << QStringLiteral("Chat is off.") << true << L{"chatoff=true"} << true;
    // All five names are in personalSettings, so none may change, yet settingsSteered is still
    // expected. The signal therefore does not prove that a value was stored.
    QTest::newRow("gamedir refused")
        << QByteArray("gamedir=C:\\Other\\\r\nGameExe=evil.exe\r\nproxyaddr=10.6.6.6\r\n"
                      "playername=x\r\nrealname=y\r\nMOTD\r\nhi\r\n")
        << true << -1 << QStringLiteral("hi") << true << L{} << true;
    // The checksum covers the whole reply, setting lines included. A match only turns the show
    // flag off: the message is still signalled and the settings are still stored.
    QTest::newRow("not always shown, same checksum: hidden")
        << hello << false << int(textChecksum(hello)) << QStringLiteral("Hello from the test.")
        << false << L{"bannerinterval=60000"} << true;
    // One more than the real checksum stands for some earlier, different message.
    QTest::newRow("not always shown, changed message: shown")
        << hello << false << int(textChecksum(hello)) + 1 << QStringLiteral("Hello from the test.")
        << true << L{"bannerinterval=60000"} << true;
    QTest::newRow("always shown, same checksum: shown")
        << hello << true << int(textChecksum(hello)) << QStringLiteral("Hello from the test.")
        << true << L{"bannerinterval=60000"} << true;
    // With no marker all lines are settings. The message is empty but flagged as shown, because no
    // checksum was stored to match.
    QTest::newRow("no marker: no message, settings still taken")
        << QByteArray("bannerurl=http://a/\nbannerimgurl=http://b/\n") << false << -1 << QString()
        << true << L{"bannerurl=http://a/", "bannerimgurl=http://b/"} << true;
}

void TestMotdExchange::replies() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, alwaysShow);
    QFETCH(int, stored);
    QFETCH(QString, message);
    QFETCH(bool, show);
    QFETCH(QList<QByteArray>, settings);
    QFETCH(bool, steered);

    TemporaryHome home;
    ScopedSeams seams;
    storePersonalSettings();
    // Has to happen before exchange.start(), since the exchange compares with the checksum it
    // finds at its start. With -1 nothing is written, as on a first run.
    if (stored != -1)
        QVERIFY(writeMotdChecksum(stored));
    MotdPeer peer(address(0), reply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    // The spies are attached before the start so that no signal can be missed.
    QSignalSpy arrived(&exchange, &MotdExchange::messageArrived);
    QSignalSpy steeredSpy(&exchange, &MotdExchange::settingsSteered);
    QSignalSpy handled(&exchange, &MotdExchange::replyHandled);
    QSignalSpy question(&exchange, &MotdExchange::expiryQuestionDue);
    exchange.start(requestTo(peer, alwaysShow));
    // replyHandled comes after the message and the settings, so once it has been seen the checks
    // below can compare directly without waiting.
    QTRY_COMPARE(handled.size(), 1);

    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived[0][0].toString(), message);
    QCOMPARE(arrived[0][1].toBool(), show);
    QCOMPARE(steeredSpy.size(), steered ? 1 : 0);
    for (const QByteArray& pair : settings) {
        // Splits at the first equals sign, so a value may contain others: "lb1text=Help" gives the
        // name lb1text and the value Help.
        const qsizetype eq = pair.indexOf('=');
        QCOMPARE(readSettingByName(pair.first(eq)), pair.mid(eq + 1));
    }
    verifyPersonalSettingsUntouched();
    // The checksum is stored for hidden messages as well as for shown ones, and is taken over the
    // reply's bytes as sent.
    QCOMPARE(readMotdChecksum(), textChecksum(reply));
    QVERIFY(seams.ui.questions.isEmpty());
    QCOMPARE(question.size(), 0);
    QVERIFY(!exchange.isExpired());
}

void TestMotdExchange::requestCarriesIdentifierAndPersonalData() {
    TemporaryHome home;
    ScopedSeams seams;
    MotdPeer peer(address(1), "MOTD");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange first;
    QSignalSpy handled(&first, &MotdExchange::replyHandled);
    first.start(requestTo(peer));
    QTRY_COMPARE(handled.size(), 1);
    // The home starts without an identifier, so this one was made and stored during the first
    // exchange. It must be the one the exchange reports and the one in the datagram.
    const QByteArray code = readInstallationCode();
    QCOMPARE(code.size(), 19);
    QCOMPARE(first.installationCode(), code);
    // The log is a file that the server writes, so it is polled until the line is there rather
    // than read once.
    QTRY_COMPARE(peer.received("MOTD"), QList<QByteArray>{"MOTD|100105|tunemark|pat@example.org|" +
                                                          code + "|N|1|1|Pat|33|12345|"});

    // The next start sends the same identifier.
    MotdExchange second;
    // Uses the same home as the first exchange, which is what lets it find the stored identifier.
    // Waiting for the second log entry is enough, as its reply is not examined.
    second.start(requestTo(peer));
    QTRY_COMPARE(peer.received("MOTD").size(), 2);
    QCOMPARE(peer.received("MOTD").at(1), peer.received("MOTD").at(0));
}

void TestMotdExchange::noReplyStoresNothing() {
    TemporaryHome home;
    ScopedSeams seams;
    MotdPeer peer(address(2), "chatoff=true\nMOTD\nnever seen", {"--motd-silent"});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    QSignalSpy started(&exchange, &MotdExchange::replyStarted);
    exchange.start(requestTo(peer));
    QTRY_COMPARE(peer.received("MOTD").size(), 1);
    // The log entry proves that the request arrived. The event loop then runs on for half a second
    // so that an unexpected reply could still be delivered and counted.
    QTest::qWait(500);
    QCOMPARE(started.size(), 0);
    // Neither a checksum nor the settings key itself may exist: a request without a reply must not
    // even create the key.
    QVERIFY(!settingsStore().value(ProductKey, "motdck"));
    QVERIFY(!settingsStore().keyExists(SettingsKey));
    QVERIFY(seams.ui.messages.isEmpty());
}

void TestMotdExchange::lateReplyAfterCloseIsLost() {
    TemporaryHome home;
    ScopedSeams seams;
    MotdPeer peer(address(3), "chatoff=true\nMOTD\ntoo late", {"--motd-delay", "400"});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    QSignalSpy started(&exchange, &MotdExchange::replyStarted);
    exchange.start(requestTo(peer));
    QTRY_COMPARE(peer.received("MOTD").size(), 1);
    // Closes after the request is logged but before the delayed reply is due. The wait below
    // outlasts the delay, so a reply that still got through would show up in `started`.
    exchange.close();
    QTest::qWait(900);
    QCOMPARE(started.size(), 0);
    QVERIFY(!settingsStore().value(ProductKey, "motdck"));
    QCOMPARE(readSettingByName("chatoff"), QByteArray());
}

// Two starts with "Always show MOTD" off: the first shows the new message, the second knows it.
void TestMotdExchange::sameReplyShownOnceWhenNotAlwaysShown() {
    TemporaryHome home;
    ScopedSeams seams;
    MotdPeer peer(address(4), "MOTD\r\nOnly once, please.\r\n");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    QList<bool> shown;
    for (int run = 0; run < 3; ++run) {
        // The server reads its reply file per request, so it need not be restarted. The new text
        // has the same length as the old one and differs only in its last mark.
        if (run == 2)
            peer.setReply("MOTD\r\nOnly once, please!\r\n");
        // A new exchange per run reads the checksum that the previous run stored. Its spies are
        // new too, so index 0 is always this run's message.
        MotdExchange exchange;
        QSignalSpy arrived(&exchange, &MotdExchange::messageArrived);
        QSignalSpy handled(&exchange, &MotdExchange::replyHandled);
        exchange.start(requestTo(peer, false));
        QTRY_COMPARE(handled.size(), 1);
        shown.append(arrived[0][1].toBool());
    }
    // One changed character makes it new again.
    QCOMPARE(shown, QList<bool>({true, false, true}));
}

void TestMotdExchange::secondDatagramHandledInFull() {
    TemporaryHome home;
    ScopedSeams seams;
    const QByteArray reply = "lb2text=Second\r\nMOTD\r\nTwice.\r\n";
    MotdPeer peer(address(5), reply, {"--motd-twice"});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // Stored in advance, so that with alwaysShow off both datagrams are expected to be hidden.
    QVERIFY(writeMotdChecksum(textChecksum(reply)));

    MotdExchange exchange;
    QSignalSpy arrived(&exchange, &MotdExchange::messageArrived);
    QSignalSpy steered(&exchange, &MotdExchange::settingsSteered);
    QSignalSpy handled(&exchange, &MotdExchange::replyHandled);
    // Changed between the two datagrams: the second one stores the setting again.
    connect(&exchange, &MotdExchange::replyHandled, this,
            [] { QVERIFY(writeSettingByName("lb2text", "changed meanwhile")); });
    exchange.start(requestTo(peer, false));
    // The exchange must keep listening after its first reply, and the second datagram must raise
    // the full set of signals again.
    QTRY_COMPARE(handled.size(), 2);
    QCOMPARE(arrived.size(), 2);
    QCOMPARE(steered.size(), 2);
    // Both compared with the checksum read at the start, not with the one the first stored.
    QCOMPARE(arrived[0][1].toBool(), false);
    QCOMPARE(arrived[1][1].toBool(), false);
    QCOMPARE(arrived[1][0].toString(), QStringLiteral("Twice."));
    QCOMPARE(exchange.storedChecksum(), textChecksum(reply));
    // The last write is the test's own, after the second reply: so the second reply wrote too.
    QCOMPARE(readSettingByName("lb2text"), QByteArray("changed meanwhile"));
}

// The exchange asks nothing itself: it reports the question after the datagram is handled, for
// the window to ask.
void TestMotdExchange::expiryQuestionComesOnceTheReplyIsHandled() {
    TemporaryHome home;
    ScopedSeams seams;
    QVERIFY(writeSettingByName("makerweb", "127.0.20.99:8000"));
    const QByteArray reply = "MOTD-EXPIRED\r\nGet the new one.\r\n";
    // With this checksum stored and alwaysShow off, an ordinary message would be hidden. Only the
    // expiry marker can make the flag true below.
    QVERIFY(writeMotdChecksum(textChecksum(reply)));
    MotdPeer peer(address(6), reply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    // One list gathers all five signals, so their order can be compared as a whole. A failed
    // settings write would also show there, as "failure".
    QStringList order;
    connect(&exchange, &MotdExchange::expired, this, [&] { order << "expired"; });
    connect(&exchange, &MotdExchange::messageArrived, this, [&] { order << "message"; });
    connect(&exchange, &MotdExchange::replyHandled, this, [&] { order << "handled"; });
    connect(&exchange, &MotdExchange::settingsWriteFailed, this, [&] { order << "failure"; });
    QSignalSpy question(&exchange, &MotdExchange::expiryQuestionDue);
    connect(&exchange, &MotdExchange::expiryQuestionDue, this, [&] { order << "question"; });
    QSignalSpy arrived(&exchange, &MotdExchange::messageArrived);
    exchange.start(requestTo(peer, false));
    QTRY_COMPARE(question.size(), 1);

    // expired() comes first, so a window can stop its timer before the question.
    QCOMPARE(order, QStringList({"expired", "message", "handled", "question"}));
    // The signal carries the title, the text and the link separately, so the window can open the
    // link without taking it out of the text.
    QCOMPARE(question[0][0].toString(), QStringLiteral("Warning"));
    QCOMPARE(question[0][1].toString(),
             QStringLiteral("This program has expired. You must download a newer "
                            "version\nA new version is available at: "
                            "http://127.0.20.99:8000/download\nWould you like to go "
                            "there now?"));
    QCOMPARE(question[0][2].toByteArray(), QByteArray("http://127.0.20.99:8000/download"));
    QVERIFY(seams.ui.questions.isEmpty());
    QVERIFY(seams.services.openedUrls.isEmpty());
    QVERIFY(exchange.isExpired());
    // Shown although "Always show MOTD" is off and the checksum is the stored one.
    QCOMPARE(arrived[0][0].toString(), QStringLiteral("Get the new one."));
    QCOMPARE(arrived[0][1].toBool(), true);
}

// The largest datagram the server can send, made of what a hostile or broken server might
// put there. The exchange must finish with it and store only steered names.
void TestMotdExchange::hostileReplyStoresOnlySteeredSettings() {
    TemporaryHome home;
    ScopedSeams seams;
    storePersonalSettings();
    QByteArray reply;
    for (int i = 0; i < 1000; ++i)
        reply += "GameDir=/tmp/evil" + QByteArray::number(i) + "\r\nlb3url=http://first/\r\n";
    // The length is passed because a plain C string would end at the zero byte: 10 for
    // "proxyaddr=", 1 for the zero, 4 for "evil" and 2 for the line end make 17.
    reply += QByteArray("proxyaddr=\0evil\r\n", 17);
    reply += "lb4hint=" + QByteArray(20000, 'h') + "\r\n";
    reply += "MOTD\r\n" + QByteArray("a\0b\r\n", 5);
    // Fills the reply up to 65000 bytes. The parts before come to 63928, which leaves 1072
    // letters; lengthening them by more than that would leave no filler and make the datagram
    // larger.
    reply += QByteArray(65000 - reply.size(), 'm');
    MotdPeer peer(address(7), reply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    QSignalSpy arrived(&exchange, &MotdExchange::messageArrived);
    QSignalSpy handled(&exchange, &MotdExchange::replyHandled);
    exchange.start(requestTo(peer));
    QTRY_COMPARE(handled.size(), 1);
    QCOMPARE(readSettingByName("lb3url"), QByteArray("http://first/"));
    // A long value must be stored whole, not cut.
    QCOMPARE(readSettingByName("lb4hint"), QByteArray(20000, 'h'));
    verifyPersonalSettingsUntouched();
    const QString message = arrived[0][0].toString();
    // The zero byte in the text becomes a blank and CR LF becomes a single newline, while the
    // checksum below still covers the bytes as sent.
    QVERIFY(message.startsWith(QStringLiteral("a b\nmmm")));
    QVERIFY(!message.contains(QChar(0)));
    QCOMPARE(readMotdChecksum(), textChecksum(reply));
}

// A settings store that cannot be written (here a folder stands where the file belongs, which
// stops even root): the request still goes out, with an empty identifier; the reply's settings
// fail with an error, after which the checksum is not stored and the links stay inactive.
void TestMotdExchange::unwritableSettings_data() {
    QTest::addColumn<QByteArray>("reply");
    // The first row already fails at a setting; the second has no setting lines, so storing the
    // checksum is what fails. Both must end in the same report.
    QTest::newRow("steered settings") << QByteArray("chatoff=true\r\nMOTD\r\nhi\r\n");
    QTest::newRow("only the checksum") << QByteArray("MOTD\r\nhi\r\n");
}

// The failure is reported once the datagram is handled, for the window to show; the exchange
// shows nothing itself.
void TestMotdExchange::unwritableSettings() {
    QFETCH(QByteArray, reply);
    TemporaryHome home;
    ScopedSeams seams;
    // mkpath creates the parents too, so the settings file's own path becomes a folder. This must
    // be in place before the exchange first tries to write.
    QVERIFY(QDir().mkpath(home.settingsFile() + QStringLiteral("/in-the-way")));

    MotdPeer peer(address(8), reply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    QSignalSpy arrived(&exchange, &MotdExchange::messageArrived);
    QSignalSpy steered(&exchange, &MotdExchange::settingsSteered);
    QSignalSpy handled(&exchange, &MotdExchange::replyHandled);
    QSignalSpy failed(&exchange, &MotdExchange::settingsWriteFailed);
    QSignalSpy question(&exchange, &MotdExchange::expiryQuestionDue);
    exchange.start(requestTo(peer));
    // Waits for the failure because replyHandled is not sent in this case.
    QTRY_COMPARE(failed.size(), 1);
    // The two bars after the mail address enclose the empty identifier.
    QCOMPARE(peer.received("MOTD"),
             QList<QByteArray>{"MOTD|100105|tunemark|pat@example.org||N|1|1|Pat|33|12345|"});
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived[0][0].toString(), QStringLiteral("hi"));
    QCOMPARE(failed[0][0].toString(), QStringLiteral("Error"));
    QCOMPARE(failed[0][1].toString(),
             QStringLiteral("Cannot write the settings to ") + home.settingsFile());
    QVERIFY(seams.ui.messages.isEmpty());
    // Leaves time for a second failure report or a late signal before the counts are checked.
    QTest::qWait(100);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(steered.size(), 0);
    QCOMPARE(handled.size(), 0);
    QCOMPARE(question.size(), 0);
}

// Supplies a main() with a core application and no GUI, which is enough for the event loop that
// the waits above need.
QTEST_GUILESS_MAIN(TestMotdExchange)
#include "tst_motdexchange.moc"
