// File transfers between two copies of the program through a real chat server (ngircd on
// loopback): offers both ways, the questions and dialogs, the windows' figures, early closes,
// and the main window's quit question while transfers are open.

#include "chat/chatchannel.h"
#include "chat/chatconnection.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "mainwindow/mainwindow.h"
#include "model/settingsstore.h"
#include "platform/palette.h"
#include "platform/seams.h"
#include "support/answeringdialogrunner.h"
#include "support/conditionskip.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "support/testfiles.h"
#include "support/windowrig.h"
#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"
#include "transfer/transferoffers.h"
#include "transfer/transferwindow.h"

#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Upper limit for steps that go through the server or a transfer. A wait ends as soon as its
// condition holds.
constexpr int waitMs = 20000;

// Builds the whole text of the question put to the receiver, line break included, so tests can
// compare it exactly. The name is the offered one, as the receiver sees it.
QString acceptQuestion(const QString& peer, const QString& name) {
    return peer + QStringLiteral(" wants to send you ") + name +
           QStringLiteral("\nDo you want to accept it?");
}

const QString closeQuestion = QStringLiteral("Are you sure you want to close this DCC connection?");

// A user of the program: a chat connection and its transfers.
struct Peer {
    // Declared before the offers because they are built on it, and so destroyed after them.
    ChatConnection chat;
    TransferOffers offers{chat, nullptr};
};

// A clock that stands still until a test changes its value. The value is 32 bits wide and
// unsigned, so adding past the end wraps as the real counter would.
class ManualTicks final : public TickSource {
public:
    std::uint32_t now() override { return value; }
    std::uint32_t value = 0;
};

} // namespace

// Alice and bob run in one process and share the recorder in seams_->ui, so one list of answers
// serves both users in the order in which the dialogs come up. A test therefore lines up the
// sender's file choice, the receiver's yes or no and the receiver's save choice before it starts
// the transfer.
class TestTransferWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tunemarkToTunemark_data();
    void tunemarkToTunemark();
    void cancellingTheFileChoiceAsksAndSendsNothing();
    void decliningAnOfferAsksToClose();
    void cancellingTheSaveChoiceAsksToClose();
    void offersThatDoNotParseAreIgnored();
    void emptyFileIsNotOffered();
    void noOfferWithoutChatOrMember();
    void receiverClosingEarly();
    void senderClosingEarly();
    void fullDiskStopsWithARedLine();
    void figuresOfTheFirstBlocksAndTheOncePerSecondTime();
    void fileBeyond4GiBShowsRightFigures();
    void quitQuestionCountsOpenTransfers();

private:
    bool logIn(ChatConnection& chat, const QString& nick);
    TransferWindow* openedWindow(QSignalSpy& spy);

    std::unique_ptr<IrcServerFixture> server_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Peer> alice_;
    std::unique_ptr<Peer> bob_;
};

