// File transfers as the person sees them, between copies of the program through a real chat
// server (ngircd on loopback): the panel's rows for offers both ways, accepting and declining,
// the figures, a flood of offers that asks nothing, and the main window's quit question while
// transfers are open.

#include "app/application.h"
#include "chat/chatchannel.h"
#include "chat/chatconnection.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "mainwindow/mainwindow.h"
#include "model/settings.h"
#include "platform/palette.h"
#include "platform/seams.h"
#include "support/answeringdialogrunner.h"
#include "support/conditionskip.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "support/testfiles.h"
#include "support/windowrig.h"
#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"
#include "transfer/transfer.h"
#include "transfer/transferlist.h"
#include "transfer/transferoffer.h"
#include "transfer/transferpanel.h"
#include "transfer/transferrow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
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

// Upper limit for steps that depend on the network. The waits return as soon as their condition
// holds, so a passing run doesn't spend the 20 seconds.
constexpr int waitMs = 20000;

const QString closeQuestion = QStringLiteral("Are you sure you want to close this DCC connection?");

// A user of the program without its main window: a chat session, its transfers and the panel
// that shows them.
struct Peer {
    // The order matters: the list is built on the chat and the panel on the list. Members are
    // destroyed in reverse, so the panel goes first and the chat last, and neither outlives what
    // it refers to.
    ChatSession chat;
    TransferList transfers{chat};
    TransferPanel panel{transfers};

    // The last row counts as the newest, which offerToBob relies on to pick the row of the offer
    // it has just made. An empty panel gives null.
    TransferRow* newestRow() const {
        const QList<TransferRow*> rows = panel.rows();
        return rows.isEmpty() ? nullptr : rows.last();
    }
};

// Gives a temporary home a download folder of its own, where the desktop's user-dirs.dirs says.
QString downloadFolderIn(const TemporaryHome& home) {
    const QString folder = home.path() + QStringLiteral("/Incoming files");
    QDir().mkpath(folder);
    QDir().mkpath(home.path() + QStringLiteral("/config"));
    QFile dirs(home.path() + QStringLiteral("/config/user-dirs.dirs"));
    if (!dirs.open(QIODevice::WriteOnly) ||
        dirs.write("XDG_DOWNLOAD_DIR=\"" + folder.toUtf8() + "\"\n") < 0)
        return {};
    return folder;
}

} // namespace

class TestTransferPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tunemarkToTunemark_data();
    void tunemarkToTunemark();
    void decliningTakesOneClick();
    void cancellingTheSaveChoiceKeepsTheOffer();
    void closingARunningTransferAsks();
    void failedTransferSaysHowFarAndWhy();
    void takerThatAcknowledgesNothingLeavesOneStatus();
    void figuresOfTheFirstBlocksAndTheOncePerSecondTime();
    void fileBeyond4GiBShowsRightFigures();
    void floodOfOffersNeverBlocksTheWindow();
    void quitQuestionCountsOpenTransfers();

private:
    bool logIn(ChatConnection& chat, const QString& nick);
    // Alice offers a file to bob: alice's row and bob's, once the offer has arrived.
    std::pair<TransferRow*, TransferRow*> offerToBob(const QString& source);

    std::unique_ptr<IrcServerFixture> server_;
    std::unique_ptr<TemporaryHome> home_;
    QString downloads_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Peer> alice_;
    std::unique_ptr<Peer> bob_;
};

