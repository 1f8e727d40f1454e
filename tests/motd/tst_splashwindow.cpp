#include "model/netutils.h"
#include "model/settings.h"
#include "motd/splashwindow.h"
#include "motdpeer.h"
#include "support/recordingseams.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <numeric>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Each window test passes its own n, so no two of them share a loopback address; n = 3 gives 43 as
// the last number.
QString address(int n) {
    return QStringLiteral("127.0.20.%1").arg(40 + n);
}

// The tests call this after peer.start(), since host and port are read from the peer here.
// alwaysShow is on by default, so that only the tests that turn it off depend on whether the
// message was seen before.
MotdExchange::Request requestTo(const MotdPeer& peer, bool alwaysShow = true) {
    MotdExchange::Request request;
    request.alwaysShow = alwaysShow;
    request.host = peer.address();
    request.port = peer.port();
    return request;
}

// Finds the timer by its object name; findChild returns null if the window renames it, so the two
// must stay in step.
QTimer& closeTimer(SplashWindow& splash) {
    return *splash.findChild<QTimer*>(QStringLiteral("close_timer"));
}

// Where to click to put the caret on a block of the message area.
QPoint pointOfBlock(QTextEdit& area, int blockNumber) {
    // The block number must exist in the document. Moving one character right puts the point
    // inside the line; the result is in viewport coordinates, so clicks go to area.viewport(), not
    // to the area.
    QTextCursor cursor(area.document()->findBlockByNumber(blockNumber));
    cursor.movePosition(QTextCursor::Right);
    return area.cursorRect(cursor).center();
}

// The first line is a link: putting the caret at the start after marking must not open it.
const QByteArray linkReply = "MOTD\r\n"
                             "http://127.0.20.99:8000/home/ and more\r\n"
                             "Welcome!\r\n"
                             "HTTP://127.0.20.99:8000/loud/\r\n"
                             "see http://127.0.20.99:8000/inside/\r\n";

} // namespace

class TestSplashWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { home_ = std::make_unique<TemporaryHome>(); }
    void cleanup() { home_.reset(); }
    void growthSteps_data();
    void growthSteps();
    void centringShift_data();
    void centringShift();
    void noReplyClosesAfterTimer();
    void knownMessageDoesNotGrow();
    void messageGrowsAboutItsCentre();
    void keysCloseTheMessage_data();
    void keysCloseTheMessage();
    void linksMarkedAndOpened();
    void arrowKeysOpenLinkLine();
    void draggingPictureMovesWindowMessageAreaSelects();
    void expiryAsksWaitsLongerAndEndsProgram();
    void expiryTimerEndsProgram();
    void questionsAskedOneAtATime();
    void writeFailureShown();

private:
    std::unique_ptr<TemporaryHome> home_;
};

void TestSplashWindow::growthSteps_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<int>("count");

    // The numbers fit a tenth of the distance left, rounded down, but at least 1. From 241, 24
    // leaves 217, then 21 leaves 196, then 19 leaves 177. From 18 left on, every step is 1, which
    // gives 27 larger steps and 18 single ones, 45 in all.
    QTest::newRow("229 to 470") << 229 << 470
                                << QList<int>{24, 21, 19, 17, 16, 14, 13, 11, 10, 9, 8, 7, 7, 6, 5,
                                              5,  4,  4,  4,  3,  3,  3,  2,  2,  2, 2, 2, 1, 1, 1,
                                              1,  1,  1,  1,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1, 1}
                                << 45;
    QTest::newRow("shrinking") << 470 << 229 << QList<int>{-24, -21, -19, -17, -16} << 45;
    QTest::newRow("less than ten to go: single pixels")
        << 100 << 105 << QList<int>{1, 1, 1, 1, 1} << 5;
    QTest::newRow("already there") << 470 << 470 << QList<int>{} << 0;
}