// The pointer type is registered so that the spies can carry it in a QVariant, from which
// openedWindow takes it out again. The one server started here serves all the tests.
void TestTransferWindow::initTestCase() {
    qRegisterMetaType<TransferWindow*>();
    server_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

// Spins the event loop until the login is through, and returns false after waitMs. The caller
// verifies the result, since a QVERIFY in here would end only this helper.
bool TestTransferWindow::logIn(ChatConnection& chat, const QString& nick) {
    chat.connectToServer(server_->address(), nick);
    return QTest::qWaitFor([&] { return chat.state() == ChatConnection::State::Registered; },
                           waitMs);
}

// The seams have to be in place before the peers exist. Each test logs both nicknames in again on
// the same server.
void TestTransferWindow::init() {
    seams_ = std::make_unique<ScopedSeams>();
    dir_ = std::make_unique<QTemporaryDir>();
    alice_ = std::make_unique<Peer>();
    bob_ = std::make_unique<Peer>();
    QVERIFY(logIn(alice_->chat, QStringLiteral("alice")));
    QVERIFY(logIn(bob_->chat, QStringLiteral("bob")));
}

// The peers go first, while the seams and the directory with their files still exist. Removing the
// tick source keeps a pointer to a test's local clock from reaching the next test.
void TestTransferWindow::cleanup() {
    alice_.reset();
    bob_.reset();
    installTickSource(nullptr);
    seams_.reset();
    dir_.reset();
}

// Returns the next window announced to the spy, or null after waitMs. The spy must be made before
// the offer is sent. The record is taken out of the spy, so a second call would wait for a second
// window.
TransferWindow* TestTransferWindow::openedWindow(QSignalSpy& spy) {
    // The signal may have come already, and wait() looks only for a further one.
    if (spy.isEmpty() && !spy.wait(waitMs))
        return nullptr;
    return spy.takeFirst().first().value<TransferWindow*>();
}

// The sizes lie around blocks of 512 bytes: less than one, exactly one, exactly two, two and a
// rest of 276, and many with a rest of 199. The casts give the values the exact column type that
// Qt Test checks for.
void TestTransferWindow::tunemarkToTunemark_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("offeredAs");
    QTest::newRow("1") << qint64(1) << "one byte"
                       << "ONE_BYTE";
    QTest::newRow("512") << qint64(512) << "block.bin"
                         << "BLOCK.BIN";
    QTest::newRow("1024") << qint64(1024) << "two.bin"
                          << "TWO.BIN";
    QTest::newRow("1300") << qint64(1300) << "song~1.mp3"
                          << "SONG~1.MP3";
    QTest::newRow("3 MB") << qint64(3 * 1000 * 1000 + 7) << "my song.ogg"
                          << "MY_SONG.OGG";
}

void TestTransferWindow::tunemarkToTunemark() {
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(QString, offeredAs);
    const QByteArray content = randomBytes(size, quint32(size));
    const QString source = writeFile(dir_->filePath(name), content);
    const QString target = dir_->filePath(QStringLiteral("received"));
    RecordingUserInterface& ui = seams_->ui;
    // The first answer goes to alice's open dialog and the second to bob's save dialog. The single
    // yes below accepts the offer.
    ui.fileAnswers = {source, target};
    ui.yesNoAnswers = {true};
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);

    // The name is passed with its "@" mark, which stays in the window's text although the offer
    // still reaches bob.
    QPointer<TransferWindow> sending = alice_->offers.sendFile(QStringLiteral("@bob"));
    QVERIFY(sending);
    QVERIFY(sending->isVisible());
    QCOMPARE(sending->windowTitle(), QStringLiteral("DCC Connection"));
    QCOMPARE(sending->fileText(), QStringLiteral("File: ") + source + QStringLiteral(" (@bob)"));
    QCOMPARE(sending->statusText(), QStringLiteral(" Waiting for Connection"));
    QCOMPARE(sending->closeButtonText(), QStringLiteral("Cancel"));
    QCOMPARE(alice_->offers.openTransfers(), 1);

    // When this returns, bob has already accepted and chosen the target, so the questions and
    // proposals can be compared without waiting.
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(receiving);
    QCOMPARE(receiving->peerName(), QStringLiteral("alice"));
    QCOMPARE(receiving->fileName(), offeredAs);
    QCOMPARE(receiving->fileSize(), size);
    // The receiver knows the port only from the offer, so equal numbers show that it came through
    // the chat unchanged.
    QCOMPARE(receiving->port(), sending->port());
    QCOMPARE(ui.questions, QStringList{acceptQuestion(QStringLiteral("alice"), offeredAs)});
    // The open dialog proposes nothing; the save dialog the offered name.
    QCOMPARE(ui.fileProposals, (QStringList{QString(), offeredAs}));
    QCOMPARE(receiving->fileText(), QStringLiteral("File: ") + target + QStringLiteral(" (alice)"));

    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    QVERIFY(readFile(target) == content);
    // Both places take the same number, so the row with 512 expects "512 of 512 (100%) ". The
    // trailing space is part of the label.
    const QString all = QStringLiteral("%1 of %1 (100%) ").arg(size);
    QCOMPARE(receiving->amountText(), all);
    QCOMPARE(sending->amountText(), all);
    QCOMPARE(receiving->progressBar().value(), receiving->progressBar().maximum());
    QCOMPARE(receiving->closeButtonText(), QStringLiteral("Close"));
    QCOMPARE(sending->closeButtonText(), QStringLiteral("Close"));
    // A finished transfer no longer counts as open, even though its window is still up.
    QCOMPARE(alice_->offers.openTransfers(), 0);
    QCOMPARE(bob_->offers.openTransfers(), 0);

    // Finished windows close without a question, and are gone.
    QVERIFY(sending->requestClose());
    receiving->closeButton().click();
    // Still only the question about accepting: neither close added one.
    QCOMPARE(ui.questions.size(), 1);
    // The windows are deleted some time after the close, so the guarded pointers are awaited.
    QTRY_VERIFY(!sending && !receiving);
    QCOMPARE(alice_->offers.windows().size(), 0);
}