// The registration lets a QSignalSpy carry a Transfer pointer as a signal argument. Without a
// running server none of the tests can work, and a failure here makes Qt Test skip them all.
void TestTransferPanel::initTestCase() {
    qRegisterMetaType<Transfer*>();
    server_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

// The login is finished by the event loop, so this spins it until the state is Registered and
// returns false after waitMs. It returns the result instead of verifying it because a QVERIFY in
// here would leave only this helper, not the calling test.
bool TestTransferPanel::logIn(ChatConnection& chat, const QString& nick) {
    chat.connectToServer(server_->address(), nick);
    return QTest::qWaitFor([&] { return chat.state() == ChatConnection::State::Registered; },
                           waitMs);
}

void TestTransferPanel::init() {
    home_ = std::make_unique<TemporaryHome>();
    downloads_ = downloadFolderIn(*home_);
    QVERIFY(!downloads_.isEmpty());
    seams_ = std::make_unique<ScopedSeams>();
    dir_ = std::make_unique<QTemporaryDir>();
    alice_ = std::make_unique<Peer>();
    bob_ = std::make_unique<Peer>();
    QVERIFY(logIn(alice_->chat.connection(), QStringLiteral("alice")));
    QVERIFY(logIn(bob_->chat.connection(), QStringLiteral("bob")));
}

void TestTransferPanel::cleanup() {
    alice_.reset();
    bob_.reset();
    installTickSource(nullptr);
    seams_.reset();
    dir_.reset();
    home_.reset();
}

// Goes through the real server: alice offers, and bob's list announces the transfer once the
// message arrives. The spy is set up before the offer so that no arrival can be missed. A refused
// offer or a timeout gives two null pointers, which is why callers verify both rows before they
// use them.
std::pair<TransferRow*, TransferRow*> TestTransferPanel::offerToBob(const QString& source) {
    QSignalSpy added(&bob_->transfers, &TransferList::transferAdded);
    if (!alice_->transfers.offerFile(QStringLiteral("@bob"), source))
        return {};
    // A spy's wait looks only for a further signal, so one that has already come must be checked
    // for first or this would wait the full time and fail.
    if (added.isEmpty() && !added.wait(waitMs))
        return {};
    return {alice_->newestRow(), bob_->newestRow()};
}

void TestTransferPanel::tunemarkToTunemark_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("offeredAs");
    QTest::newRow("1") << qint64(1) << "one byte"
                       << "one_byte";
    QTest::newRow("1300") << qint64(1300) << "song~1.mp3"
                          << "song~1.mp3";
    QTest::newRow("3 MB") << qint64(3 * 1000 * 1000 + 7) << "my song.ogg"
                          << "my_song.ogg";
}

void TestTransferPanel::tunemarkToTunemark() {
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(QString, offeredAs);
    const QByteArray content = randomBytes(size, quint32(size));
    const QString source = writeFile(dir_->filePath(name), content);
    const QString target = dir_->filePath(QStringLiteral("received"));
    RecordingUserInterface& ui = seams_->ui;

    auto [sending, receiving] = offerToBob(source);
    QVERIFY(sending && receiving);
    // The offer brings bob's panel up without a question.
    QVERIFY(bob_->panel.isVisible());
    QCOMPARE(bob_->panel.windowTitle(), QStringLiteral("DCC Connections"));
    QCOMPARE(sending->fileText(), QStringLiteral("File: ") + source + QStringLiteral(" (@bob)"));
    QCOMPARE(sending->statusText(), QStringLiteral(" Waiting for Connection"));
    QCOMPARE(sending->closeButton().text(), QStringLiteral("Cancel"));
    QVERIFY(sending->acceptButton().isHidden());
    QCOMPARE(receiving->fileText(),
             QStringLiteral("File: ") + offeredAs + QStringLiteral(" (alice)"));
    QCOMPARE(receiving->statusText(),
             QStringLiteral("alice wants to send you %1 (%2 bytes)").arg(offeredAs).arg(size));
    QVERIFY(!receiving->acceptButton().isHidden() && !receiving->declineButton().isHidden());
    QVERIFY(receiving->closeButton().isHidden());
    QVERIFY(ui.questions.isEmpty());

    // The first save starts in the download folder; the next one where this one went.
    ui.fileAnswers = {target};
    receiving->acceptButton().click();
    QCOMPARE(ui.fileProposals, QStringList{QDir(downloads_).filePath(offeredAs)});
    QCOMPARE(receiving->fileText(), QStringLiteral("File: ") + target + QStringLiteral(" (alice)"));
    QVERIFY(receiving->acceptButton().isHidden());

    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    QVERIFY(readFile(target) == content);
    const QString all = QStringLiteral("%1 of %1 (100%) ").arg(size);
    for (TransferRow* row : {sending, receiving}) {
        QCOMPARE(row->amountText(), all);
        // Nothing remains once it is done, whatever the last estimate said.
        QVERIFY2(row->timeText().startsWith(QStringLiteral("0:00 remaining ")),
                 qPrintable(row->timeText()));
        QCOMPARE(row->progressBar().value(), row->progressBar().maximum());
        QCOMPARE(row->closeButton().text(), QStringLiteral("Close"));
    }
    QCOMPARE(alice_->transfers.openTransfers(), 0);
    QCOMPARE(bob_->transfers.openTransfers(), 0);

    // Finished rows close without a question, and are gone.
    QPointer<TransferRow> sent = sending;
    QPointer<TransferRow> received = receiving;
    QVERIFY(sending->requestClose());
    receiving->closeButton().click();
    QVERIFY(ui.questions.isEmpty());
    QTRY_VERIFY(!sent && !received);
    QVERIFY(alice_->panel.rows().isEmpty());
    QVERIFY(alice_->transfers.transfers().isEmpty());

    // The next save starts in the folder this one went to.
    auto [again, offeredAgain] = offerToBob(source);
    QVERIFY(again && offeredAgain);
    offeredAgain->acceptButton().click(); // no answer: cancelled
    QCOMPARE(ui.fileProposals.last(), QDir(dir_->path()).filePath(offeredAs));
}

