// The transfers of a chat session without a window, between chat users on a real chat server
// (ngircd on loopback): files both ways, offers that arrive in a flood, declining, a side that
// breaks off, and who may take an offered file, from where, and for how long.

#include "chat/channelname.h"
#include "chat/chatchannel.h"
#include "chat/chatconnection.h"
#include "chat/chatsession.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "support/testfiles.h"
#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"
#include "transfer/transfer.h"
#include "transfer/transferlist.h"
#include "transfer/transferoffer.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

constexpr int waitMs = 20000;

// A user of the program: a chat session and its transfers.
struct Peer {
    // The transfer list is built on the chat session, so chat must stay declared before it: it is
    // then constructed first and destroyed last of the two.
    ChatSession chat;
    TransferList transfers{chat};
    QStringList notices;
    Peer() {
        // The lambda holds this, so a Peer must stay where it was built; the fixture keeps each
        // one behind a unique_ptr.
        QObject::connect(&transfers, &TransferList::notice, &chat,
                         [this](const QString& text) { notices.append(text); });
    }
    // Rows are appended, so the last is the newest. An empty list gives null, and callers that use
    // the result directly check the list's size first.
    Transfer* newest() const {
        return transfers.transfers().isEmpty() ? nullptr : transfers.transfers().last();
    }
};

QByteArray offerLine(const QByteArray& to, const QByteArray& name, quint16 port, qint64 size) {
    return "PRIVMSG " + to + " :\x01" + buildTransferOffer(name, 0x7f000001, port, size) + "\x01";
}

} // namespace

// One server runs for the whole class, while init gives each test and each data row new peers,
// seams and a new folder. Alice and bob are full program sessions; tests that need many or unusual
// senders add RawClient users, which write their lines to the server directly.
class TestTransferList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileBothWays_data();
    void fileBothWays();
    void floodOfOffersIsCappedPerMemberAndAsksNothing();
    void floodCannotHideARealOffer();
    void decliningIsOneAnswer();
    void breakingOffFailsTheOtherSide_data();
    void breakingOffFailsTheOtherSide();
    void offerIsForTheMemberOnTheChatAddress_data();
    void offerIsForTheMemberOnTheChatAddress();
    void offerNobodyTakesTimesOut();
    void noOfferWithoutChatOrFile();

private:
    // Returns false when the server has not registered the nick within waitMs. It waits with
    // qWaitFor because the QTRY macros leave by a plain return, which a function returning bool
    // cannot use.
    bool logIn(Peer& peer, const QString& nick);
    // Alice offers a file of this content to bob; bob's side of it once it has arrived.
    Transfer* offerToBob(const QByteArray& content, Transfer** sending = nullptr);

    std::unique_ptr<IrcServerFixture> server_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Peer> alice_;
    std::unique_ptr<Peer> bob_;
};