void TestTransferWindow::cancellingTheFileChoiceAsksAndSendsNothing() {
    RecordingUserInterface& ui = seams_->ui;
    // No file answer is set, so the file choice comes back cancelled. That leads straight to the
    // close question, and this is the answer to it.
    ui.yesNoAnswers = {false};
    QSignalSpy toBob(&bob_->chat, &ChatConnection::privateMessageReceived);
    QPointer<TransferWindow> window = alice_->offers.sendFile(QStringLiteral("bob"));
    QVERIFY(window);
    // No to the close question: the idle window stays.
    QCOMPARE(ui.questions, QStringList{closeQuestion});
    QVERIFY(window->isVisible());
    QVERIFY(!window->isFinished());
    QCOMPARE(window->statusText(), QStringLiteral(" Waiting for Connection"));
    // A window that was kept counts as open even though it has no file and has offered nothing.
    QCOMPARE(alice_->offers.openTransfers(), 1);

    ui.yesNoAnswers = {true};
    window->closeButton().click();
    QCOMPARE(ui.questions, (QStringList{closeQuestion, closeQuestion}));
    QCOMPARE(alice_->offers.openTransfers(), 0);
    QTRY_VERIFY(!window);

    // Nothing went to bob: a later message is the first he gets.
    QVERIFY(alice_->chat.sendPrivateMessage(ChatConnection::Normal, QStringLiteral("hi"),
                                            {QStringLiteral("bob")}));
    // Messages on one connection arrive in order, so an offer sent earlier would be the first
    // record here. This shows that nothing was sent without waiting for a timeout.
    QVERIFY(toBob.wait(waitMs));
    QCOMPARE(toBob.size(), 1);
    QCOMPARE(toBob.first().at(2).toString(), QStringLiteral("hi"));
}

void TestTransferWindow::decliningAnOfferAsksToClose() {
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("f")), "abc")};
    ui.yesNoAnswers = {false, false, true}; // decline, keep the window, then close it
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    QPointer<TransferWindow> sending = alice_->offers.sendFile(QStringLiteral("bob"));
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(sending && receiving);
    // Declining leads on to the question whether to close the window. Both are answered by the
    // time the window is announced.
    QCOMPARE(
        ui.questions,
        (QStringList{acceptQuestion(QStringLiteral("alice"), QStringLiteral("F")), closeQuestion}));
    QVERIFY(receiving->isVisible());
    // The declined offer still counts as open for as long as bob keeps its window.
    QCOMPARE(bob_->offers.openTransfers(), 1);
    QVERIFY(receiving->requestClose());
    QCOMPARE(bob_->offers.openTransfers(), 0);
    QTRY_VERIFY(!receiving);
    // The sender keeps waiting until its own user closes it.
    QCOMPARE(sending->statusText(), QStringLiteral(" Waiting for Connection"));
    // Declining sends nothing that changes the sender's window, so alice's transfer stays open.
    QCOMPARE(alice_->offers.openTransfers(), 1);
}

