// The window of the titles heard, offscreen: copying, looking up through the system seam,
// liking, and exporting through the save dialog of the person seam; and how the strip opens it.
#include "playback/playerstrip.h"
#include "playback/stationplayer.h"
#include "playback/titlehistory.h"
#include "playback/titlehistorywindow.h"
#include "playbacksupport.h"
#include "support/recordingseams.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// A fixed offset, so the exported line starts with 21:04 in any zone.
const QDateTime Evening(QDate(2024, 5, 1), QTime(21, 4), QTimeZone(7200));

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest calls init before and cleanup after each test, and for each data row too, so no liked
// title, queued answer or opened address carries over from one to the next.
class TestTitleHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void copiesLooksUpAndLikesTheChosenTitle();
    void exportsByTheNameChosen_data();
    void exportsByTheNameChosen();
    void failedExportIsSaid();
    void stripOpensItFromTheMenuAndTheKeyboard();

private:
    void choose(int row);

    // Members are destroyed from the last to the first, so even without cleanup the window goes
    // before the history it refers to.
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<TitleHistory> history_;
    std::unique_ptr<TitleHistoryWindow> window_;
};

void TestTitleHistoryWindow::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    history_ = std::make_unique<TitleHistory>();
    history_->add(QStringLiteral("Owl"), QStringLiteral("Miles Davis - So What"), Evening);
    history_->add(QStringLiteral("Owl"), QStringLiteral("AC/DC - T.N.T."), Evening.addSecs(60));
    // Row 0 is now AC/DC - T.N.T., the newer title, and row 1 is Miles Davis - So What; the tests
    // choose by these numbers.
    window_ = std::make_unique<TitleHistoryWindow>(*history_);
    window_->show();
}

void TestTitleHistoryWindow::cleanup() {
    // The reverse of the order in init: the window holds on to the history, and the seams stay
    // until neither is left to call them.
    window_.reset();
    history_.reset();
    seams_.reset();
    home_.reset();
}

void TestTitleHistoryWindow::choose(int row) {
    // The index comes straight from the history, so the list has to show that model itself. With a
    // proxy model in between, the view would not accept this index and nothing would be chosen.
    window_->list().setCurrentIndex(history_->index(row));
}

void TestTitleHistoryWindow::copiesLooksUpAndLikesTheChosenTitle() {
    // Nothing chosen: nothing to act on, but the list can go out.
    QVERIFY(!window_->copyButton().isEnabled());
    QVERIFY(!window_->lookUpButton().isEnabled());
    QVERIFY(window_->exportButton().isEnabled());
    QSignalSpy noted(window_.get(), &TitleHistoryWindow::noted);

    choose(1);
    QCOMPARE(window_->currentTitle(), QStringLiteral("Miles Davis - So What"));
    window_->copyButton().click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Miles Davis - So What"));
    QCOMPARE(noted.last().first().toString(), QStringLiteral("Title copied"));

    // Enter on a title looks it up, as the button does.
    choose(0);
    QTest::keyClick(&window_->list(), Qt::Key_Return);
    window_->lookUpButton().click();
    const QString search = QStringLiteral(
        "https://musicbrainz.org/search?query=AC%2FDC%20-%20T.N.T.&type=recording&method=indexed");
    // One address from Enter and one from the button; a third would mean that a single key press
    // searched twice.
    QCOMPARE(seams_->services.openedUrls, QStringList({search, search}));
    seams_->services.openSucceeds = false;
    window_->lookUpButton().click();
    QCOMPARE(noted.last().first().toString(), QStringLiteral("No web browser opened the search"));

    // Liked by the button or by the tick, either way round.
    window_->likeButton().click();
    QVERIFY(history_->entry(0).liked);
    // The text names what the next click does, so it turns round with the state of the chosen
    // title.
    QCOMPARE(window_->likeButton().text(), QStringLiteral("Un&like"));
    // Space ticks the box in the list and changes the model without the button being clicked; the
    // button's text has to follow all the same.
    QTest::keyClick(&window_->list(), Qt::Key_Space);
    QVERIFY(!history_->entry(0).liked);
    QCOMPARE(window_->likeButton().text(), QStringLiteral("L&ike"));
    QVERIFY(!history_->entry(1).liked);
}