void TestTransferList::initTestCase() {
    qRegisterMetaType<Transfer*>();
    server_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

bool TestTransferList::logIn(Peer& peer, const QString& nick) {
    peer.chat.connection().connectToServer(server_->address(), nick);
    return QTest::qWaitFor(
        [&] { return peer.chat.connection().state() == ChatConnection::State::Registered; },
        waitMs);
}

void TestTransferList::init() {
    // The seams are in place before the peers are built, so whatever the sessions ask or show from
    // the start is recorded. If a login fails here, Qt Test skips the test function but still
    // calls cleanup.
    seams_ = std::make_unique<ScopedSeams>();
    dir_ = std::make_unique<QTemporaryDir>();
    alice_ = std::make_unique<Peer>();
    bob_ = std::make_unique<Peer>();
    QVERIFY(logIn(*alice_, QStringLiteral("alice")));
    QVERIFY(logIn(*bob_, QStringLiteral("bob")));
}

void TestTransferList::cleanup() {
    // The peers go first, since they may still use the seams and have files open in the folder.
    alice_.reset();
    bob_.reset();
    seams_.reset();
    dir_.reset();
}

Transfer* TestTransferList::offerToBob(const QByteArray& content, Transfer** sending) {
    // The spy is set before the offer goes out, because the wait below counts only signals that
    // come after it. A refused offer returns null at once instead of waiting out waitMs, and the
    // sender's side is handed back in either case. The returned transfer belongs to bob's list and
    // ends when it is removed there.
    QSignalSpy added(&bob_->transfers, &TransferList::transferAdded);
    Transfer* offered = alice_->transfers.offerFile(
        QStringLiteral("@bob"), writeFile(dir_->filePath(QStringLiteral("source.bin")), content));
    if (sending)
        *sending = offered;
    if (!offered || !added.wait(waitMs))
        return nullptr;
    return added.first().first().value<Transfer*>();
}

void TestTransferList::fileBothWays_data() {
    QTest::addColumn<qint64>("size");
    QTest::newRow("1") << qint64(1);
    QTest::newRow("1300") << qint64(1300);
    // 3,000,007 bytes is an odd size, so with blocks of any even length the last one is short.
    QTest::newRow("3 MB") << qint64(3 * 1000 * 1000 + 7);
}

void TestTransferList::fileBothWays() {
    QFETCH(qint64, size);
    const QByteArray content = randomBytes(size, quint32(size));
    Transfer* sending = nullptr;
    Transfer* receiving = offerToBob(content, &sending);
    QVERIFY(sending && receiving);
    QCOMPARE(sending->direction(), Transfer::Direction::Sending);
    // The prefix of a channel operator stays in the name shown, although the offer itself goes to
    // bob.
    QCOMPARE(sending->peerName(), QStringLiteral("@bob"));
    // The blank in front is part of the status text.
    QCOMPARE(sending->statusText(), QStringLiteral(" Waiting for Connection"));
    // The two sides count differently: a sender's transfer is open from the moment of the offer,
    // the receiver's only once it has been accepted.
    QCOMPARE(alice_->transfers.openTransfers(), 1);
    QCOMPARE(receiving->state(), Transfer::State::Offered);
    QCOMPARE(receiving->statusText(),
             QStringLiteral("alice wants to send you source.bin (%1 bytes)").arg(size));
    // An offer nobody has answered is not an open transfer.
    QCOMPARE(bob_->transfers.openTransfers(), 0);

    const QString target = dir_->filePath(QStringLiteral("target"));
    QVERIFY(receiving->accept(target));
    QCOMPARE(bob_->transfers.openTransfers(), 1);
    // The sides finish independently, so each is polled for its own end before the file and the
    // counters are compared.
    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    QVERIFY(readFile(target) == content);
    QCOMPARE(alice_->transfers.openTransfers(), 0);
    QCOMPARE(bob_->transfers.openTransfers(), 0);
    QVERIFY(seams_->ui.questions.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestTransferList::floodOfOffersIsCappedPerMemberAndAsksNothing() {
    // The limit on offers is measured with these ticks, which move only when the test advances
    // them. The minute therefore passes without waiting, and a slow run cannot end it early.
    SettableTicks ticks(1000);
    RawClient mallory("mallory");
    RawClient carol("carol");
    QVERIFY(mallory.logIn(server_->port()));
    QVERIFY(carol.logIn(server_->port()));
    // Counts each message that reaches bob, including offers he then ignores. Waiting for 15 from
    // mallory and 1 from carol, 16 in all, shows that the whole flood has been handled before the
    // list is checked.
    QSignalSpy toBob(&bob_->chat.connection(), &ChatConnection::privateMessageReceived);
    for (int i = 0; i < 15; ++i)
        mallory.send(offerLine("bob", "F" + QByteArray::number(i), 5000, 10));
    carol.send(offerLine("bob", "FROMCAROL", 5001, 20));
    QTRY_COMPARE_WITH_TIMEOUT(toBob.size(), 16, waitMs);

    QStringList shown;
    for (const Transfer* transfer : bob_->transfers.transfers()) {
        QCOMPARE(transfer->state(), Transfer::State::Offered);
        shown.append(transfer->peerName() + QLatin1Char(' ') + transfer->fileName());
    }
    // Mallory has one offer among those waiting; the others wait aside, counted.
    QCOMPARE(shown, (QStringList{"mallory F0", "carol FROMCAROL"}));
    QCOMPARE(bob_->transfers.setAsideText(),
             QStringLiteral("2 offers from 1 member set aside: show them"));
    QCOMPARE(
        bob_->notices,
        QStringList{QStringLiteral(
            "mallory is sending too many file offers; ignoring more from mallory for a minute")});
    // Nothing was asked and nothing opened: the offers wait for bob in the list.
    QVERIFY(seams_->ui.questions.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
    QVERIFY(seams_->ui.fileProposals.isEmpty());
    QCOMPARE(bob_->transfers.openTransfers(), 0);

    // Still ignored within the minute, and not said again; a minute later mallory may offer
    // again.
    ticks.advance(TransferList::offerPeriodMs - 1000);
    mallory.send(offerLine("bob", "STILL", 5002, 30));
    QTRY_COMPARE_WITH_TIMEOUT(toBob.size(), 17, waitMs);
    QCOMPARE(bob_->transfers.transfers().size() + bob_->transfers.setAsideCount(), 4);
    QCOMPARE(bob_->notices.size(), 1);
    // This completes the period exactly, and at that point the earlier offers no longer count
    // against mallory. LATER is accepted but goes aside, since F0 still waits in the list: 2 + 1 =
    // 3.
    ticks.advance(1000);
    mallory.send(offerLine("bob", "LATER", 5002, 30));
    QTRY_COMPARE_WITH_TIMEOUT(toBob.size(), 18, waitMs);
    QCOMPARE(bob_->transfers.setAsideCount(), 3);
    // Asked for, the offers set aside join the list, oldest first.
    QSignalSpy added(&bob_->transfers, &TransferList::transferAdded);
    bob_->transfers.showSetAside();
    // The signals have been sent by the time showSetAside returns, so no wait is needed. Two rows
    // plus three make the 5 checked below, with LATER at the end.
    QCOMPARE(added.size(), 3);
    QCOMPARE(bob_->transfers.setAsideCount(), 0);
    QCOMPARE(bob_->transfers.setAsideText(), QString());
    QCOMPARE(bob_->transfers.transfers().size(), 5);
    QCOMPARE(bob_->newest()->fileName(), QStringLiteral("LATER"));
}

void TestTransferList::floodCannotHideARealOffer() {
    // Ten members offer three files each: one of each waits in the list, the rest aside.
    constexpr int flooders = 10;
    // Held by pointer, so that growing the vector does not move a client that is already
    // connecting. The logins are all started first and waited for afterwards, which lets them run
    // side by side.
    std::vector<std::unique_ptr<RawClient>> senders;
    for (int m = 0; m < flooders; ++m) {
        senders.push_back(std::make_unique<RawClient>("flood" + QByteArray::number(m)));
        senders.back()->startLogIn(server_->port());
    }
    RawClient irssi("irssi");
    RawClient dave("dave");
    RawClient frank("frank");
    for (RawClient* other : {&irssi, &dave, &frank})
        other->startLogIn(server_->port());
    for (auto& sender : senders)
        QVERIFY(QTest::qWaitFor([&] { return sender->loggedIn(); }, waitMs));
    for (RawClient* other : {&irssi, &dave, &frank})
        QVERIFY(QTest::qWaitFor([&] { return other->loggedIn(); }, waitMs));
    QSignalSpy toBob(&bob_->chat.connection(), &ChatConnection::privateMessageReceived);
    for (auto& sender : senders) {
        for (int i = 0; i < TransferList::offersPerMember; ++i)
            sender->send(offerLine("bob", "flood-" + QByteArray::number(i) + ".bin", 5000, 10));
    }
    const int flood = flooders * TransferList::offersPerMember;
    QTRY_COMPARE_WITH_TIMEOUT(toBob.size(), flood, waitMs);
    // 10 members times 3 offers make 30: one row for each member, and 20 offers set aside.
    QCOMPARE(bob_->transfers.transfers().size(), flooders);
    QCOMPARE(bob_->transfers.setAsideText(),
             QStringLiteral("20 offers from 10 members set aside: show them"));

    // A real offer from someone new gets its row.
    irssi.send(offerLine("bob", "big.iso", 5001, Q_INT64_C(5) << 30));
    QTRY_COMPARE_WITH_TIMEOUT(toBob.size(), flood + 1, waitMs);
    QCOMPARE(bob_->newest()->peerName(), QStringLiteral("irssi"));
    QCOMPARE(bob_->transfers.setAsideCount(), 20);

    // Someone in a private conversation with bob, or whom bob addressed in the channel, is
    // never set aside, however many of their offers wait.
    dave.send("PRIVMSG bob :here come the photos");
    for (int i = 0; i < 3; ++i)
        dave.send(offerLine("bob", "photo" + QByteArray::number(i), 5002, 10));
    bob_->chat.goToChannel(QStringLiteral("#offers"));
    QTRY_COMPARE_WITH_TIMEOUT(bob_->chat.channel().state(), ChatChannel::State::InChannel, waitMs);
    QVERIFY(frank.join(channelWireName("#offers")));
    // Bob must see frank in the channel before he addresses him, or the line could go out before
    // frank is there to receive it.
    QTRY_VERIFY(bob_->chat.members().contains(QStringLiteral("frank")));
    bob_->chat.submitTypedLine(QStringLiteral("frank: send me both, please"));
    // Frank holds his offers back until bob's line has reached him, which proves that bob
    // addressed him first.
    QVERIFY(frank.waitFor([](const IrcMessage& m) { return m.command == "PRIVMSG"; }));
    for (int i = 0; i < 2; ++i)
        frank.send(offerLine("bob", "track" + QByteArray::number(i), 5003, 10));
    // The rows are 10 from the flood, 1 from irssi, 3 from dave and 2 from frank, 16 in all.
    QTRY_COMPARE_WITH_TIMEOUT(bob_->transfers.transfers().size(), flooders + 1 + 5, waitMs);
    QCOMPARE(bob_->transfers.setAsideCount(), 20);
    QStringList trusted;
    // Skips the first 11 rows, the flood and big.iso, and leaves dave's and frank's offers in the
    // order they came.
    for (const Transfer* transfer : bob_->transfers.transfers().mid(flooders + 1))
        trusted.append(transfer->peerName() + QLatin1Char(' ') + transfer->fileName());
    QCOMPARE(trusted, (QStringList{"dave photo0", "dave photo1", "dave photo2", "frank track0",
                                   "frank track1"}));
    QVERIFY(seams_->ui.questions.isEmpty());
}

void TestTransferList::decliningIsOneAnswer() {
    Transfer* sending = nullptr;
    // QPointer shows whether the transfer still exists after it is removed.
    QPointer<Transfer> receiving = offerToBob("abc", &sending);
    QVERIFY(receiving && sending);
    QSignalSpy removed(&bob_->transfers, &TransferList::transferRemoved);
    bob_->transfers.remove(receiving);
    QCOMPARE(removed.size(), 1);
    // No events are processed since the call to remove, so the transfer was deleted within it. A
    // raw pointer to a removed transfer must not be used afterwards.
    QVERIFY(!receiving);
    QVERIFY(bob_->transfers.transfers().isEmpty());
    QVERIFY(seams_->ui.questions.isEmpty());
    // Nothing was written beside the file offered.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("source.bin")});
    // The sender keeps waiting for its own time-out or its own person.
    QCOMPARE(sending->state(), Transfer::State::Waiting);
}

// The reason is what the side left behind reports, so the row "receiver" holds the sender's
// wording and the row "sender" the receiver's.
void TestTransferList::breakingOffFailsTheOtherSide_data() {
    QTest::addColumn<bool>("receiverBreaksOff");
    QTest::addColumn<QString>("reason");
    QTest::newRow("receiver") << true << "the receiver closed the connection";
    QTest::newRow("sender") << false << "Sender closed file transfer";
}

void TestTransferList::breakingOffFailsTheOtherSide() {
    QFETCH(bool, receiverBreaksOff);
    QFETCH(QString, reason);
    const QByteArray content = randomBytes(8 * 1000 * 1000, 1);
    Transfer* sending = nullptr;
    Transfer* receiving = offerToBob(content, &sending);
    QVERIFY(sending && receiving);
    sending->dccSender()->setSendWindow(512); // slow enough to break off in the middle
    const QString target = dir_->filePath(QStringLiteral("part"));
    QVERIFY(receiving->accept(target));
    // Removing the transfer only after some data has come through makes this a break in the
    // middle: 4096 bytes are eight send windows of 512.
    QTRY_VERIFY_WITH_TIMEOUT(receiving->bytesDone() >= 4096, waitMs);

    // From here on only the side that stays is looked at, because remove deletes the quitter's
    // transfer and leaves its pointer dangling.
    Peer& quitter = receiverBreaksOff ? *bob_ : *alice_;
    Transfer* other = receiverBreaksOff ? sending : receiving;
    quitter.transfers.remove(receiverBreaksOff ? receiving : sending);
    QTRY_COMPARE_WITH_TIMEOUT(other->state(), Transfer::State::Failed, waitMs);

    // Never "Done": it failed, and says how far it got and why.
    const qint64 got =
        receiverBreaksOff ? sending->dccSender()->bytesAcknowledged() : receiving->bytesDone();
    QVERIFY(got > 0 && got < content.size());
    // The percentage is a whole-number division that drops the fraction: 40,960 of 8,000,000 bytes
    // would read "(0%)". The sign after %3 is a literal percent sign.
    const QString expected = QStringLiteral("Failed at %1 of %2 bytes (%3%): %4")
                                 .arg(got)
                                 .arg(content.size())
                                 .arg(got * 100 / content.size())
                                 .arg(reason);
    QCOMPARE(other->statusText(), expected);
    QCOMPARE(other->failure(), reason);
    QCOMPARE(alice_->transfers.openTransfers(), 0);
    QCOMPARE(bob_->transfers.openTransfers(), 0);
    // What arrived stays, and is the start of the file.
    const QByteArray part = readFile(target);
    QVERIFY(part.size() > 0 && part.size() < content.size());
    // The amount on disk need not equal the figure reported, so the file is compared with a
    // beginning of the content of its own length.
    QVERIFY(part == content.left(part.size()));
    QVERIFY(seams_->ui.messages.isEmpty());
}

// An address and a host name both tell alice where bob is, so a connection from elsewhere is
// turned away. With an empty host there is nothing to compare, and the first to connect is served.
void TestTransferList::offerIsForTheMemberOnTheChatAddress_data() {
    QTest::addColumn<QString>("shownHost");    // what the chat server shows for bob
    QTest::addColumn<bool>("intruderTakesIt"); // a quicker connection from elsewhere
    QTest::newRow("address shown") << "127.0.0.1" << false;
    QTest::newRow("name shown") << "localhost" << false;
    QTest::newRow("nothing shown") << "" << true;
}

void TestTransferList::offerIsForTheMemberOnTheChatAddress() {
    QFETCH(QString, shownHost);
    QFETCH(bool, intruderTakesIt);
    QStringList asked;
    // Set before the offer, because that is when the host is looked up: by the time bob has the
    // offer it was asked for once, under "bob" without the operator prefix.
    alice_->transfers.setPeerHostSource([&](const QString& nick) {
        asked.append(nick);
        return shownHost;
    });
    const QByteArray content = randomBytes(20000, 8);
    Transfer* sending = nullptr;
    Transfer* receiving = offerToBob(content, &sending);
    QVERIFY(sending && receiving);
    QCOMPARE(asked, QStringList{QStringLiteral("bob")});
    // The offer names the address alice's chat connection has, and only that one listens.
    QCOMPARE(receiving->offer().dottedAddress(),
             alice_->chat.connection().localAddress().toString());
    QTcpSocket elsewhere;
    elsewhere.connectToHost(QHostAddress(QStringLiteral("127.0.0.3")), receiving->port());
    QVERIFY(!elsewhere.waitForConnected(2000));

    // Someone else on the network connects first, from an address that is not bob's.
    QTcpSocket intruder;
    QByteArray stolen;
    connect(&intruder, &QTcpSocket::readyRead, &intruder, [&] { stolen += intruder.readAll(); });
    QVERIFY(intruder.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    intruder.connectToHost(QHostAddress(receiving->offer().dottedAddress()), receiving->port());
    if (intruderTakesIt) {
        // Nothing tells who bob is: the first connection gets the file and the port closes.
        QTRY_VERIFY_WITH_TIMEOUT(!stolen.isEmpty(), waitMs);
        QCOMPARE(sending->state(), Transfer::State::Connected);
        QVERIFY(receiving->accept(dir_->filePath(QStringLiteral("late"))));
        // A fixed wait, since the check is that nothing happens: bob has accepted, but the port
        // has closed and his side stays at Waiting.
        QTest::qWait(500);
        QCOMPARE(receiving->state(), Transfer::State::Waiting);
        return;
    }
    // The stranger is disconnected without receiving a byte, and the sender goes on listening. Its
    // status names the address it refused, and bob can still fetch the whole file afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(intruder.state(), QAbstractSocket::UnconnectedState, waitMs);
    QVERIFY(stolen.isEmpty());
    QCOMPARE(sending->state(), Transfer::State::Waiting);
    QCOMPARE(sending->statusText(),
             QStringLiteral(" Waiting for Connection (turned away 127.0.0.2)"));
    const QString target = dir_->filePath(QStringLiteral("target"));
    QVERIFY(receiving->accept(target));
    QTRY_COMPARE_WITH_TIMEOUT(sending->state(), Transfer::State::Done, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(receiving->state(), Transfer::State::Done, waitMs);
    QVERIFY(readFile(target) == content);
}

void TestTransferList::offerNobodyTakesTimesOut() {
    alice_->transfers.setAcceptTimeout(500);
    QSignalSpy open(&alice_->transfers, &TransferList::openTransfersChanged);
    Transfer* sending = nullptr;
    QVERIFY(offerToBob("abc", &sending));
    QVERIFY(sending);
    QTRY_COMPARE_WITH_TIMEOUT(sending->state(), Transfer::State::Failed, waitMs);
    // The half second set above is shown as 1 second, not as 0.
    QCOMPARE(sending->statusText(), QStringLiteral("Failed: nobody connected within 1 second"));
    QCOMPARE(alice_->transfers.openTransfers(), 0);
    // The last change announced must agree with the counter, so that a listener to the signal also
    // ends at no open transfers.
    QCOMPARE(open.last().first().toInt(), 0);
    QTcpSocket late;
    // The failed transfer still knows its port, and the refused connection shows that it no longer
    // listens there.
    late.connectToHost(alice_->chat.connection().localAddress(), sending->port());
    QVERIFY(!late.waitForConnected(2000));
}

void TestTransferList::noOfferWithoutChatOrFile() {
    // A prefix with no nick behind it names nobody, so the offer is refused. The refusals down to
    // the missing file are tested while alice is connected, so a lost chat cannot be their cause.
    QVERIFY(!alice_->transfers.offerFile(QStringLiteral("@"), QStringLiteral("/etc/hostname")));
    QVERIFY(!alice_->transfers.offerFile(QStringLiteral("bob"),
                                         writeFile(dir_->filePath(QStringLiteral("empty")), {})));
    QVERIFY2(alice_->transfers.errorString().contains(QStringLiteral("is empty")),
             qPrintable(alice_->transfers.errorString()));
    QVERIFY(!alice_->transfers.offerFile(QStringLiteral("bob"), dir_->filePath("missing")));
    QVERIFY(alice_->transfers.errorString().startsWith(QStringLiteral("Cannot send ")));
    // Once the connection is cancelled, even a good file for a valid nick is refused. None of the
    // refusals in this test may leave a row or an open transfer behind.
    alice_->chat.connection().cancel();
    QVERIFY(!alice_->transfers.offerFile(QStringLiteral("bob"),
                                         writeFile(dir_->filePath(QStringLiteral("f")), "abc")));
    QVERIFY(alice_->transfers.transfers().isEmpty());
    QCOMPARE(alice_->transfers.openTransfers(), 0);
}

QTEST_GUILESS_MAIN(TestTransferList)
#include "tst_transferlist.moc"