void TestSplashWindow::growthSteps() {
    QFETCH(int, from);
    QFETCH(int, target);
    QFETCH(QList<int>, first);
    QFETCH(int, count);
    // Qualified because inside the class the plain name finds the test slot itself.
    const QList<int> steps = tunemark::growthSteps(from, target);
    // A row may list only the beginning, as the shrinking one does with 5 of its 45 steps; the
    // count and the sum cover the rest.
    QCOMPARE(steps.first(first.size()), first);
    QCOMPARE(steps.size(), count);
    QCOMPARE(std::accumulate(steps.cbegin(), steps.cend(), 0), target - from);
    // Lands exactly, in ever smaller steps, ending in runs of one pixel.
    for (qsizetype i = 1; i < steps.size(); ++i)
        QVERIFY(std::abs(steps[i]) <= std::abs(steps[i - 1]));
    if (!steps.isEmpty())
        QCOMPARE(std::abs(steps.last()), 1);
}

// The rows pin halving with ties to the even number, for either sign. Rounding ties away from zero
// would give 11 for 21 and 1 for 1.
void TestSplashWindow::centringShift_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("shift");
    QTest::newRow("even") << 24 << 12;
    QTest::newRow("21: 10.5 to 10") << 21 << 10;
    QTest::newRow("19: 9.5 to 10") << 19 << 10;
    QTest::newRow("1: 0.5 to 0") << 1 << 0;
    QTest::newRow("3: 1.5 to 2") << 3 << 2;
    QTest::newRow("-3: -1.5 to -2") << -3 << -2;
    QTest::newRow("-5: -2.5 to -2") << -5 << -2;
    QTest::newRow("-1: -0.5 to 0") << -1 << 0;
}

void TestSplashWindow::centringShift() {
    QFETCH(int, step);
    QFETCH(int, shift);
    QCOMPARE(tunemark::centringShift(step), shift);
}

void TestSplashWindow::noReplyClosesAfterTimer() {
    ScopedSeams seams;
    MotdPeer peer(address(0), "chatoff=true\nMOTD\nnever", {"--motd-silent"});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy closed(&splash, &SplashWindow::closed);
    QSignalSpy quit(&splash, &SplashWindow::quitRequested);
    QElapsedTimer clock;
    clock.start();
    splash.start(requestTo(peer));
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.size(), QSize(350, 229));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 6000);
    // 2.5 s on a coarse timer, which Qt may fire up to 5% early.
    QVERIFY2(clock.elapsed() >= 2375, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(peer.received("MOTD").size(), 1);
    QVERIFY(splash.isHidden());
    QCOMPARE(splash.height(), 229);
    QCOMPARE(quit.size(), 0);
    QVERIFY(!settingsStore().value(ProductKey, "motdck"));
    QCOMPARE(readSettingByName("chatoff"), QByteArray());
}

// "Always show MOTD" off and the message seen before: the picture only, closing on its timer.
void TestSplashWindow::knownMessageDoesNotGrow() {
    ScopedSeams seams;
    const QByteArray reply = "MOTD\r\nSeen it.\r\n";
    // The checksum covers the raw reply, line ends included, so it is taken from the same bytes
    // that are handed to the peer.
    QVERIFY(writeMotdChecksum(textChecksum(reply)));
    MotdPeer peer(address(1), reply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    // The close timer leaves room for a slow reply on a busy machine.
    MotdExchange exchange;
    SplashWindow splash(exchange, SplashWindow::Timing{3000, 10000, 10});
    QSignalSpy handled(&splash.exchange(), &MotdExchange::replyHandled);
    QSignalSpy closed(&splash, &SplashWindow::closed);
    splash.start(requestTo(peer, false));
    QTRY_COMPARE(handled.size(), 1);
    // A reply with nothing new leaves the timer running, unlike in messageGrowsAboutItsCentre,
    // where it is stopped.
    QVERIFY(closeTimer(splash).isActive());
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 8000);
    QCOMPARE(splash.height(), 229);
}