void TestTitleHistoryWindow::exportsByTheNameChosen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("text") << "titles.txt"
                          << QByteArray("2024-05-01 21:04  Miles Davis - So What (Owl)");
    // The ending is in capitals, so it must be compared without regard to case. The \r stays on
    // the line because the test splits at \n alone.
    QTest::newRow("CSV") << "titles.CSV" << QByteArray("heard,station,title,liked\r");
}

void TestTitleHistoryWindow::exportsByTheNameChosen() {
    QFETCH(QString, name);
    QFETCH(QByteArray, firstLine);
    const QString path = home_->path() + QLatin1Char('/') + name;
    // One answer for two exports: the second click finds none left, which counts as a cancelled
    // dialog.
    seams_->ui.fileAnswers << path;
    QSignalSpy noted(window_.get(), &TitleHistoryWindow::noted);
    window_->exportButton().click();
    QCOMPARE(seams_->ui.fileProposals.size(), 1);
    // The proposal ends in .txt in both rows; the format comes from the name that is chosen, not
    // from the one proposed.
    QVERIFY(seams_->ui.fileProposals.first().endsWith(QStringLiteral("/Titles heard.txt")));
    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.first(), firstLine);
    // Two titles, and an empty piece after the last line break, make 3. The CSV header adds one
    // more.
    QCOMPARE(lines.size(), firstLine.startsWith("heard") ? 4 : 3);
    QCOMPARE(noted.last().first().toString(), QStringLiteral("Saved ") + path);
    // Cancelled, nothing is written.
    window_->exportButton().click();
    // Still the one note from the first export: cancelling says nothing.
    QCOMPARE(noted.size(), 1);
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestTitleHistoryWindow::failedExportIsSaid() {
    // The folder is missing, so the file cannot be opened. Exporting must report that and not
    // create the folder.
    seams_->ui.fileAnswers << home_->path() + QStringLiteral("/no such folder/titles.txt");
    window_->exportButton().click();
    QCOMPARE(seams_->ui.messages.size(), 1);
    QCOMPARE(seams_->ui.messages.first().kind, MessageKind::Error);
    QVERIFY2(seams_->ui.messages.first().text.startsWith(
                 QStringLiteral("The titles could not be saved in ")),
             qPrintable(seams_->ui.messages.first().text));
}

void TestTitleHistoryWindow::stripOpensItFromTheMenuAndTheKeyboard() {
    StationPlayer player(silentPlayerOptions());
    // Declared after the player it refers to, so it is destroyed first.
    PlayerStrip strip(player);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QVERIFY(!strip.titleHistoryWindow());
    QMenu& menu = strip.titlesMenu();
    // Sent by hand because the menu is never popped up here; anything that fills it on this signal
    // has run before its actions are searched.
    emit menu.aboutToShow();
    QAction* all = nullptr;
    for (QAction* action : menu.actions())
        if (action->objectName() == QLatin1String("allTitles"))
            all = action;
    // Ends the test when the action is missing, before the null pointer is used.
    QVERIFY(all);
    all->trigger();
    QVERIFY(strip.titleHistoryWindow());
    QVERIFY(strip.titleHistoryWindow()->isVisible());
    // The very history of the player, not a copy, so new titles reach the open window. The cast
    // gives both sides the one type QCOMPARE needs.
    QCOMPARE(strip.titleHistoryWindow()->list().model(),
             static_cast<QAbstractItemModel*>(&player.history()));
    // Closing only hides the window. The strip keeps the object, and the checks after this still
    // use it.
    strip.titleHistoryWindow()->close();
    QVERIFY(!strip.titleHistoryWindow()->isVisible());

    // Ctrl+H anywhere in the window opens it again; a note from it shows in the strip.
    QApplication::setActiveWindow(&strip);
    // Shortcuts work only in the active window, so the key must not be sent before the strip is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&strip));
    QTest::keyClick(&strip, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(strip.titleHistoryWindow()->isVisible());
    emit strip.titleHistoryWindow()->noted(QStringLiteral("Title copied"));
    QCOMPARE(strip.statusText(), QStringLiteral("Title copied"));
}

// Widgets and the clipboard need a full QApplication, which the guiless main of the other tests
// does not create.
QTEST_MAIN(TestTitleHistoryWindow)
#include "tst_titlehistorywindow.moc"