void TestTransferWindow::cancellingTheSaveChoiceAsksToClose() {
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("f")), "abc")}; // then cancel
    // The first yes accepts the offer, and the second closes the window after the save choice was
    // cancelled.
    ui.yesNoAnswers = {true, true};
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    alice_->offers.sendFile(QStringLiteral("bob"));
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(receiving);
    QCOMPARE(
        ui.questions,
        (QStringList{acceptQuestion(QStringLiteral("alice"), QStringLiteral("F")), closeQuestion}));
    QCOMPARE(ui.fileProposals, (QStringList{QString(), QStringLiteral("F")}));
    // The window is already closed when it is announced, so the count is zero without waiting. The
    // deletion comes later.
    QCOMPARE(bob_->offers.openTransfers(), 0);
    QTRY_VERIFY(!receiving);
    // The offered name F was only proposed; without a chosen path no file is made under it.
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("F"))));
}

void TestTransferWindow::offersThatDoNotParseAreIgnored() {
    QSignalSpy toBob(&bob_->chat, &ChatConnection::privateMessageReceived);
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    // In turn: a size of zero, a number too many, no size at all, a host name where the address
    // must be one number, and a size that is no number.
    const QStringList bad{
        QStringLiteral("DCC SEND EMPTY 2130706433 5000 0"),
        QStringLiteral("DCC SEND A 2130706433 5000 10 20"),
        QStringLiteral("DCC SEND A 2130706433 5000"),
        QStringLiteral("DCC SEND A localhost 5000 10"),
        QStringLiteral("DCC SEND A 2130706433 5000 ten"),
    };
    for (const QString& text : bad)
        QVERIFY(alice_->chat.sendPrivateMessage(ChatConnection::Ctcp, text, {"bob"}));
    // A typed line is never an offer, whatever it says.
    QVERIFY(alice_->chat.sendPrivateMessage(
        ChatConnection::Normal, QStringLiteral("DCC SEND A 2130706433 5000 10"), {"bob"}));
    QVERIFY(
        alice_->chat.sendPrivateMessage(ChatConnection::Normal, QStringLiteral("end"), {"bob"}));
    // Five bad offers, the typed line and the closing "end" make seven messages. Waiting for the
    // last one proves that those before it have arrived.
    QTRY_COMPARE_WITH_TIMEOUT(toBob.size(), bad.size() + 2, waitMs);
    QTest::qWait(50); // the offers are handled queued
    QCOMPARE(bobOpened.size(), 0);
    QCOMPARE(bob_->offers.openTransfers(), 0);
    QVERIFY(seams_->ui.questions.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
}

// An empty file ends the attempt with one message that names it. No close question follows, and
// the window goes by itself.
void TestTransferWindow::emptyFileIsNotOffered() {
    RecordingUserInterface& ui = seams_->ui;
    const QString empty = writeFile(dir_->filePath(QStringLiteral("empty")), QByteArray());
    ui.fileAnswers = {empty};
    QSignalSpy toBob(&bob_->chat, &ChatConnection::privateMessageReceived);
    QPointer<TransferWindow> window = alice_->offers.sendFile(QStringLiteral("bob"));
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY(ui.messages.first().text.contains(empty));
    QVERIFY(ui.questions.isEmpty());
    QCOMPARE(alice_->offers.openTransfers(), 0);
    QTRY_VERIFY(!window);
    QVERIFY(
        alice_->chat.sendPrivateMessage(ChatConnection::Normal, QStringLiteral("end"), {"bob"}));
    QVERIFY(toBob.wait(waitMs));
    // The only message is the "end" sent just before, so no offer went out ahead of it.
    QCOMPARE(toBob.size(), 1);
}

// A missing name, and a mark with no name behind it, are turned down with null. So is a valid name
// once the chat is cut, because there is then no address to offer. All three are refused before a
// file dialog or a message comes up.
void TestTransferWindow::noOfferWithoutChatOrMember() {
    QVERIFY(!alice_->offers.sendFile(QString()));
    QVERIFY(!alice_->offers.sendFile(QStringLiteral("@")));
    alice_->chat.cancel();
    QVERIFY(!alice_->offers.offerAddress());
    QVERIFY(!alice_->offers.sendFile(QStringLiteral("bob")));
    QCOMPARE(alice_->offers.openTransfers(), 0);
    QVERIFY(seams_->ui.fileProposals.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestTransferWindow::receiverClosingEarly() {
    const QByteArray content = randomBytes(8 * 1000 * 1000, 1);
    const QString target = dir_->filePath(QStringLiteral("part"));
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("big")), content), target};
    // The first yes accepts the offer and the second confirms bob's close in mid-transfer.
    ui.yesNoAnswers = {true, true};
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    QPointer<TransferWindow> sending = alice_->offers.sendFile(QStringLiteral("bob"));
    QVERIFY(sending);
    sending->dccSender()->setSendWindow(512); // slow enough to close in the middle
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(receiving);
    // At least one byte must have arrived, or the close would come before the transfer and the
    // partial file would be empty.
    QTRY_VERIFY_WITH_TIMEOUT(receiving->dccReceiver()->bytesReceived() > 0, waitMs);
    QVERIFY(receiving->requestClose());
    QCOMPARE(ui.questions.last(), closeQuestion);
    // The sender's window shows the same text as after a full transfer when the receiver leaves
    // early.
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    QCOMPARE(sending->closeButtonText(), QStringLiteral("Close"));
    QCOMPARE(alice_->offers.openTransfers(), 0);
    QCOMPARE(bob_->offers.openTransfers(), 0);
    const QByteArray part = readFile(target);
    // The upper bound proves that the close really fell in the middle. The comparison below then
    // shows that what was saved is an unbroken beginning of the source.
    QVERIFY(part.size() > 0 && part.size() < content.size());
    QVERIFY(part == content.left(part.size()));
    QVERIFY(ui.messages.isEmpty());
}