void TestTransferPanel::decliningTakesOneClick() {
    auto [sending, receiving] = offerToBob(writeFile(dir_->filePath(QStringLiteral("f")), "abc"));
    QVERIFY(sending && receiving);
    QPointer<TransferRow> row = receiving;
    receiving->declineButton().click();
    // One answer: no question, no save dialog, and nothing left behind.
    QVERIFY(seams_->ui.questions.isEmpty());
    QVERIFY(seams_->ui.fileProposals.isEmpty());
    QVERIFY(bob_->transfers.transfers().isEmpty());
    QVERIFY(bob_->panel.rows().isEmpty());
    QTRY_VERIFY(!row);
    QCOMPARE(bob_->transfers.openTransfers(), 0);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("f")});
}

void TestTransferPanel::cancellingTheSaveChoiceKeepsTheOffer() {
    auto [sending, receiving] = offerToBob(writeFile(dir_->filePath(QStringLiteral("f")), "abc"));
    QVERIFY(sending && receiving);
    receiving->acceptButton().click(); // no answer: the save choice is cancelled
    QCOMPARE(seams_->ui.fileProposals, QStringList{QDir(downloads_).filePath(QStringLiteral("f"))});
    QVERIFY(seams_->ui.questions.isEmpty());
    QCOMPARE(receiving->transfer().state(), Transfer::State::Offered);
    QVERIFY(!receiving->acceptButton().isHidden());
    QCOMPARE(bob_->transfers.openTransfers(), 0);

    // Accepting again goes ahead.
    const QString target = dir_->filePath(QStringLiteral("target"));
    seams_->ui.fileAnswers = {target};
    receiving->acceptButton().click();
    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), waitMs);
    QCOMPARE(readFile(target), QByteArray("abc"));
}

// A sender that still waits for its receiver already counts as running. With the answer no,
// requestClose returns false and leaves status and count as they were; with yes, the transfer
// stops counting at once and the row is deleted soon after.
void TestTransferPanel::closingARunningTransferAsks() {
    auto [sending, receiving] = offerToBob(writeFile(dir_->filePath(QStringLiteral("f")), "abc"));
    QVERIFY(sending && receiving);
    RecordingUserInterface& ui = seams_->ui;
    ui.yesNoAnswers = {false};
    QVERIFY(!sending->requestClose());
    QCOMPARE(ui.questions, QStringList{closeQuestion});
    QCOMPARE(sending->statusText(), QStringLiteral(" Waiting for Connection"));
    QCOMPARE(alice_->transfers.openTransfers(), 1);

    ui.yesNoAnswers = {true};
    QPointer<TransferRow> row = sending;
    sending->closeButton().click();
    // The recorder keeps adding to its list, so the question from the first attempt is still in
    // it.
    QCOMPARE(ui.questions, (QStringList{closeQuestion, closeQuestion}));
    QCOMPARE(alice_->transfers.openTransfers(), 0);
    QTRY_VERIFY(!row);
    QVERIFY(alice_->transfers.transfers().isEmpty());
}

