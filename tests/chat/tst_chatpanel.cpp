// The chat panel offscreen: the transcript's lines, colours and cap, the input line's history
// and keys, and the buttons and member list following the session (against ngircd).

#include "chat/channelmembers.h"
#include "chat/channelname.h"
#include "chat/chatpanel.h"
#include "model/settings.h"
#include "platform/palette.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"

#include <QFontMetricsF>
#include <QListView>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <initializer_list>
#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// One entry per text block, padding included, so the list's size equals the document's block count
// and last() is the newest line. Even an empty document has one block, so last() has something to
// return.
QStringList linesOf(const QPlainTextEdit& edit) {
    QStringList lines;
    for (QTextBlock b = edit.document()->firstBlock(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

// Takes the first format range as the colour of the whole line. A block without ranges gives an
// invalid QColor, which differs from black too, so an uncoloured line fails the comparison.
QColor colourOfBlock(const QTextBlock& block) {
    const QList<QTextLayout::FormatRange> ranges = block.textFormats();
    return ranges.isEmpty() ? QColor() : ranges.first().format.foreground().color();
}

// Goes through real key events rather than setText, so the input line's own key handling runs: the
// letters arrive one by one and Return hands the text over and puts it in the history.
void type(ChatInputLine& line, const QString& text) {
    QTest::keyClicks(&line, text);
    QTest::keyClick(&line, Qt::Key_Return);
}

} // namespace

// Qt Test runs these slots in the order they are declared, with init and cleanup around each test
// and each data row, so no transcript or history carries over. Lines reach the panel in two ways:
// appendLine writes straight into the transcript, and lineAdded emitted by hand stands in for the
// session's own messages. buttonsFollowTheSession alone needs a chat server and starts its own.
class TestChatPanel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void transcriptStartsAtItsFoot();
    void linesAreCappedAndCleaned();
    void readerScrolledUpStaysPut();
    void reconnectLinesReplaceEachOther();
    void timeStampsWhenAskedFor();
    void lineColours_data();
    void lineColours();
    void historyKeys();
    void historyKeepsTwoHundredLines();
    void enterHandsTheLineToTheSession();
    void buttonsFollowTheSession();
    void awayMembersLookAway();

private:
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ChatSession> session_;
    std::unique_ptr<ChatPanel> panel_;
};

// The panel takes a reference to the session, so the session has to exist first. A height of 200
// pixels is far less than the transcript's 103 starting lines need, which gives the scroll bar a
// real range, and the panel is shown so that layout takes place.
void TestChatPanel::init() {
    home_ = std::make_unique<TemporaryHome>();
    session_ = std::make_unique<ChatSession>();
    panel_ = std::make_unique<ChatPanel>(*session_);
    panel_->resize(640, 200);
    panel_->show();
}

// Reverse order of init, so the panel is gone before the session it refers to.
void TestChatPanel::cleanup() {
    panel_.reset();
    session_.reset();
    home_.reset();
}

// A new transcript is padded with 103 blocks, empty except for two spaces in block 35 and three in
// block 102, counting from 0. Other tests build on this: the first real line makes the count 104.
void TestChatPanel::transcriptStartsAtItsFoot() {
    const QStringList lines = linesOf(panel_->transcript());
    QCOMPARE(lines.size(), 103);
    for (int i = 0; i < lines.size(); ++i) {
        const QString expected = i == 35    ? QStringLiteral("  ")
                                 : i == 102 ? QStringLiteral("   ")
                                            : QString();
        QCOMPARE(lines[i], expected);
    }
    QVERIFY(panel_->transcript().isReadOnly());
    QCOMPARE(panel_->transcript().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Monospaced as the person sees it: a narrow and a wide letter take the same room, whatever
    // the desktop's monospace font reports about itself.
    for (const QWidget* part : std::initializer_list<const QWidget*>{
             &panel_->transcript(), &panel_->inputLine(), &panel_->memberList()}) {
        const QFontMetricsF metrics(part->font());
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')),
                 metrics.horizontalAdvance(QLatin1Char('W')));
    }
    QCOMPARE(panel_->inputLine().maxLength(), 255);
    panel_->scrollToEnd();
    const QScrollBar* bar = panel_->transcript().verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

void TestChatPanel::linesAreCappedAndCleaned() {
    // Carriage return and line feed become a space apiece, hence the two spaces after "one"; the
    // tab becomes one space, and \x01 is dropped without a gap.
    panel_->appendLine(QStringLiteral("one\r\ntwo\tthree\x01"), Qt::black);
    QCOMPARE(linesOf(panel_->transcript()).last(), QStringLiteral("one  two three"));
    QCOMPARE(linesOf(panel_->transcript()).size(), 104);
    // Nothing that starts a new visual line or turns the text around reaches the pane.
    panel_->appendLine(QString::fromUtf8("a\u2028b\u2029c\u0085d\u202Ee\u2067f\u2069g"), Qt::black);
    // U+2028, U+2029 and U+0085 turn into a space each, while the direction marks U+202E, U+2067
    // and U+2069 vanish, which closes the last four letters up into one word.
    QCOMPARE(linesOf(panel_->transcript()).last(), QStringLiteral("a b c defg"));
    // A line separator kept in the text would break the line within its block, which the block
    // count cannot show, so the layout is asked too.
    QCOMPARE(panel_->transcript().document()->lastBlock().layout()->lineCount(), 1);
    QCOMPARE(linesOf(panel_->transcript()).size(), 105);

    for (int i = 0; i < 500; ++i)
        panel_->appendLine(QStringLiteral("line %1").arg(i), Qt::black);
    const QStringList lines = linesOf(panel_->transcript());
    QCOMPARE(lines.size(), 201);
    QCOMPARE(lines.first(), QStringLiteral("line 299"));
    QCOMPARE(lines.last(), QStringLiteral("line 499"));
    // The newest line is in view.
    const QScrollBar* bar = panel_->transcript().verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

void TestChatPanel::readerScrolledUpStaysPut() {
    // 103 blocks and 150 lines exceed the cap of 201, so from here on a new line at the foot also
    // drops one from the top. That is the hard case for a view that should stay put.
    for (int i = 0; i < 150; ++i)
        panel_->appendLine(QStringLiteral("line %1").arg(i), Qt::black);
    QScrollBar* bar = panel_->transcript().verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    // Reading further up: new lines arrive below without moving the view.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    // The block at a point just inside the top left corner is the topmost line in view. Its text
    // is compared, as block numbers shift when lines are dropped above.
    const QString firstShown = panel_->transcript().cursorForPosition(QPoint(2, 2)).block().text();
    for (int i = 0; i < 5; ++i)
        panel_->appendLine(QStringLiteral("new %1").arg(i), Qt::black);
    QCOMPARE(panel_->transcript().cursorForPosition(QPoint(2, 2)).block().text(), firstShown);
    // The text being read now has fewer lines above it, so the bar's value may sink but must not
    // rise.
    QVERIFY(bar->value() <= reading);
    // Back at the foot, the view follows again.
    bar->setValue(bar->maximum());
    panel_->appendLine(QStringLiteral("followed"), Qt::black);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestChatPanel::reconnectLinesReplaceEachOther() {
    using Kind = ChatSession::LineKind;
    // The padding's block count. Further down, mid(before) uses it to pick out just the lines this
    // test caused.
    const int before = panel_->transcript().document()->blockCount();
    emit session_->lineAdded(Kind::Alert, QStringLiteral("Disconnected"));
    for (int attempt = 1; attempt <= 5; ++attempt)
        emit session_->lineAdded(Kind::Reconnecting, QStringLiteral("attempt %1").arg(attempt));
    QCOMPARE(panel_->transcript().document()->blockCount(), before + 2);
    QCOMPARE(linesOf(panel_->transcript()).mid(before),
             (QStringList{QStringLiteral("Disconnected"), QStringLiteral("attempt 5")}));
    // Any other line in between: the next reconnect line is a line of its own.
    emit session_->lineAdded(Kind::Message, QStringLiteral("<bob> hi"));
    emit session_->lineAdded(Kind::Reconnecting, QStringLiteral("attempt 6"));
    // Replacing looks at the line directly before: "attempt 5" stays because a message followed
    // it.
    QCOMPARE(linesOf(panel_->transcript()).mid(before),
             (QStringList{QStringLiteral("Disconnected"), QStringLiteral("attempt 5"),
                          QStringLiteral("<bob> hi"), QStringLiteral("attempt 6")}));
}

void TestChatPanel::timeStampsWhenAskedFor() {
    emit session_->lineAdded(ChatSession::LineKind::Message, QStringLiteral("<bob> plain"));
    QCOMPARE(linesOf(panel_->transcript()).last(), QStringLiteral("<bob> plain"));
    panel_->setTimeStamps(true);
    emit session_->lineAdded(ChatSession::LineKind::Message, QStringLiteral("<bob> stamped"));
    const QRegularExpression stamped(QStringLiteral("^\\[[0-2][0-9]:[0-5][0-9]\\] <bob> stamped$"));
    QVERIFY2(stamped.match(linesOf(panel_->transcript()).last()).hasMatch(),
             qPrintable(linesOf(panel_->transcript()).last()));

    // The time the server gives (a line replayed from before) is the one shown, in local
    // time, with the day when it is not today.
    const QDateTime earlierToday =
        QDateTime(QDate::currentDate(), QTime(0, 7)).toUTC(); // the server speaks UTC
    emit session_->lineAdded(ChatSession::LineKind::Message, QStringLiteral("<bob> early"),
                             earlierToday);
    QCOMPARE(linesOf(panel_->transcript()).last(), QStringLiteral("[00:07] <bob> early"));
    const QDateTime lastYear(QDate(2026, 3, 1), QTime(21, 5));
    emit session_->lineAdded(ChatSession::LineKind::Message, QStringLiteral("<bob> old"),
                             lastYear.toUTC());
    QCOMPARE(linesOf(panel_->transcript()).last(), QStringLiteral("[2026-03-01 21:05] <bob> old"));
}

// Column names must match those fetched in lineColours. Alert and Reconnecting share one red; what
// sets them apart is that reconnect lines replace each other.
void TestChatPanel::lineColours_data() {
    using Kind = ChatSession::LineKind;
    QTest::addColumn<ChatSession::LineKind>("kind");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("own") << Kind::OwnLine << QColor(128, 128, 128);
    QTest::newRow("message") << Kind::Message << QColor(0, 0, 0);
    QTest::newRow("notice") << Kind::Notice << QColor(0, 128, 0);
    QTest::newRow("server") << Kind::ServerText << QColor(0, 0, 255);
    QTest::newRow("joined") << Kind::Joined << QColor(255, 128, 0);
    QTest::newRow("alert") << Kind::Alert << QColor(255, 0, 0);
    QTest::newRow("server notice") << Kind::ServerNotice << QColor(112, 128, 144);
    QTest::newRow("reconnecting") << Kind::Reconnecting << QColor(255, 0, 0);
}

void TestChatPanel::lineColours() {
    QFETCH(ChatSession::LineKind, kind);
    QFETCH(QColor, colour);
    // A red line first, so a colour cannot carry over from the line before.
    panel_->appendLine(QStringLiteral("before"), QColor(255, 0, 0));
    emit session_->lineAdded(kind, QStringLiteral("coloured"));
    // A line after it in another colour shows that the next line does not inherit the colour under
    // test either.
    panel_->appendLine(QStringLiteral("after"), QColor(0, 0, 255));
    const QTextBlock last = panel_->transcript().document()->lastBlock();
    QCOMPARE(last.previous().text(), QStringLiteral("coloured"));
    QCOMPARE(colourOfBlock(last.previous()), colour);
    QCOMPARE(colourOfBlock(last), QColor(0, 0, 255));
}

// Entry 0 of the history is the line being edited, and older lines follow, newest first. After "a"
// and "b" it holds "", "b", "a": Up walks to "b", then "a", then beeps and keeps "a"; Down walks
// back to the empty line without a beep.
void TestChatPanel::historyKeys() {
    ChatInputLine& line = panel_->inputLine();
    QSignalSpy beeps(&line, &ChatInputLine::beeped);
    QTest::keyClick(&line, Qt::Key_Up);
    QCOMPARE(beeps.count(), 1);

    type(line, QStringLiteral("a"));
    type(line, QStringLiteral("b"));
    QCOMPARE(line.text(), QString());
    QTest::keyClick(&line, Qt::Key_Up);
    QCOMPARE(line.text(), QStringLiteral("b"));
    QCOMPARE(line.cursorPosition(), 1);
    QTest::keyClick(&line, Qt::Key_Up);
    QCOMPARE(line.text(), QStringLiteral("a"));
    QTest::keyClick(&line, Qt::Key_Up);
    QCOMPARE(beeps.count(), 2);
    QCOMPARE(line.text(), QStringLiteral("a"));
    QTest::keyClick(&line, Qt::Key_Down);
    QCOMPARE(line.text(), QStringLiteral("b"));
    QTest::keyClick(&line, Qt::Key_Down);
    QCOMPARE(line.text(), QString());
    QCOMPARE(beeps.count(), 2);

    // Every entered line is remembered, empty ones and commands too; the line picked from the
    // history and entered again goes in front.
    type(line, QStringLiteral("/nick x"));
    QTest::keyClick(&line, Qt::Key_Return);
    QTest::keyClick(&line, Qt::Key_Up);
    QTest::keyClick(&line, Qt::Key_Up);
    QTest::keyClick(&line, Qt::Key_Return);
    // Traced: "/nick x" and an empty line are entered, the first Up shows the empty one, the
    // second "/nick x", and Return enters that again. The older "/nick x" stays in place, so
    // duplicates are kept.
    QCOMPARE(line.history(),
             (QStringList{QString(), QStringLiteral("/nick x"), QString(),
                          QStringLiteral("/nick x"), QStringLiteral("b"), QStringLiteral("a")}));
    QCOMPARE(line.historyIndex(), 0);
}

void TestChatPanel::historyKeepsTwoHundredLines() {
    ChatInputLine& line = panel_->inputLine();
    for (int i = 1; i <= 250; ++i)
        type(line, QString::number(i));
    QCOMPARE(line.history().size(), 201);
    QCOMPARE(line.history().at(0), QString());
    QCOMPARE(line.history().at(1), QStringLiteral("250"));
    QCOMPARE(line.history().last(), QStringLiteral("51"));
    for (int i = 0; i < 200; ++i)
        QTest::keyClick(&line, Qt::Key_Up);
    QCOMPARE(line.text(), QStringLiteral("51"));
}

void TestChatPanel::enterHandsTheLineToTheSession() {
    // Not connected: nothing goes out, one line says why, and the text is the last one sent.
    const int before = panel_->transcript().document()->blockCount();
    type(panel_->inputLine(), QStringLiteral("hello"));
    QCOMPARE(session_->lastSentText(), QStringLiteral("hello"));
    QCOMPARE(linesOf(panel_->transcript()).last(),
             QStringLiteral("Not sent: not connected to the chat server"));
    type(panel_->inputLine(), QStringLiteral("/quit"));
    // A command is swallowed here: it neither becomes the last sent text nor adds a line, so the
    // one extra block below belongs to "hello".
    QCOMPARE(session_->lastSentText(), QStringLiteral("hello"));
    QCOMPARE(panel_->transcript().document()->blockCount(), before + 1);
}

void TestChatPanel::buttonsFollowTheSession() {
    QToolButton& connectButton = panel_->connectButton();
    QToolButton& lock = panel_->lockButton();
    // Pressed from the start although nothing is connected: the button shows whether a connection
    // is wanted, not whether there is one.
    QVERIFY(connectButton.isCheckable() && connectButton.isChecked());
    QVERIFY(lock.isCheckable() && !lock.isChecked() && !lock.isEnabled());
    QCOMPARE(connectButton.toolTip(), QStringLiteral("Connect/disconnect from chat"));

    IrcServerFixture irc(IrcServerFixture::Kind::Ngircd);
    QVERIFY2(irc.start(), qPrintable(irc.errorString()));
    // Written after init has built the session, so the session must read server and name when it
    // connects, not when it is made.
    QVERIFY(writeSettingByName("chatserver", irc.address().toUtf8()));
    QVERIFY(writeSettingByName("playername", "panelann"));
    RawClient bob("Bob");
    QVERIFY(bob.logIn(irc.port()));
    // Bob enters first and so founds the channel, which makes him its operator: hence "@Bob"
    // below, and his place above "panelann".
    QVERIFY(bob.join(channelWireName("#Jazz")));

    session_->goToChannel(QStringLiteral("#Jazz"));
    session_->toggleConnection();
    QTRY_VERIFY(lock.isEnabled());
    QVERIFY(!lock.isChecked());
    QAbstractItemModel& members = *panel_->memberList().model();
    QTRY_COMPARE(members.rowCount(), 2);
    QCOMPARE(members.index(0, 0).data().toString(), QStringLiteral("@Bob"));
    QCOMPARE(members.index(1, 0).data().toString(), QStringLiteral("panelann"));
    QCOMPARE(panel_->memberList().visualRect(members.index(1, 0)).height(), 15);
    // The send-file button takes the member as shown.
    QCOMPARE(panel_->selectedMember(), QString());
    panel_->memberList().setCurrentIndex(members.index(0, 0));
    QCOMPARE(panel_->selectedMember(), QStringLiteral("@Bob"));
    QVERIFY(linesOf(panel_->transcript()).contains(QStringLiteral("You joined #Jazz")));

    lock.click();
    QVERIFY(session_->locked());
    session_->followGenre(12, QStringLiteral("Classical"));
    QCOMPARE(session_->targetChannel(), QStringLiteral("#Jazz"));

    bob.send("PART " + channelWireName("#Jazz"));
    QTRY_COMPARE(members.rowCount(), 1);

    // Home: the lock goes up and off.
    panel_->homeChannelButton().click();
    QTRY_VERIFY(!lock.isEnabled());
    QVERIFY(!lock.isChecked());

    // Releasing the connect button disconnects; the list empties.
    connectButton.click();
    QVERIFY(!session_->connectWanted());
    QTRY_COMPARE(session_->connection().state(), ChatConnection::State::Disconnected);
    QCOMPARE(members.rowCount(), 0);
    // Pressing it again connects, and back into the home channel.
    connectButton.click();
    QVERIFY(session_->connectWanted());
    QTRY_VERIFY(linesOf(panel_->transcript()).count(QStringLiteral("You joined #tunemark")) == 2);
}

QTEST_MAIN(TestChatPanel)
void TestChatPanel::awayMembersLookAway() {
    ChannelMembers& members = session_->memberModel();
    QVERIFY(members.add("bob", {}));
    QVERIFY(members.add("carol", {}));
    QVERIFY(members.setAway("carol", true, QStringLiteral("lunch")));
    QListView& view = panel_->memberList();
    // The darkest ink in a member's row: the text's colour at the core of its strokes.
    const auto darkest = [&](const QByteArray& nick) {
        QTest::qWait(50); // the view lays its rows out and paints them
        const QImage image = view.viewport()->grab().toImage();
        QRect rect;
        for (int row = 0; row < members.rowCount(); ++row) {
            const QModelIndex index = members.index(row);
            if (index.data(ChannelMembers::NicknameRole).toString() == QString::fromUtf8(nick))
                rect = view.visualRect(index);
        }
        // Starts at white. A nickname without a row leaves the rectangle empty, the loops do not
        // run and 255 comes back, which fails the checks for present and away alike.
        int lightness = 255;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // Rows are measured in logical pixels, the grabbed image in device pixels: at a
                // ratio of 2, x = 10 is read at 20.
                const QPoint at(int(x * image.devicePixelRatio()),
                                int(y * image.devicePixelRatio()));
                if (image.rect().contains(at))
                    lightness = std::min(lightness, image.pixelColor(at).lightness());
            }
        }
        return lightness;
    };
    const int present = darkest("bob");
    const int away = darkest("carol");
    // Present members in the list's dark text; away ones no darker than the away grey.
    QVERIFY2(present < 60, qPrintable(QString::number(present)));
    // The margin of 10 leaves room for small differences in painting; the upper bound proves that
    // text was painted at all.
    QVERIFY2(away >= palette::chatServerNotice.lightness() - 10 && away < 200,
             qPrintable(QString::number(away)));
    QCOMPARE(view.model()->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Away: lunch"));
    // Back: as everyone else.
    QVERIFY(members.setAway("carol", false));
    QVERIFY2(darkest("carol") < 60, qPrintable(QString::number(darkest("carol"))));
}

#include "tst_chatpanel.moc"