void TestTransferWindow::senderClosingEarly() {
    const QByteArray content = randomBytes(8 * 1000 * 1000, 2);
    const QString target = dir_->filePath(QStringLiteral("part"));
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("big")), content), target};
    ui.yesNoAnswers = {true, true, false}; // accept; alice closes; bob keeps his window
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    QPointer<TransferWindow> sending = alice_->offers.sendFile(QStringLiteral("bob"));
    QVERIFY(sending);
    // One block of 512 bytes per acknowledgement stretches 8000000 bytes over 15625 rounds, which
    // leaves time for alice to close.
    sending->dccSender()->setSendWindow(512);
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(receiving);
    QTRY_VERIFY_WITH_TIMEOUT(receiving->dccReceiver()->bytesReceived() > 0, waitMs);
    QVERIFY(sending->requestClose());
    QCOMPARE(alice_->offers.openTransfers(), 0);

    // Bob learns of the end through a message box, followed by the question whether to close his
    // window.
    QTRY_COMPARE_WITH_TIMEOUT(ui.messages.size(), 1, waitMs);
    QCOMPARE(ui.messages.first().caption, QStringLiteral("Error"));
    QCOMPARE(ui.messages.first().text, QStringLiteral("Sender closed file transfer"));
    QCOMPARE(ui.questions.size(), 3);
    QCOMPARE(ui.questions.last(), closeQuestion);
    QVERIFY(receiving && receiving->isVisible());
    // Keeping the window keeps the transfer in the count, even though the sender has gone.
    QCOMPARE(bob_->offers.openTransfers(), 1);
    const QByteArray part = readFile(target);
    QVERIFY(part.size() > 0 && part.size() < content.size());
    QVERIFY(part == content.left(part.size()));
}