void TestSplashWindow::messageGrowsAboutItsCentre() {
    ScopedSeams seams;
    MotdPeer peer(address(2), linkReply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy handled(&splash.exchange(), &MotdExchange::replyHandled);
    splash.start(requestTo(peer));
    // Taken before the test waits in the event loop for the reply, so this is the place and size
    // before any growth.
    const QRect before = splash.geometry();
    QTRY_COMPARE(handled.size(), 1);
    QVERIFY(!closeTimer(splash).isActive());
    QTRY_COMPARE(splash.height(), SplashWindow::fullHeight);

    // The expected shift has to be summed step by step, as each step is rounded by itself. From
    // 229 to 470 it comes to 112, not to half of 241, partly because the 18 steps of one pixel
    // move nothing.
    int shift = 0;
    for (const int step : tunemark::growthSteps(229, 470))
        shift += tunemark::centringShift(step);
    QCOMPARE(splash.geometry(), QRect(before.x(), before.y() - shift, 350, 470));
    // The panel shows below the picture; the window waits for OK.
    auto* panel = splash.findChild<QWidget*>(QStringLiteral("message_panel"));
    // 230 + 240 = 470, so the panel ends with the window. The first height was 229, rows 0 to 228,
    // which leaves row 229 free above the panel.
    QCOMPARE(panel->geometry(), QRect(0, 230, 350, 240));
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(0xcf, 0xcf, 0x9f));
    QTest::qWait(300);
    QVERIFY(splash.isVisible());
    auto* ok = splash.findChild<QPushButton*>(QStringLiteral("ok_button"));
    QSignalSpy closed(&splash, &SplashWindow::closed);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(closed.size(), 1);
    QVERIFY(splash.isHidden());
}