void TestTransferPanel::failedTransferSaysHowFarAndWhy() {
    // Large enough to be caught in the middle: with 512 unacknowledged bytes allowed at a time,
    // 8000000 bytes take 15625 rounds.
    const QByteArray content = randomBytes(8 * 1000 * 1000, 2);
    auto [sending, receiving] =
        offerToBob(writeFile(dir_->filePath(QStringLiteral("big")), content));
    QVERIFY(sending && receiving);
    // Must be set before bob accepts, because the data starts to flow once he connects.
    sending->transfer().dccSender()->setSendWindow(512);
    seams_->ui.fileAnswers = {dir_->filePath(QStringLiteral("part"))};
    receiving->acceptButton().click();
    // Eight blocks of 512 have arrived, so the failure below has real progress to report.
    QTRY_VERIFY_WITH_TIMEOUT(receiving->transfer().bytesDone() >= 4096, waitMs);
    seams_->ui.yesNoAnswers = {true};
    QVERIFY(receiving->requestClose());

    QTRY_COMPARE_WITH_TIMEOUT(sending->transfer().state(), Transfer::State::Failed, waitMs);
    // The figure in the middle depends on the moment of the close, so only the two ends of the
    // text are fixed.
    QVERIFY2(
        sending->statusText().startsWith(QStringLiteral("Failed at ")) &&
            sending->statusText().endsWith(QStringLiteral("): the receiver closed the connection")),
        qPrintable(sending->statusText()));
    auto* status = sending->findChild<QLabel*>(QStringLiteral("statusLabel"));
    QVERIFY(status);
    QCOMPARE(status->palette().color(QPalette::WindowText), palette::errorText);
    QCOMPARE(sending->closeButton().text(), QStringLiteral("Close"));
    // The failure is told in the row alone, without a message box.
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestTransferPanel::takerThatAcknowledgesNothingLeavesOneStatus() {
    // Someone at bob's address takes the file, swallows what the send window lets through,
    // acknowledges nothing and hangs up.
    const qint64 size = 6 * 1000 * 1000;
    auto [sending, receiving] =
        offerToBob(writeFile(dir_->filePath(QStringLiteral("f")), randomBytes(size, 4)));
    QVERIFY(sending && receiving);
    QTcpSocket taker;
    qint64 taken = 0;
    connect(&taker, &QTcpSocket::readyRead, &taker, [&] { taken += taker.readAll().size(); });
    taker.connectToHost(QHostAddress(receiving->transfer().offer().dottedAddress()),
                        sending->transfer().port());
    QTRY_VERIFY_WITH_TIMEOUT(taken >= 1000 * 1000, waitMs);
    taker.disconnectFromHost();

    QTRY_COMPARE_WITH_TIMEOUT(sending->transfer().state(), Transfer::State::Failed, waitMs);
    QVERIFY(sending->transfer().bytesDone() > 0);
    // Status, figures and bar agree: nothing is known to have arrived.
    QCOMPARE(sending->statusText(),
             QStringLiteral("Failed at 0 of %1 bytes (0%): the receiver closed the connection")
                 .arg(size));
    QCOMPARE(sending->amountText(), QStringLiteral("0 of %1 (0%) ").arg(size));
    QCOMPARE(sending->progressBar().value(), 0);
}

void TestTransferPanel::figuresOfTheFirstBlocksAndTheOncePerSecondTime() {
    // The start is 296 below 2^32, so adding 1001 leaves the counter at 705. Only an unsigned
    // 32-bit difference still gives 1001 ms from that; a plain comparison would see time running
    // backwards.
    SettableTicks ticks(4294967000u); // a second later the tick count wraps
    // Nobody takes the offer to bob but a peer written by hand that acknowledges on cue.
    auto [sending, receiving] =
        offerToBob(writeFile(dir_->filePath(QStringLiteral("f")), randomBytes(2000, 3)));
    QVERIFY(sending && receiving);
    sending->transfer().dccSender()->setSendWindow(512);
    QTcpSocket peer;
    QByteArray received;
    connect(&peer, &QTcpSocket::readyRead, &peer, [&] { received += peer.readAll(); });
    peer.connectToHost(QHostAddress(receiving->transfer().offer().dottedAddress()),
                       sending->transfer().port());
    // An acknowledgement is the total received so far, not the size of the last block, as four
    // bytes with the highest first.
    auto ack = [&](quint32 total) {
        char bytes[4];
        qToBigEndian(total, bytes);
        peer.write(bytes, 4);
    };

    // Exactly one window arrives and then the sender stops until it is acknowledged. Its own
    // figure already counts these 512 bytes, so it shows what was sent, not what was confirmed.
    QTRY_COMPARE(received.size(), 512);
    QTRY_COMPARE(sending->amountText(), QStringLiteral("512 of 2000 (25%) "));
    QCOMPARE(sending->statusText(), QStringLiteral("Connected"));
    // Figures are cut, not rounded: 512 of 2000 is 25.6 and shows as 25%. No tick has passed, yet
    // the rate is 512 cps, as if one second had. The 1488 bytes left at that rate take 2.9
    // seconds, shown as 0:02.
    QCOMPARE(sending->timeText(), QStringLiteral("0:02 remaining 512 cps"));
    QCOMPARE(sending->progressBar().maximum(), 2000);
    QCOMPARE(sending->progressBar().value(), 512);

    // Within the second the bytes move on but the time stays.
    ack(512);
    QTRY_COMPARE(sending->amountText(), QStringLiteral("1024 of 2000 (51%) "));
    QCOMPARE(sending->timeText(), QStringLiteral("0:02 remaining 512 cps"));

    ticks.advance(1001); // wraps past 2^32
    ack(1024);
    QTRY_COMPARE(sending->amountText(), QStringLiteral("1536 of 2000 (76%) "));
    // The 1001 ms count as one whole second, so the rate is 1536 cps and not 1534. The 464 bytes
    // left take less than a second, hence 0:00.
    QCOMPARE(sending->timeText(), QStringLiteral("0:00 remaining 1536 cps"));

    ack(1536);
    QTRY_COMPARE(received.size(), 2000);
    // This total covers the short last block of 464 bytes and lets the sender finish.
    ack(2000);
    QTRY_COMPARE(sending->statusText(), QStringLiteral("Done Sending"));
    QCOMPARE(sending->amountText(), QStringLiteral("2000 of 2000 (100%) "));
    // The clock hasn't moved since the last update, so finishing refreshes the time even within
    // the second.
    QCOMPARE(sending->timeText(), QStringLiteral("0:00 remaining 2000 cps"));
}

void TestTransferPanel::fileBeyond4GiBShowsRightFigures() {
    // A sparse file: 4 GiB and a bit, with its size counted past 32 bits in the offer, in the
    // acknowledgements (modulo 2^32 on the wire) and in the figures.
    const qint64 size = (qint64(1) << 32) + 1234;
    const QString source = dir_->filePath(QStringLiteral("huge"));
    {
        // The inner block closes the file before it is offered. Resizing sets the length without
        // writing the contents.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
    }
    auto [sending, receiving] = offerToBob(source);
    QVERIFY(sending && receiving);
    // The size is 4294968530. Cut to 32 bits it would come out as 1234.
    QCOMPARE(receiving->transfer().fileSize(), size);
    // The received bytes are thrown away, so this test checks figures and not content.
    seams_->ui.fileAnswers = {QStringLiteral("/dev/null")};
    receiving->acceptButton().click();

    // Every figure on the way stays between 0 and 100 percent.
    QList<int> percents;
    QTimer sampler;
    // Takes the number between the bracket and the percent sign: in "512 of 2000 (25%) " the
    // bracket is at 12 and the sign at 15, so two characters from 13 are read. A text without a
    // bracket is passed over.
    connect(&sampler, &QTimer::timeout, &sampler, [&] {
        const QString text = receiving->amountText();
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            percents.append(text.mid(open + 1, text.indexOf(QLatin1Char('%')) - open - 1).toInt());
    });
    sampler.start(20);
    // However slow the build (sanitizers take minutes for 4 GiB), the transfer is given time
    // for as long as it moves: it fails only when 20 s pass without a byte.
    const Transfer& transfer = receiving->transfer();
    // The spy's wait runs the event loop without the pauses of QTRY_*, so the bytes move as
    // fast as the machine lets them.
    QSignalSpy status(&transfer, &Transfer::statusChanged);
    // A wait that times out is not yet a failure, as long as bytesDone has grown since the wait
    // began. A transfer that fails moves no further, so it ends up in the check below, which
    // prints its status.
    while (transfer.state() != Transfer::State::Done) {
        const qint64 before = transfer.bytesDone();
        if (!status.wait(waitMs))
            QVERIFY2(transfer.bytesDone() > before, qPrintable(receiving->statusText()));
    }
    QCOMPARE(receiving->statusText(), QStringLiteral("Done Receiving"));
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    sampler.stop();
    // The last acknowledgement on the wire reads 1234, so the sender has to carry the count past
    // 2^32 itself to arrive at the full size.
    QCOMPARE(sending->transfer().dccSender()->bytesAcknowledged(), size);
    const QString all = QStringLiteral("%1 of %1 (100%) ").arg(size);
    QCOMPARE(receiving->amountText(), all);
    QCOMPARE(sending->amountText(), all);
    QCOMPARE(receiving->progressBar().value(), receiving->progressBar().maximum());
    // Without a single sample the checks below would pass without having looked at anything.
    QVERIFY(!percents.isEmpty());
    for (const int percent : percents)
        QVERIFY2(percent >= 0 && percent <= 100, qPrintable(QString::number(percent)));
    // Progress never runs backwards, as it would if a counter wrapped at 4 GiB.
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
}

void TestTransferPanel::floodOfOffersNeverBlocksTheWindow() {
    TemporaryHome home;
    AnsweringDialogRunner dialogs; // the first start's configuration dialog: cancelled
    QTemporaryDir data;
    QVERIFY(writeSettingByName("chatserver", server_->address().toUtf8()));
    QVERIFY(writeSettingByName("playername", "carol"));
    WindowRig rig(data.path());
    rig.window.show();
    ChatConnection& carol = rig.app.chat().connection();
    QTRY_COMPARE_WITH_TIMEOUT(carol.channel().state(), ChatChannel::State::InChannel, waitMs);

    RawClient mallory("mallory");
    QVERIFY(mallory.logIn(server_->port()));
    QSignalSpy toCarol(&carol, &ChatConnection::privateMessageReceived);
    for (int i = 0; i < 15; ++i) {
        mallory.send("PRIVMSG carol :\x01" +
                     buildTransferOffer("F" + QByteArray::number(i), 0x7f000001, 5000, 10) +
                     "\x01");
    }
    QTRY_COMPARE_WITH_TIMEOUT(toCarol.size(), 15, waitMs);

    // One row in one panel, the other two kept aside and counted, nothing modal, and one line
    // in the transcript.
    TransferPanel& panel = rig.part<TransferPanel>();
    QTRY_COMPARE(rig.app.transfers().setAsideCount(), TransferList::offersPerMember - 1);
    QCOMPARE(panel.rows().size(), 1);
    QVERIFY(panel.isVisible());
    QVERIFY(panel.setAsideButton().isVisibleTo(&panel));
    QCOMPARE(panel.setAsideButton().text(),
             QStringLiteral("2 offers from 1 member set aside: show them"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(seams_->ui.questions.isEmpty());
    QVERIFY(seams_->ui.messages.isEmpty());
    const QString transcript = rig.chatPanel().transcript().toPlainText();
    QCOMPARE(transcript.count(QStringLiteral("too many file offers")), 1);
    QVERIFY(transcript.contains(
        QStringLiteral("mallory is sending too many file offers; ignoring more from mallory")));
    // One click shows them.
    panel.setAsideButton().click();
    QCOMPARE(panel.rows().size(), TransferList::offersPerMember);
    QVERIFY(!panel.setAsideButton().isVisibleTo(&panel));
    // Unanswered offers do not hold up quitting.
    QCOMPARE(rig.app.transfers().openTransfers(), 0);
    QVERIFY(rig.window.close());
    QVERIFY(seams_->ui.questions.isEmpty());
}

void TestTransferPanel::quitQuestionCountsOpenTransfers() {
    TemporaryHome home;
    const QString downloads = downloadFolderIn(home);
    QVERIFY(!downloads.isEmpty());
    AnsweringDialogRunner dialogs; // the first start's configuration dialog: cancelled
    QTemporaryDir data;
    QVERIFY(writeSettingByName("chatserver", server_->address().toUtf8()));
    QVERIFY(writeSettingByName("playername", "carol"));
    WindowRig rig(data.path());
    MainWindow& window = rig.window;
    window.show();
    ChatConnection& carol = rig.app.chat().connection();
    QTRY_COMPARE_WITH_TIMEOUT(carol.channel().state(), ChatChannel::State::InChannel, waitMs);
    // Dave's program takes no part: the offers to him stay open.
    ChatConnection dave;
    QVERIFY(logIn(dave, QStringLiteral("dave")));
    QSignalSpy toDave(&dave, &ChatConnection::privateMessageReceived);
    QVERIFY(dave.channel().join(carol.channel().name()));
    QListView& members = rig.chatPanel().memberList();
    const auto daveRow = [&] {
        return members.model()->match(members.model()->index(0, 0), Qt::DisplayRole,
                                      QStringLiteral("dave"), 1, Qt::MatchExactly);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!daveRow().isEmpty(), waitMs);

    RecordingUserInterface& ui = seams_->ui;
    auto* button = window.findChild<QToolButton*>(QStringLiteral("sendFileButton"));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Send a file to the selected user"));
    // Nobody selected: nothing is asked or offered.
    button->click();
    QVERIFY(ui.fileProposals.isEmpty());
    members.setCurrentIndex(daveRow().first());
    // A cancelled file choice offers nothing and asks nothing more. The choice starts in the
    // download folder, and then in the folder of the file last sent.
    button->click();
    QCOMPARE(ui.fileProposals, QStringList{downloads});
    QVERIFY(ui.questions.isEmpty());
    QVERIFY(rig.app.transfers().transfers().isEmpty());

    ui.fileAnswers = {writeFile(dir_->filePath(QStringLiteral("one.txt")), "0123456789"),
                      writeFile(dir_->filePath(QStringLiteral("two.txt")), "abc")};
    button->click();
    button->click();
    QCOMPARE(ui.fileProposals, (QStringList{downloads, downloads, dir_->path()}));
    QCOMPARE(rig.app.transfers().openTransfers(), 2);
    const QList<Transfer*> open = rig.app.transfers().transfers();
    QCOMPARE(open.size(), 2);
    QCOMPARE(rig.part<TransferPanel>().rows().size(), 2);

    // The offers went to the bare nickname as CTCP, from the chat connection's own address.
    QTRY_COMPARE_WITH_TIMEOUT(toDave.size(), 2, waitMs);
    QCOMPARE(toDave.at(0).at(0).toInt(), int(ChatConnection::Ctcp));
    QCOMPARE(toDave.at(0).at(1).toString(), QStringLiteral("carol"));
    QCOMPARE(toDave.at(0).at(2).toString(),
             QStringLiteral("DCC SEND one.txt 2130706433 %1 10").arg(open.at(0)->port()));
    QCOMPARE(toDave.at(1).at(2).toString(),
             QStringLiteral("DCC SEND two.txt 2130706433 %1 3").arg(open.at(1)->port()));

    ui.yesNoAnswers = {false};
    QVERIFY(!window.close());
    QCOMPARE(ui.questions, QStringList{QStringLiteral(
                               "You have 2 DCC transfers open, are you sure you want to quit?")});
    QVERIFY(window.isVisible());

    // A closed transfer no longer counts.
    ui.yesNoAnswers = {true, true};
    QVERIFY(rig.part<TransferPanel>().rows().first()->requestClose());
    QCOMPARE(rig.app.transfers().openTransfers(), 1);
    QVERIFY(window.close());
    QCOMPARE(ui.questions.last(),
             QStringLiteral("You have 1 DCC transfers open, are you sure you want to quit?"));
    QVERIFY(!window.isVisible());
}

TUNEMARK_TEST_MAIN(QApplication, TestTransferPanel)
#include "tst_transferpanel.moc"