void TestTransferWindow::fullDiskStopsWithARedLine() {
    // On Linux this device accepts an open but fails each write as if the disk were full. Other
    // systems may not have it.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        TUNEMARK_SKIP_CONDITION("needs /dev/full");
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("f")), randomBytes(100000, 4)),
                      QStringLiteral("/dev/full")};
    // One yes, for accepting. A write failure finishes the window without putting the close
    // question.
    ui.yesNoAnswers = {true};
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    QPointer<TransferWindow> sending = alice_->offers.sendFile(QStringLiteral("bob"));
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(sending && receiving);
    // Waits for the finished state first, so a wrong status text is reported as such and not as a
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(receiving->isFinished(), waitMs);
    QVERIFY2(receiving->statusText().startsWith(QStringLiteral("Stopped: ")),
             qPrintable(receiving->statusText()));
    auto* status = receiving->findChild<QLabel*>(QStringLiteral("statusLabel"));
    QVERIFY(status);
    QCOMPARE(status->palette().color(QPalette::WindowText), palette::errorText);
    // Nothing was counted that did not reach the disk.
    QCOMPARE(receiving->dccReceiver()->bytesReceived(), 0);
    QCOMPARE(receiving->amountText(), QStringLiteral("0 of 100000 (0%) "));
    // The failed window is finished like a completed one: its button says Close and it no longer
    // counts as open.
    QCOMPARE(receiving->closeButtonText(), QStringLiteral("Close"));
    QCOMPARE(bob_->offers.openTransfers(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
}

void TestTransferWindow::figuresOfTheFirstBlocksAndTheOncePerSecondTime() {
    // Declared before the window, so it is still there when the window is destroyed.
    ManualTicks ticks;
    // 4294967000 is 296 below 2^32, so the step of 1001 further down lands on 705. The elapsed
    // time comes out right only as an unsigned 32-bit difference.
    ticks.value = 4294967000u; // a second later the tick count wraps
    installTickSource(&ticks);
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("f")), randomBytes(2000, 3))};
    // The window is used by itself, without an offer through the chat; the peer below connects to
    // its port directly.
    TransferWindow window(QStringLiteral("bob"));
    // Takes the file from the prepared answer and starts listening, so the sender and the port can
    // be used only after it.
    QVERIFY(window.beginSending());
    window.dccSender()->setSendWindow(512);
    QTcpSocket peer;
    QByteArray received;
    connect(&peer, &QTcpSocket::readyRead, &peer, [&] { received += peer.readAll(); });
    peer.connectToHost(QHostAddress::LocalHost, window.port());
    // Sends the running total, not the size of the last block, as a big-endian 32-bit number.
    auto ack = [&](quint32 total) {
        char bytes[4];
        qToBigEndian(total, bytes);
        peer.write(bytes, 4);
    };

    // With a window of 512 the sender stops after the first block and goes on only when it is
    // acknowledged.
    QTRY_COMPARE(received.size(), 512);
    QTRY_COMPARE(window.amountText(), QStringLiteral("512 of 2000 (25%) "));
    QCOMPARE(window.statusText(), QStringLiteral("Connected"));
    // The 1488 bytes left at 512 a second make 2.9 seconds, cut to 0:02. With no tick passed, the
    // rate is worked out as though one second had gone by.
    QCOMPARE(window.timeText(), QStringLiteral("0:02 remaining 512 cps"));
    QCOMPARE(window.progressBar().maximum(), 2000);
    QCOMPARE(window.progressBar().value(), 512);

    // Within the second the bytes move on but the time stays.
    ack(512);
    QTRY_COMPARE(window.amountText(), QStringLiteral("1024 of 2000 (51%) "));
    // The rate is not worked out anew until a second has passed, so it still says 512 although
    // 1024 bytes are sent.
    QCOMPARE(window.timeText(), QStringLiteral("0:02 remaining 512 cps"));

    ticks.value += 1001; // wraps past 2^32
    ack(1024);
    QTRY_COMPARE(window.amountText(), QStringLiteral("1536 of 2000 (76%) "));
    // 1536 bytes over one whole second give the rate; 464 bytes are left, less than a second's
    // worth, so 0:00.
    QCOMPARE(window.timeText(), QStringLiteral("0:00 remaining 1536 cps"));

    ack(1536);
    QTRY_COMPARE(received.size(), 2000);
    // Confirms the last, shorter block of 464 bytes, after which the window counts as finished.
    ack(2000);
    QTRY_COMPARE(window.statusText(), QStringLiteral("Done Sending"));
    QCOMPARE(window.amountText(), QStringLiteral("2000 of 2000 (100%) "));
    QVERIFY(window.isFinished());
}