void TestSplashWindow::keysCloseTheMessage_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestSplashWindow::keysCloseTheMessage() {
    QFETCH(int, key);
    ScopedSeams seams;
    MotdPeer peer(address(8), linkReply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    SplashWindow splash(exchange);
    splash.start(requestTo(peer));
    QTRY_COMPARE(splash.height(), SplashWindow::fullHeight);
    // The message has the keyboard; the key goes where the person's key would.
    QCOMPARE(QApplication::focusWidget(), &splash.messageArea());
    QSignalSpy closed(&splash, &SplashWindow::closed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(closed.size(), 1);
    QVERIFY(splash.isHidden());
    // The caret rests on the link line, and Return or Enter there must close the window instead of
    // opening the link.
    QVERIFY(seams.services.openedUrls.isEmpty());
}

void TestSplashWindow::linksMarkedAndOpened() {
    ScopedSeams seams;
    MotdPeer peer(address(3), linkReply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy handled(&splash.exchange(), &MotdExchange::replyHandled);
    splash.start(requestTo(peer));
    QTRY_COMPARE(handled.size(), 1);
    QTRY_COMPARE(splash.height(), SplashWindow::fullHeight);
    // Marking the links moved the selection but opened nothing.
    QVERIFY(seams.services.openedUrls.isEmpty());
    QVERIFY(splash.linksActive());

    QTextEdit& area = splash.messageArea();
    QCOMPARE(area.toPlainText(), QStringLiteral("http://127.0.20.99:8000/home/ and more\nWelcome!"
                                                "\nHTTP://127.0.20.99:8000/loud/\nsee "
                                                "http://127.0.20.99:8000/inside/"));
    QCOMPARE(area.textCursor().position(), 0);
    const QList<bool> marked{true, false, false, false};
    for (int n = 0; n < 4; ++n) {
        QTextCursor at(area.document()->findBlockByNumber(n));
        // At the end of a block the cursor reports the format of the last character, so the first
        // line shows that the marking covers the words after the address too.
        at.movePosition(QTextCursor::EndOfBlock);
        const QTextCharFormat format = at.charFormat();
        QCOMPARE(format.fontUnderline(), marked[n]);
        QCOMPARE(format.foreground().color() == QColor(0, 0, 255), marked[n]);
    }

    // Anywhere on the link line, and the whole line goes to the browser.
    QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, pointOfBlock(area, 0));
    QCOMPARE(seams.services.openedUrls,
             QStringList{QStringLiteral("http://127.0.20.99:8000/home/ and more")});
    // None of these lines is a link, so the count stays at 1. The order ends on block 1, so the
    // next click on the link comes from another line.
    for (const int other : {3, 2, 1})
        QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, pointOfBlock(area, other));
    QCOMPARE(seams.services.openedUrls.size(), 1);
    QVERIFY(seams.ui.messages.isEmpty());

    // A refusal of the desktop is reported; the window stays.
    seams.services.openSucceeds = false;
    QTest::mouseClick(area.viewport(), Qt::LeftButton, {}, pointOfBlock(area, 0));
    QCOMPARE(seams.ui.messages.size(), 1);
    QVERIFY(seams.ui.messages[0].text.startsWith(QStringLiteral("Unable to launch web browser")));
    // The address is there to copy.
    QVERIFY(seams.ui.messages[0].text.endsWith(
        QStringLiteral("\nhttp://127.0.20.99:8000/home/ and more")));
    QVERIFY(splash.isVisible());
}

void TestSplashWindow::arrowKeysOpenLinkLine() {
    ScopedSeams seams;
    MotdPeer peer(address(4), linkReply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy handled(&splash.exchange(), &MotdExchange::replyHandled);
    splash.start(requestTo(peer));
    QTRY_COMPARE(handled.size(), 1);

    QTextEdit& area = splash.messageArea();
    // Two steps down reach the line in capitals, which opens nothing; two steps up pass the plain
    // line and arrive at the link, which opens exactly once.
    QTest::keyClick(&area, Qt::Key_Down);
    QTest::keyClick(&area, Qt::Key_Down);
    QVERIFY(seams.services.openedUrls.isEmpty());
    QTest::keyClick(&area, Qt::Key_Up);
    QTest::keyClick(&area, Qt::Key_Up);
    QCOMPARE(seams.services.openedUrls,
             QStringList{QStringLiteral("http://127.0.20.99:8000/home/ and more")});
}

void TestSplashWindow::draggingPictureMovesWindowMessageAreaSelects() {
    ScopedSeams seams;
    MotdPeer peer(address(5), linkReply);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy handled(&splash.exchange(), &MotdExchange::replyHandled);
    splash.start(requestTo(peer));
    QTRY_COMPARE(handled.size(), 1);
    QTRY_COMPARE(splash.height(), SplashWindow::fullHeight);

    auto* picture = splash.findChild<QWidget*>(QStringLiteral("picture"));
    // Read only after the growth has finished, because growing moves the window up as well.
    const QPoint before = splash.pos();
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(picture, QPoint(60, 40));
    // Positions are relative to the picture, which has moved along by now. The release must not
    // add a second shift: from (10, 10) to (60, 40) makes one move of (50, 30).
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(60, 40));
    QCOMPARE(splash.pos(), before + QPoint(50, 30));

    // In the message area the same gesture selects text and moves nothing. Starting on a
    // plain line and sweeping up across the link opens no browser.
    QTextEdit& area = splash.messageArea();
    QWidget* viewport = area.viewport();
    const QPoint from = pointOfBlock(area, 2);
    const QPoint to = pointOfBlock(area, 0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QCOMPARE(splash.pos(), before + QPoint(50, 30));
    QVERIFY(area.textCursor().hasSelection());
    QVERIFY(seams.services.openedUrls.isEmpty());
}

void TestSplashWindow::expiryAsksWaitsLongerAndEndsProgram() {
    ScopedSeams seams;
    seams.ui.yesNoAnswers = {true};
    MotdPeer peer(address(6), "MOTD-EXPIRED\r\nGet the new one.\r\n");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy handled(&splash.exchange(), &MotdExchange::replyHandled);
    QSignalSpy quit(&splash, &SplashWindow::quitRequested);
    QSignalSpy closed(&splash, &SplashWindow::closed);
    // The close timer must be stopped while the question is open.
    bool timerRanDuringQuestion = true;
    connect(&splash.exchange(), &MotdExchange::expired, this,
            [&] { timerRanDuringQuestion = closeTimer(splash).isActive(); });
    splash.start(requestTo(peer, false));
    QTRY_COMPARE(handled.size(), 1);
    QVERIFY(!timerRanDuringQuestion);
    QCOMPARE(seams.ui.questions.size(), 1);
    QCOMPARE(seams.services.openedUrls.size(), 1);
    QVERIFY(seams.services.openedUrls[0].endsWith(QStringLiteral("/download")));
    // An expiry starts the timer with the longer wait, and the window grows while it runs; an
    // ordinary message leaves it stopped.
    QCOMPARE(closeTimer(splash).interval(), 10000);
    QVERIFY(closeTimer(splash).isActive());
    QTRY_COMPARE(splash.height(), SplashWindow::fullHeight);
    QCOMPARE(splash.messageArea().toPlainText(), QStringLiteral("Get the new one."));

    QTest::mouseClick(splash.findChild<QPushButton*>(QStringLiteral("ok_button")), Qt::LeftButton);
    QCOMPARE(quit.size(), 1);
    QCOMPARE(closed.size(), 1);
    QVERIFY(splash.isHidden());
}

void TestSplashWindow::expiryTimerEndsProgram() {
    ScopedSeams seams;
    MotdPeer peer(address(7), "MOTD-EXPIRED\r\n");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    // The second value is the wait after an expiry: 300 ms here in place of the 10000 seen above,
    // so the timer fires well within the default wait of QTRY_COMPARE.
    SplashWindow splash(exchange, SplashWindow::Timing{2500, 300, 10});
    QSignalSpy quit(&splash, &SplashWindow::quitRequested);
    splash.start(requestTo(peer));
    QTRY_COMPARE(quit.size(), 1);
    QVERIFY(splash.isHidden());
    // No yes is queued in this test; the program is asked to end all the same, without a page
    // being opened.
    QCOMPARE(seams.ui.questions.size(), 1);
    QVERIFY(seams.services.openedUrls.isEmpty());
}

// Two expiry replies while the first question is open (it runs an event loop of its own, in
// which the second datagram is handled): the second question waits for the first, and the window
// stays open through both.
void TestSplashWindow::questionsAskedOneAtATime() {
    ScopedSeams seams;
    seams.ui.whileOpen = [] { QTest::qWait(300); };
    MotdPeer peer(address(9), "MOTD-EXPIRED\r\nTwice.\r\n", {"--motd-twice"});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    SplashWindow splash(exchange, SplashWindow::Timing{2500, 1000, 10});
    QSignalSpy handled(&exchange, &MotdExchange::replyHandled);
    QSignalSpy quit(&splash, &SplashWindow::quitRequested);
    splash.start(requestTo(peer));
    QTRY_COMPARE(seams.ui.questions.size(), 2);
    QCOMPARE(handled.size(), 2);
    QCOMPARE(seams.ui.mostOpenDialogs, 1);
    QCOMPARE(quit.size(), 0);
    QCOMPARE(seams.ui.questions[1], seams.ui.questions[0]);
    QVERIFY(seams.ui.questions[0].startsWith(QStringLiteral("This program has expired.")));
    // The short wait after an expiry counts from the last answer.
    QTRY_COMPARE(quit.size(), 1);
}

void TestSplashWindow::writeFailureShown() {
    ScopedSeams seams;
    QVERIFY(QDir().mkpath(home_->settingsFile() + QStringLiteral("/in-the-way")));
    MotdPeer peer(address(10), "chatoff=true\r\nMOTD\r\nhi\r\n");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    MotdExchange exchange;
    SplashWindow splash(exchange);
    QSignalSpy failed(&exchange, &MotdExchange::settingsWriteFailed);
    splash.start(requestTo(peer));
    QTRY_COMPARE(seams.ui.messages.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(seams.ui.messages[0].kind, MessageKind::Error);
    QCOMPARE(seams.ui.messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(seams.ui.messages[0].text,
             QStringLiteral("Cannot write the settings to ") + home_->settingsFile());
    QVERIFY(!splash.linksActive());
}

QTEST_MAIN(TestSplashWindow)
#include "tst_splashwindow.moc"