void TestTransferWindow::fileBeyond4GiBShowsRightFigures() {
    // A sparse file: 4 GiB and a bit, with its size counted past 32 bits in the offer, in the
    // acknowledgements (modulo 2^32 on the wire) and in the figures.
    const qint64 size = (qint64(1) << 32) + 1234;
    const QString source = dir_->filePath(QStringLiteral("huge"));
    {
        // The file is closed at the end of this block, before the transfer opens it. Only its
        // length is set; no contents are written.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
    }
    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {source, QStringLiteral("/dev/null")};
    ui.yesNoAnswers = {true};
    QSignalSpy bobOpened(&bob_->offers, &TransferOffers::windowOpened);
    QPointer<TransferWindow> sending = alice_->offers.sendFile(QStringLiteral("bob"));
    QPointer<TransferWindow> receiving = openedWindow(bobOpened);
    QVERIFY(sending && receiving);
    // A size cut to 32 bits on the way would arrive as 1234 instead of 4294968530.
    QCOMPARE(receiving->fileSize(), size);

    // Every figure on the way stays between 0 and 100 percent.
    QList<int> percents;
    QTimer sampler;
    // Runs inside the event loop that the waits below keep turning. It reads the digits between
    // the bracket and the percent sign, so "(25%) " yields 25, and passes over a text without a
    // bracket.
    connect(&sampler, &QTimer::timeout, &sampler, [&] {
        const QString text = receiving->amountText();
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            percents.append(text.mid(open + 1, text.indexOf(QLatin1Char('%')) - open - 1).toInt());
    });
    sampler.start(20);
    // A fixed limit for the whole transfer: 4 GiB in 50 seconds needs about 86 MB a second.
    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), 50000);
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    sampler.stop();
    // The final acknowledgement carries only 1234 on the wire, so the full size here shows that
    // the sender counts the wraps.
    QCOMPARE(sending->dccSender()->bytesAcknowledged(), size);
    const QString all = QStringLiteral("%1 of %1 (100%) ").arg(size);
    QCOMPARE(receiving->amountText(), all);
    QCOMPARE(sending->amountText(), all);
    // Compared with its own maximum and not with the size, because a progress bar holds plain ints
    // and this size doesn't fit in one.
    QCOMPARE(receiving->progressBar().value(), receiving->progressBar().maximum());
    // Guards the two checks below, which an empty list would pass.
    QVERIFY(!percents.isEmpty());
    for (const int percent : percents)
        QVERIFY2(percent >= 0 && percent <= 100, qPrintable(QString::number(percent)));
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
}

void TestTransferWindow::quitQuestionCountsOpenTransfers() {
    TemporaryHome home;
    AnsweringDialogRunner dialogs; // the first start's configuration dialog: cancelled
    QTemporaryDir data;
    // Both settings must be there before the rig starts the program, which then connects and joins
    // without further help.
    QVERIFY(writeSetting("chatserver", server_->address().toUtf8()));
    QVERIFY(writeSetting("playername", "carol"));
    WindowRig rig(data.path());
    MainWindow& window = rig.window;
    window.show();
    ChatConnection& carol = rig.app.chat().connection();
    QTRY_COMPARE_WITH_TIMEOUT(carol.channel().state(), ChatChannel::State::InChannel, waitMs);
    // Dave's program takes no part: the offers to him stay open.
    ChatConnection dave;
    // A plain chat connection with no offers object behind it, so nothing answers what is sent to
    // him.
    QVERIFY(logIn(dave, QStringLiteral("dave")));
    QSignalSpy toDave(&dave, &ChatConnection::privateMessageReceived);
    QVERIFY(dave.channel().join(carol.channel().name()));
    QListView& members = rig.chatPanel().memberList();
    // Searched again on each call, as rows can move when the member list changes.
    const auto daveRow = [&] {
        return members.model()->match(members.model()->index(0, 0), Qt::DisplayRole,
                                      QStringLiteral("dave"), 1, Qt::MatchExactly);
    };
    // Dave's join reaches carol through the server, so his row appears only after a while and
    // can't be selected before.
    QTRY_VERIFY_WITH_TIMEOUT(!daveRow().isEmpty(), waitMs);

    RecordingUserInterface& ui = seams_->ui;
    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("one.txt")), "0123456789"),
                      writeFile(dir_->filePath(QStringLiteral("two.txt")), "abc")};
    auto* button = window.findChild<QToolButton*>(QStringLiteral("sendFileButton"));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Send a file to the selected user"));
    // Nobody selected: nothing is offered.
    button->click();
    QCOMPARE(rig.part<TransferOffers>().openTransfers(), 0);
    members.setCurrentIndex(daveRow().first());
    button->click();
    button->click();
    QCOMPARE(rig.part<TransferOffers>().openTransfers(), 2);
    // Holds the windows in the order of the clicks, so the first belongs to one.txt and the second
    // to two.txt.
    const QList<TransferWindow*> open = rig.part<TransferOffers>().windows();
    QCOMPARE(open.size(), 2);

    // The offers went to the bare nickname as CTCP, from the chat connection's own address.
    QTRY_COMPARE_WITH_TIMEOUT(toDave.size(), 2, waitMs);
    QCOMPARE(toDave.at(0).at(0).toInt(), int(ChatConnection::Ctcp));
    QCOMPARE(toDave.at(0).at(1).toString(), QStringLiteral("carol"));
    QCOMPARE(toDave.at(0).at(2).toString(),
             QStringLiteral("DCC SEND one.txt 2130706433 %1 10").arg(open.at(0)->port()));
    QCOMPARE(toDave.at(1).at(2).toString(),
             QStringLiteral("DCC SEND two.txt 2130706433 %1 3").arg(open.at(1)->port()));

    ui.yesNoAnswers = {false};
    // The refused close returns false and leaves the transfers as they were.
    QVERIFY(!window.close());
    QCOMPARE(ui.questions, QStringList{QStringLiteral(
                               "You have 2 DCC transfers open, are you sure you want to quit?")});
    QVERIFY(window.isVisible());

    // A closed transfer no longer counts.
    ui.yesNoAnswers = {true, true};
    // Answers the window's own close question with the first yes and leaves the second for
    // quitting.
    QVERIFY(open.at(0)->requestClose());
    QCOMPARE(rig.part<TransferOffers>().openTransfers(), 1);
    QVERIFY(window.close());
    // The question is asked again with the count as it is now, one instead of two.
    QCOMPARE(ui.questions.last(),
             QStringLiteral("You have 1 DCC transfers open, are you sure you want to quit?"));
    QVERIFY(!window.isVisible());
}

TUNEMARK_TEST_MAIN(QApplication, TestTransferWindow)
#include "tst_transferwindow.moc"
