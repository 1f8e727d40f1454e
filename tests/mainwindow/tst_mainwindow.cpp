// The window over the application: what the person sees of a refresh, the favourites view,
// the status bar, the placement, the message of the day and the chat panel.
#include "app/application.h"
#include "artwork/artwork.h"
#include "chat/channelname.h"
#include "chat/chatsession.h"
#include "config/settingsdialog.h"
#include "model/config.h"
#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/settings.h"
#include "news/bannerrotation.h"
#include "news/bannersignature.h"
#include "news/linkbuttonpanel.h"
#include "playback/mprisservice.h"
#include "playback/playerstrip.h"
#include "playback/stationplayer.h"
#include "query/listcopies.h"
#include "query/listformat.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"
#include "tips/tipswindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test binary; other tests use other loopback addresses.
const QString ListServer1 = QStringLiteral("127.0.10.1");
const QString ListServer2 = QStringLiteral("127.0.10.2");

// Reads the model itself, so rows that the favourites view hides are included; shownColumnOf()
// gives only those in view.
QList<QByteArray> columnOf(StationGridModel& grid, int column) {
    QList<QByteArray> cells;
    for (int r = 0; r < grid.rowCount(); ++r)
        cells.append(grid.cellText(r, column));
    return cells;
}

// What the person sees of a column: the rows the favourites view lets through, in order.
QList<QByteArray> shownColumnOf(WindowRig& rig, int column) {
    QList<QByteArray> cells;
    const FavouritesFilter& shown = rig.shown();
    for (int r = 0; r < shown.rowCount(); ++r) {
        // The view numbers its rows by itself while cellText() takes rows of the model. With model
        // rows 1 and 4 in view, view row 1 maps to model row 4.
        const int row = shown.mapToSource(shown.index(r, column)).row();
        cells.append(rig.app.stations().cellText(row, column));
    }
    return cells;
}

// Gives one entry for each paragraph of the chat text. contains() on the result therefore matches
// whole lines only; a test that knows just the start of a line has to join them first.
QStringList transcriptOf(WindowRig& rig) {
    QStringList lines;
    const QTextDocument* document = rig.chatPanel().transcript().document();
    for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

// A loopback port nobody listens on, so windows of tests that do not chat dial nothing real.
quint16 refusingPort() {
    // The probe is closed when it goes out of scope, which frees the port it was given. Port 1 is
    // used if it could not listen.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// Clicks and waits until the pass (and any pass it restarts) is over.
bool clickAndWaitForPass(WindowRig& rig, QAbstractButton* button, int timeoutMs = 30000) {
    // The spy is connected before the click, yet wait() needs a signal that comes after it is
    // called. False means that no pass ended within the time given.
    QSignalSpy finished(&rig.app, &Application::passFinished);
    button->click();
    return finished.wait(timeoutMs);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void genreClickShowsTheListAndItsTotals();
    void refreshButtonDuringPassOnlyStopsIt();
    void listThatCannotBeFetchedIsExplained();
    void offlineCopyShowsItsAgeWhileTheServersAreDown();
    void sortRefusedDuringPass();
    void favouritesViewHidesAndRestoresInOrder();
    void importedFavouritesShowAtOnce();
    void overlappingStatusMessagesShowNewest();
    void doubleClickPlaysAndEntersTheStationChannel();
    void stationsPlayThroughTheChosenPath_data();
    void stationsPlayThroughTheChosenPath();
    void desktopShowsTheProgramsIcon();
    void desktopPlaysTheSelectedStation();
    void placementSurvivesRestart();
    void restartKeepsColumnsSortAndGenre();
    void genreButtonAndChannelRestoredAtStart();
    void closeDuringPassLosesNothing();
    void messageOfTheDaySteersLinksAndUsageIsReported();
    void startUpWindowsComeOneAfterAnother();
    void keyboardFocusIsMarked();
    void gridReadableAtDefaultSizeAndUsableAtMinimum();
    void statusBarTextsAreNotCut();

    void chatConnectsAtFirstShowAndKeepsTheNewestLineInView();
    void nicknameInUseAndChangedNickname();
    void chatOffFromTheSettings();

private:
    // Starts the companion server with the given extra options.
    bool startServer(const QStringList& extra = {});
    std::unique_ptr<WindowRig> makeWindow();
    // Starts ngircd and points the chat server setting at it.
    bool startChatServer();

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    // These settings hold no configuration record, so the configuration dialog opens once the
    // window shows; it is answered with Cancel.
    std::unique_ptr<AnsweringDialogRunner> dialogs_;
    // Null until startServer() is called. One object answers for both list servers, so resetting
    // it in the middle of a test takes both away at once.
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<IrcServerFixture> irc_;
    // Each window of a test is given this folder, which is how a second window finds what the
    // first one left. The server's message log and the file to import are put here as well.
    std::unique_ptr<QTemporaryDir> data_;
};

void TestMainWindow::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    dialogs_ = std::make_unique<AnsweringDialogRunner>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(writeSettingByName("listserver1", ListServer1.toLatin1()));
    QVERIFY(writeSettingByName("listserver2", ListServer2.toLatin1()));
    QVERIFY(writeSettingByName("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
}

// Qt Test calls this after a failed test too, when some members may still be null; reset() does
// nothing then. The window is a local of the test function, so it is gone before the seams, the
// home and the data folder are taken down.
void TestMainWindow::cleanup() {
    server_.reset();
    irc_.reset();
    dialogs_.reset();
    seams_.reset();
    home_.reset();
    data_.reset();
}

bool TestMainWindow::startChatServer() {
    irc_ = std::make_unique<IrcServerFixture>(IrcServerFixture::Kind::Ngircd);
    if (!irc_->start()) {
        qWarning() << irc_->errorString();
        return false;
    }
    return writeSettingByName("chatserver", irc_->address().toUtf8());
}

bool TestMainWindow::startServer(const QStringList& extra) {
    // The extra options are put after these, so a test can repeat one of them, as the message of
    // the day tests do with --udp-port.
    QStringList args{QStringLiteral("--listen"),   ListServer1,
                     QStringLiteral("--listen"),   ListServer2,
                     QStringLiteral("--udp-port"), QStringLiteral("0"),
                     QStringLiteral("--motd-log"), data_->filePath(QStringLiteral("motd.log"))};
    server_ = std::make_unique<CompanionServer>(args + extra);
    const bool ok = server_->start();
    if (!ok)
        qWarning() << server_->errorString();
    return ok;
}

// Each call builds a new window on the same data folder, so a second call within a test acts as a
// restart of the program. Tests that must prepare something between building and showing make a
// WindowRig themselves.
std::unique_ptr<WindowRig> TestMainWindow::makeWindow() {
    auto rig = std::make_unique<WindowRig>(data_->path());
    rig->window.show();
    return rig;
}

void TestMainWindow::genreClickShowsTheListAndItsTotals() {
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    QCOMPARE(rig->app.genre(), 11);
    QVERIFY(rig->genreButton(11)->isChecked());
    const int stations = rig->app.stations().rowCount();
    QVERIFY2(stations > 3, "the sample catalogue lists several Jazz stations");
    // section(' ', 3, 3) takes the fourth word of the totals text, counting from 0: in "a b c 12
    // d" that is "12". It must be the number of rows in the list.
    QCOMPARE(rig->statusPanelText(MainWindow::TotalsPanel).section(' ', 3, 3),
             QString::number(stations));
    // An empty message panel and a gauge at 0 mean that the pass has put away its own signs of
    // progress.
    QCOMPARE(rig->statusPanelText(MainWindow::MessagePanel), QString());
    QCOMPARE(rig->part<QProgressBar>(QStringLiteral("progressBar")).value(), 0);
    // The favourites view is off, so it lets every row of the model through.
    QCOMPARE(rig->shown().rowCount(), stations);
    QCOMPARE(rig->grid().currentIndex().row(), 0);
}

void TestMainWindow::refreshButtonDuringPassOnlyStopsIt() {
    // The server is slowed down so that the pass is still running when the timer presses Refresh.
    // sawBusy records whether it really was, since the test would prove nothing otherwise.
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("1500")}));
    auto rig = makeWindow();
    QSignalSpy started(&rig->app, &Application::passStarted);
    bool sawBusy = false;
    // The timer is set before the click and fires while clickAndWaitForPass() runs the event loop.
    // Several tests below look into a running pass in this way.
    QTimer::singleShot(300, &rig->window, [&] {
        sawBusy = rig->app.refreshing();
        rig->button("refreshButton").click();
    });
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    QVERIFY(sawBusy);
    // Still one start: the press ended the pass and did not begin another behind it.
    QCOMPARE(started.size(), 1);
    // The stopped pass put no station into the list, so the first row has no address.
    QVERIFY(rig->app.stations().cellText(0, ColAddress).isEmpty());
    QCOMPARE(rig->statusPanelText(MainWindow::MessagePanel), QString());
    // The next press starts a new pass.
    QVERIFY(clickAndWaitForPass(*rig, &rig->button("refreshButton")));
    // The spy has counted since before the first click, so the new pass makes two.
    QCOMPARE(started.size(), 2);
    QVERIFY(rig->app.stations().rowCount() > 2);
}

void TestMainWindow::listThatCannotBeFetchedIsExplained() {
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    QVERIFY(!rig->statusPanelText(MainWindow::TotalsPanel).isEmpty());
    server_.reset(); // both list servers are gone
    // and there is no offline copy to fall back on (it is written once the pass is over).
    QTRY_VERIFY(!QDir(ListCopies::defaultFolder()).isEmpty(QDir::Files));
    QVERIFY(QDir(ListCopies::defaultFolder()).removeRecursively());
    seams_->ui.messages.clear();

    QVERIFY(clickAndWaitForPass(*rig, &rig->button("refreshButton")));
    QCOMPARE(seams_->ui.messages.size(), 1);
    const QString text = seams_->ui.messages.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("GET Failed !\r\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("list servers %1:8000 (Connection refused) and "
                                          "%2:8000 (Connection refused)")
                               .arg(ListServer1, ListServer2)),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("press Refresh (F5)")));
    // The gauge rests instead of running as busy, the old totals are gone and no empty row is
    // selected.
    const auto& gauge = rig->part<QProgressBar>(QStringLiteral("progressBar"));
    QVERIFY(gauge.maximum() > 0);
    QCOMPARE(gauge.value(), 0);
    QCOMPARE(rig->statusPanelText(MainWindow::TotalsPanel), QString());
    QVERIFY(rig->grid().selectionModel()->selectedRows().isEmpty());
}

void TestMainWindow::offlineCopyShowsItsAgeWhileTheServersAreDown() {
    // The time is written as the person's locale writes it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    const QString totals = rig->statusPanelText(MainWindow::TotalsPanel);
    const int stations = rig->app.stations().rowCount();
    QVERIFY(stations > 3);
    server_.reset();
    QTRY_COMPARE(QDir(ListCopies::defaultFolder()).entryInfoList(QDir::Files).size(), 1);
    const QFileInfoList copies = QDir(ListCopies::defaultFolder()).entryInfoList(QDir::Files);
    const QDateTime written = copies.first().lastModified();
    seams_->ui.messages.clear();

    QVERIFY(clickAndWaitForPass(*rig, &rig->button("refreshButton")));
    // No box over the stations: the status line says how old they are and why.
    QVERIFY(seams_->ui.messages.isEmpty());
    const QString status = rig->statusPanelText(MainWindow::MessagePanel);
    const QString age = QStringLiteral("Offline copy from ") +
                        QLocale(QLocale::German).toString(written, QLocale::ShortFormat);
    QVERIFY2(status.startsWith(age), qPrintable(status + QStringLiteral(" / ") + age));
    QVERIFY2(status.contains(QStringLiteral("(Connection refused)")), qPrintable(status));
    QCOMPARE(rig->statusPanelText(MainWindow::TotalsPanel), totals);
    QCOMPARE(rig->shown().rowCount(), stations);
    QVERIFY(!rig->app.stations().cellText(0, ColName).isEmpty());
    QCOMPARE(rig->grid().selectionModel()->selectedRows().size(), 1);

    // The servers back, the fresh list replaces the copy and the notice goes.
    QVERIFY(startServer());
    QVERIFY(clickAndWaitForPass(*rig, &rig->button("refreshButton")));
    QVERIFY(!rig->statusPanelText(MainWindow::MessagePanel).startsWith(QStringLiteral("Offline")));
    QCOMPARE(rig->shown().rowCount(), stations);
}

void TestMainWindow::sortRefusedDuringPass() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("600")}));
    auto rig = makeWindow();
    StationGridModel& stations = rig->app.stations();
    int sortDuringPass = -1;
    QTimer::singleShot(300, &rig->window, [&] {
        // The signal is emitted by hand in place of a click on the heading.
        emit rig->grid().sortRequested(ColName);
        // Only stored here and compared later, because a QCOMPARE inside the lambda would leave
        // the lambda and not the test.
        sortDuringPass = stations.sortColumn();
    });
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    // The order stays by ping during the pass and after it, so the refused request is not kept and
    // carried out later.
    QCOMPARE(sortDuringPass, int(ColPing));
    QCOMPARE(stations.sortColumn(), int(ColPing));

    emit rig->grid().sortRequested(ColName);
    QCOMPARE(stations.sortColumn(), int(ColName));
    const QList<QByteArray> names = columnOf(stations, ColName);
    // Each name is compared with the one before it, ignoring case. Equal names may stand side by
    // side, hence <= and not <.
    for (int i = 1; i < names.size(); ++i)
        QVERIFY(QString::fromLatin1(names[i - 1])
                    .compare(QString::fromLatin1(names[i]), Qt::CaseInsensitive) <= 0);
}

void TestMainWindow::favouritesViewHidesAndRestoresInOrder() {
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(1)));
    StationGridModel& grid = rig->app.stations();
    QVERIFY(grid.rowCount() > 5);
    const QList<QByteArray> before = columnOf(grid, ColAddress);

    // Tick the second and fifth rows as the person would, through the check boxes.
    for (const int r : {1, 4})
        QVERIFY(grid.setData(grid.index(r, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(rig->app.favourites().contains(before[1]));
    QCOMPARE(grid.cellText(1, ColFavourite), QByteArray(" "));

    QToolButton& fav = rig->button("favouritesButton");
    QVERIFY(fav.isCheckable());
    fav.click();
    QCOMPARE(shownColumnOf(*rig, ColAddress), (QList<QByteArray>{before[1], before[4]}));
    // The totals count what the view shows.
    QCOMPARE(rig->statusPanelText(MainWindow::TotalsPanel), shownSummary(2, int(before.size())));
    // Unticking a shown row keeps it in view until the view is applied again.
    QVERIFY(grid.setData(grid.index(4, ColFavourite), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(shownColumnOf(*rig, ColAddress), (QList<QByteArray>{before[1], before[4]}));
    QVERIFY(grid.setData(grid.index(4, ColFavourite), Qt::Checked, Qt::CheckStateRole));

    fav.click();
    QList<QByteArray> expected{before[1], before[4]};
    for (int i = 0; i < before.size(); ++i) {
        if (i != 1 && i != 4)
            expected.append(before[i]);
    }
    QCOMPARE(columnOf(grid, ColAddress), expected);
    QCOMPARE(shownColumnOf(*rig, ColAddress), expected);
    const StationRow& back = grid.row(2);
    QVERIFY(back.hasCheckBox);
    QVERIFY(!back.favourite);
    QVERIFY(back.namePicture != NoPicture);
    // The listener icons stay; the counts are the same.
    QVERIFY(back.listenersPicture != NoPicture);

    // With nothing ticked, hiding leaves nothing in view.
    for (const int r : {0, 1})
        QVERIFY(grid.setData(grid.index(r, ColFavourite), Qt::Unchecked, Qt::CheckStateRole));
    fav.click();
    QCOMPARE(rig->shown().rowCount(), 0);

    // A pass with the view on shows only the favourites once it is over.
    QVERIFY(grid.setData(grid.index(0, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    const QByteArray kept = grid.cellText(0, ColAddress);
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(1)));
    QCOMPARE(shownColumnOf(*rig, ColAddress), QList<QByteArray>{kept});
}

void TestMainWindow::importedFavouritesShowAtOnce() {
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    StationGridModel& grid = rig->app.stations();
    QVERIFY(grid.rowCount() > 3);
    QToolButton& fav = rig->button("favouritesButton");
    fav.click();
    // Nothing is ticked yet, so the view is empty while the model keeps its rows. What shows up
    // later can only come from the import.
    QCOMPARE(rig->shown().rowCount(), 0);

    // Rows 1 and 3 are out of view but still in the model, where their addresses can be read.
    const QList<QByteArray> imported{grid.cellText(1, ColAddress), grid.cellText(3, ColAddress)};
    const QString file = data_->filePath(QStringLiteral("from-elsewhere.txt"));
    {
        // The file lives in a block of its own, so it is closed and its content written out before
        // the import opens it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(imported[0] + "\r\n" + imported[1] + "\r\n");
    }
    // The import button asks for a file; this is the answer it gets instead of a file dialog.
    seams_->ui.fileAnswers = {file};
    rig->part<QToolButton>(QStringLiteral("importFavouritesButton")).click();
    QCOMPARE(seams_->ui.messages.size(), 1);
    QCOMPARE(seams_->ui.messages.first().text, QStringLiteral("2 new favorites were added."));

    // In the view, ticked, and counted, without a refresh.
    QCOMPARE(shownColumnOf(*rig, ColAddress), imported);
    for (int r = 0; r < rig->shown().rowCount(); ++r)
        QCOMPARE(rig->shown().index(r, ColFavourite).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
    // The second number counts all rows of the model, also those the view hides.
    QCOMPARE(rig->statusPanelText(MainWindow::TotalsPanel), shownSummary(2, grid.rowCount()));
}

void TestMainWindow::overlappingStatusMessagesShowNewest() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("400")}));
    auto rig = makeWindow();
    BannerRotation& banners = rig->app.banners();
    // Emitted by hand: true puts the message up, false takes it down again. This one is put up
    // before the pass and stays up throughout.
    emit banners.statusChanged(QStringLiteral("Getting Banner"), true);
    QString duringPass;
    QTimer::singleShot(200, &rig->window,
                       [&] { duringPass = rig->statusPanelText(MainWindow::MessagePanel); });
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    QVERIFY2(duringPass.startsWith(QStringLiteral("Getting Server List (")) ||
                 duringPass == QStringLiteral("Querying Servers"),
             qPrintable(duringPass));
    // The messages of the pass came later and covered this one. Now that they are gone the older
    // message shows again, as nobody has taken it down.
    QCOMPARE(rig->statusPanelText(MainWindow::MessagePanel), QStringLiteral("Getting Banner"));
    emit banners.statusChanged(QStringLiteral("Getting Banner"), false);
    QCOMPARE(rig->statusPanelText(MainWindow::MessagePanel), QString());
}

void TestMainWindow::doubleClickPlaysAndEntersTheStationChannel() {
    QVERIFY(startServer());
    QVERIFY(startChatServer());
    auto rig = makeWindow();
    QTRY_VERIFY(transcriptOf(*rig).contains(QStringLiteral("You joined #tunemark")));
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    QTRY_VERIFY(transcriptOf(*rig).contains(QStringLiteral("You joined #Jazz")));

    StationGridModel& grid = rig->app.stations();
    const QString address = QString::fromLatin1(grid.cellText(1, ColAddress));
    QVERIFY(!address.isEmpty());
    emit rig->grid().cellDoubleClicked(1, ColName);
    QCOMPARE(grid.row(1).plays, 1);
    QVERIFY(rig->app.player().isActive());
    // Shown as it goes to the server, which is what people of other IRC programs type.
    const QString shownAddress = QString(address).replace(QLatin1Char(':'), QLatin1Char('|'));
    QTRY_VERIFY(transcriptOf(*rig).contains(QStringLiteral("You joined #") + shownAddress));
    QCOMPARE(rig->statusPanelText(MainWindow::ChannelPanel), QLatin1Char('#') + shownAddress);

    // Locked: a double-click only plays; the button still moves to the selected row.
    rig->chatPanel().lockButton().click();
    QVERIFY(rig->app.chat().locked());
    emit rig->grid().cellDoubleClicked(2, ColName);
    QTest::qWait(200);
    QCOMPARE(rig->app.chat().targetChannel(), QLatin1Char('#') + address);
    rig->grid().selectGridRow(2);
    rig->chatPanel().joinSelectedButton().click();
    const QString third = QStringLiteral("#") + QString::fromLatin1(grid.cellText(2, ColAddress))
                                                    .replace(QLatin1Char(':'), QLatin1Char('|'));
    QTRY_VERIFY(transcriptOf(*rig).contains(QStringLiteral("You joined ") + third));
}

// The same test runs once for each way to play a row, with init() and cleanup() in between.
void TestMainWindow::stationsPlayThroughTheChosenPath_data() {
    QTest::addColumn<bool>("enter");
    QTest::newRow("double-click") << false;
    QTest::newRow("Enter") << true;
}

void TestMainWindow::stationsPlayThroughTheChosenPath() {
    QFETCH(bool, enter);
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    StationGridModel& grid = rig->app.stations();
    StationGridView& view = rig->grid();
    const auto play = [&](int row) {
        if (enter) {
            view.setFocus();
            view.selectGridRow(row);
            QTest::keyClick(&view, Qt::Key_Return);
        } else {
            emit view.cellDoubleClicked(row, ColName);
        }
    };
    auto& strip = rig->part<PlayerStrip>();

    // Nothing chosen yet: stations play in Tunemark, shown in the strip under the banner.
    QVERIFY(strip.isVisible());
    play(0);
    StationPlayer& player = rig->app.player();
    QCOMPARE(player.stationName(), displayText(grid.cellText(0, ColName)));
    QVERIFY(player.isActive());
    QCOMPARE(strip.stationText(), player.stationName());
    QVERIFY(seams_->services.started.isEmpty());

    // Configure: hand stations to the outside player from now on.
    dialogs_->onShow = [](QDialog& dialog) {
        dialog.findChild<QAbstractButton*>(QStringLiteral("handOffButton"))->click();
    };
    dialogs_->answers = {QDialog::Accepted};
    rig->button("settingsButton").click();
    dialogs_->onShow = nullptr;
    QCOMPARE(readPlayPath(), PlayPath::HandOff);
    // The station that played here stops with its strip: the outside player plays alone.
    QCOMPARE(player.state(), StationPlayer::State::Stopped);
    QVERIFY(!strip.isVisible());

    play(1);
    QCOMPARE(seams_->services.started.size(), 1);
    QCOMPARE(seams_->services.started.first().arguments.last(),
             rig->app.launcher().playlistPath(rig->app.playerConfig()));
    QVERIFY(!player.isActive());
    QCOMPARE(grid.row(1).plays, 1);
}

// The picture desktops show with what plays is the program's icon, written to the cache
// folder; a banner that arrives is an advertisement and changes nothing.
void TestMainWindow::desktopShowsTheProgramsIcon() {
    auto rig = makeWindow();
    MprisService& mpris = rig->app.mpris();
    const QString art = mpris.artUrl();
    const QUrl url(art);
    QVERIFY2(url.isLocalFile(), qPrintable(art));
    const QString path = url.toLocalFile();
    QVERIFY2(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                             QLatin1Char('/')),
             qPrintable(path));
    const QImage shown(path);
    const QImage icon = artwork::applicationIconPicture(128).toImage();
    QCOMPARE(shown.size(), QSize(128, 128));
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             icon.convertToFormat(QImage::Format_ARGB32));

    const QByteArray banner =
        QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    emit rig->app.banners().bannerReceived(banner, BannerFormat::Gif);
    QCOMPARE(mpris.artUrl(), art);
    QVERIFY(QFile::exists(path));

    rig->app.player().play(QStringLiteral("Nowhere"),
                           QStringLiteral("http://127.0.0.1:%1/").arg(refusingPort()));
    QCOMPARE(mpris.metadata().value(QStringLiteral("mpris:artUrl")).toString(), art);
}

// Before anything played, the desktop's Play plays the row selected in the grid, as the strip's
// Play button does.
void TestMainWindow::desktopPlaysTheSelectedStation() {
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    StationGridModel& grid = rig->app.stations();
    QVERIFY(grid.rowCount() > 3);
    rig->grid().selectGridRow(3);
    MprisService& mpris = rig->app.mpris();
    QVERIFY(mpris.canPlay());
    mpris.play();
    StationPlayer& player = rig->app.player();
    QCOMPARE(player.stationName(), displayText(grid.cellText(3, ColName)));
    QVERIFY(player.isActive());
}

void TestMainWindow::placementSurvivesRestart() {
    // Smaller than at the start, yet wide enough for the status panels.
    const QRect placed(60, 70, 780, 540);
    {
        // The first window lives in this block, so it is closed and destroyed before the second
        // one is built.
        auto rig = makeWindow();
        rig->window.setGeometry(placed);
        // The platform may apply a new geometry a little later, so the test waits for it before it
        // closes the window.
        QTRY_COMPARE(rig->window.geometry(), placed);
        QVERIFY(rig->window.close());
    }
    auto rig = makeWindow();
    QCOMPARE(rig->window.geometry(), placed);
}

void TestMainWindow::restartKeepsColumnsSortAndGenre() {
    QVERIFY(startServer());
    {
        auto rig = makeWindow();
        QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
        emit rig->grid().sortRequested(ColName);
        emit rig->grid().sortRequested(ColName); // the second click turns the order round
        QHeaderView* header = rig->grid().horizontalHeader();
        // A width of 131 and the visual position 2 are set here and looked for after the restart.
        // moveSection() works with visual positions, so the column number is translated first.
        header->resizeSection(ColListeners, 131);
        header->moveSection(header->visualIndex(ColBitrate), 2);
        QVERIFY(rig->window.close());
    }
    // Not made with makeWindow(), because the spy has to be connected before the window shows and
    // the pass starts by itself.
    auto rig = std::make_unique<WindowRig>(data_->path());
    QSignalSpy finished(&rig->app, &Application::passFinished);
    rig->window.show();
    // The genre of the last run loads by itself.
    QVERIFY(finished.wait(30000));
    StationGridModel& stations = rig->app.stations();
    QVERIFY(stations.rowCount() > 3);
    QCOMPARE(rig->app.genre(), 11);
    QCOMPARE(stations.sortColumn(), int(ColName));
    // Two sort requests on the same column gave the falling order, and the restart keeps it, so
    // each name below must be equal to or after the next.
    QCOMPARE(stations.sortOrder(), Qt::DescendingOrder);
    const QList<QByteArray> names = columnOf(stations, ColName);
    for (int i = 1; i < names.size(); ++i)
        QVERIFY(QString::fromLatin1(names[i - 1])
                    .compare(QString::fromLatin1(names[i]), Qt::CaseInsensitive) >= 0);
    const QHeaderView* header = rig->grid().horizontalHeader();
    QCOMPARE(header->sectionSize(ColListeners), 131);
    QCOMPARE(header->visualIndex(ColBitrate), 2);
    // The arrow in the heading has to agree with the order of the model, which was checked on its
    // own above.
    QCOMPARE(header->sortIndicatorSection(), int(ColName));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

void TestMainWindow::genreButtonAndChannelRestoredAtStart() {
    QVERIFY(writeSettingByName("genre", "7"));
    auto rig = makeWindow();
    QVERIFY(rig->genreButton(7)->isChecked());
    QCOMPARE(rig->statusPanelText(MainWindow::ChannelPanel), QStringLiteral("#Rock/Alt."));
}

void TestMainWindow::closeDuringPassLosesNothing() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("600")}));
    auto rig = makeWindow();
    // A first pass fills the list so that there is a row to tick; the window is closed after the
    // second one has been started.
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    StationGridModel& grid = rig->app.stations();
    QVERIFY(grid.setData(grid.index(0, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    const QByteArray ticked = grid.cellText(0, ColAddress);
    bool closed = false;
    // The timer is set before the click and closes the window from the event loop. The result is
    // stored, as the lambda cannot fail the test by itself.
    QTimer::singleShot(900, &rig->window, [&] { closed = rig->window.close(); });
    rig->genreButton(11)->click();
    QTRY_VERIFY(closed);
    QVERIFY(!rig->window.isVisible());
    rig.reset(); // the directory stops and writes the favourites
    QFile favourites(QDir(data_->path()).filePath(QStringLiteral("favors.txt")));
    QVERIFY(favourites.open(QIODevice::ReadOnly));
    // The address ticked before the close has to be in the file on disk, not only in memory.
    QVERIFY(favourites.readAll().contains(ticked));
}

void TestMainWindow::messageOfTheDaySteersLinksAndUsageIsReported() {
    // The sample reply steers link button 1 and carries a welcome text.
    QVERIFY(startServer({QStringLiteral("--udp-port"), QStringLiteral("25636")}));
    QVERIFY(writeSettingByName("motdserver", ListServer1.toLatin1()));
    {
        auto rig = makeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(rig->splash().messageArea().toPlainText().contains(
                                     QStringLiteral("Welcome to Tunemark!")),
                                 10000);
        QTRY_COMPARE(rig->part<LinkButtonPanel>().button(0)->text().trimmed(),
                     QStringLiteral("Tunemark Help"));
        QVERIFY(rig->window.close());
    }
    // The usage report of the run reaches the server when the window closes.
    const auto logged = [this] {
        QFile log(data_->filePath(QStringLiteral("motd.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("TIME|"), 5000);
}

void TestMainWindow::startUpWindowsComeOneAfterAnother() {
    // A first start (no configuration, tips on) with a message of the day to read.
    QVERIFY(startServer({QStringLiteral("--udp-port"), QStringLiteral("25636")}));
    QVERIFY(writeSettingByName("motdserver", ListServer1.toLatin1()));
    bool tipsShownWithSettings = true;
    dialogs_->onShow = [&](QDialog&) {
        const auto tips = QApplication::topLevelWidgets();
        tipsShownWithSettings = std::any_of(tips.begin(), tips.end(), [](QWidget* w) {
            return qobject_cast<TipsWindow*>(w) != nullptr && w->isVisible();
        });
    };
    auto rig = makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(rig->splash().height() == SplashWindow::fullHeight, 10000);
    QTest::qWait(200);
    // Only the message so far, and it has the keyboard.
    QVERIFY(dialogs_->shown.isEmpty());
    QVERIFY(!rig->window.findChild<TipsWindow*>()->isVisible());
    QCOMPARE(QApplication::focusWidget(), &rig->splash().messageArea());

    QTest::keyClick(&rig->splash().messageArea(), Qt::Key_Escape);
    QVERIFY(rig->splash().isHidden());
    QTRY_COMPARE(dialogs_->shown, QStringList{QStringLiteral("settingsDialog")});
    QVERIFY(!tipsShownWithSettings);
    QTRY_VERIFY(rig->window.findChild<TipsWindow*>()->isVisible());
}

void TestMainWindow::keyboardFocusIsMarked() {
    QVERIFY(writeSettingByName("showtips", "X"));
    // Nobody answers there: the start picture goes after its 2.5 s.
    QVERIFY(writeSettingByName("motdserver", ListServer1.toLatin1()));
    auto rig = makeWindow();
    QTRY_COMPARE(dialogs_->shown.size(), 1); // the start-up windows are done
    // The offscreen platform leaves the answered dialog active; a desktop gives the keyboard
    // back to the window.
    QApplication::setActiveWindow(&rig->window);
    QVERIFY(QTest::qWaitForWindowActive(&rig->window));
    const QList<QWidget*> controls{&rig->button("refreshButton"), rig->genreButton(3),
                                   &rig->grid()};
    const auto markOf = [](QWidget* control) {
        return control->findChild<QWidget*>(QStringLiteral("focusMark"),
                                            Qt::FindDirectChildrenOnly);
    };
    // The keyboard starts in the grid, and the frame says so.
    QVERIFY(rig->grid().hasFocus());
    for (QWidget* control : controls) {
        QVERIFY(markOf(control) != nullptr);
        QCOMPARE(markOf(control)->isVisible(), control == &rig->grid());
    }
    for (QWidget* control : controls) {
        control->setFocus(Qt::TabFocusReason);
        QVERIFY2(control->hasFocus(),
                 qPrintable(control->objectName() + QStringLiteral(" has not the focus: ") +
                            (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                         : QStringLiteral("none"))));
        for (QWidget* other : controls)
            QCOMPARE(markOf(other)->isVisible(), other == control);
        QCOMPARE(markOf(control)->geometry(), control->rect());
    }
}

void TestMainWindow::gridReadableAtDefaultSizeAndUsableAtMinimum() {
    QVERIFY(startServer());
    auto rig = makeWindow();
    QVERIFY(clickAndWaitForPass(*rig, rig->genreButton(11)));
    StationGridView& grid = rig->grid();
    const QHeaderView* header = grid.horizontalHeader();
    // At the default size every column shown has its heading and fits beside the others.
    QTRY_VERIFY(grid.viewport()->width() > 0);
    // Adds up the widths of the columns that are not hidden, to compare them with the width the
    // grid has for them.
    int shownWidth = 0;
    for (int c = 0; c < StationColumnCount; ++c) {
        if (grid.isColumnHidden(c))
            continue;
        shownWidth += header->sectionSize(c);
        // The favourites column is the one column allowed to have no heading.
        if (c != ColFavourite)
            QVERIFY2(!grid.model()->headerData(c, Qt::Horizontal).toString().isEmpty(),
                     qPrintable(QString::number(c)));
    }
    QVERIFY2(shownWidth <= grid.viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(shownWidth).arg(grid.viewport()->width())));
    // The uptime column must be among those that fit; hiding it would make the sum above smaller
    // and the check too easy.
    QVERIFY(!grid.isColumnHidden(ColUptime));

    // At the smallest size the columns are a scroll away, and the status panels do not overlap.
    rig->window.resize(1, 1);
    // A size of 1 by 1 is below the minimum, so the window ends up at its minimum size.
    QTRY_COMPARE(rig->window.size(), rig->window.minimumSize());
    QTRY_VERIFY(grid.horizontalScrollBar()->maximum() > 0);
    // Collected from left to right, as the loop below compares neighbours. The news panel is a
    // widget with a name of its own, the others are numbered labels.
    QList<QWidget*> panels;
    for (int i = 0; i < MainWindow::StatusPanelCount; ++i)
        panels.append(i == MainWindow::NewsPanel
                          ? rig->window.findChild<QWidget*>(QStringLiteral("ticker"))
                          : &rig->part<QLabel>(QStringLiteral("statusPanel%1").arg(i)));
    // right() is the last pixel inside a panel, so panels may touch: one that covers 0 to 99 and a
    // next one that starts at 100 pass, as 99 is less than 100.
    for (int i = 1; i < panels.size(); ++i)
        QVERIFY2(panels[i - 1]->geometry().right() < panels[i]->geometry().left(),
                 qPrintable(QString::number(i)));
    QVERIFY(panels.last()->geometry().right() < rig->window.width());
}

void TestMainWindow::statusBarTextsAreNotCut() {
    auto rig = makeWindow();
    // Emitted by hand, so the text appears without a server or a pass.
    emit rig->app.directory().statusMessage(QStringLiteral("Querying Servers"), true);
    auto& totals = rig->part<QLabel>(QStringLiteral("statusPanel4"));
    // Large numbers make a long text. The layout gives the panel its new width later, from the
    // event loop, so the check after it retries.
    totals.setText(totalsSummary(123456, 4321));
    QTRY_VERIFY(totals.width() >= totals.sizeHint().width());
    auto& message = rig->part<QLabel>(QStringLiteral("statusPanel1"));
    QCOMPARE(message.text(), QStringLiteral("Querying Servers"));
    // horizontalAdvance() is the width of the text in the font of the label; a narrower label
    // would cut it.
    QVERIFY(message.width() >= message.fontMetrics().horizontalAdvance(message.text()));
}

void TestMainWindow::chatConnectsAtFirstShowAndKeepsTheNewestLineInView() {
    QVERIFY(startChatServer());
    auto rig = makeWindow();
    // The panel names the channel at once, without waiting for the server to let the chat in.
    QCOMPARE(rig->statusPanelText(MainWindow::ChannelPanel), QStringLiteral("#tunemark"));
    QTRY_VERIFY(transcriptOf(*rig).contains(QStringLiteral("You joined #tunemark")));
    {
        // The newest line is in view.
        const QScrollBar* bar = rig->chatPanel().transcript().verticalScrollBar();
        // A scroll bar at its maximum means that the end of the transcript is in view.
        QCOMPARE(bar->value(), bar->maximum());
    }
    // Moving the splitter keeps the newest line in view.
    rig->chatPanel().transcript().verticalScrollBar()->setValue(0);
    auto& splitter = rig->part<QSplitter>(QStringLiteral("gridAndChat"));
    // Emitted by hand after the text was scrolled to its top. The splitter itself does not move,
    // so only the reaction to the signal can bring the end back into view.
    emit splitter.splitterMoved(200, 1);
    const QScrollBar* bar = rig->chatPanel().transcript().verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

void TestMainWindow::nicknameInUseAndChangedNickname() {
    QVERIFY(startChatServer());
    // This client keeps the nickname in use on the same server until the test ends, so the window
    // cannot get it.
    RawClient taken("dj_taken");
    QVERIFY(taken.logIn(irc_->port()));
    // Built without makeWindow(), because the nickname has to be set before the window shows: the
    // chat connects at its first show.
    WindowRig rig(data_->path());
    rig.app.playerConfig().playerName = "dj_taken";
    rig.window.show();
    // The server's own reason follows the colon and is not fixed, so the lines are joined and
    // searched for this part only.
    QTRY_VERIFY(transcriptOf(rig).join('\n').contains(
        QStringLiteral("The chat server refused the nickname dj_taken: ")));
    QVERIFY(transcriptOf(rig).contains(
        QStringLiteral("Change your nickname with the configuration button")));

    // A new name, then the dialog's OK: disconnect, and back with the new name. While the
    // server still waits for a free name the connection is not up, so the first OK is not
    // enough: the person releases and presses the connect button.
    rig.app.playerConfig().playerName = "dj_free";
    QToolButton& connectButton = rig.chatPanel().connectButton();
    connectButton.click();
    connectButton.click();
    QTRY_VERIFY(transcriptOf(rig).contains(QStringLiteral("You joined #tunemark")));
    QCOMPARE(rig.app.chat().connection().nickname(), QStringLiteral("dj_free"));

    // Connected, the dialog's OK asks the server for the new name: the conversation stays.
    rig.app.playerConfig().playerName = "dj_renamed";
    // Emitted by hand in place of the dialog's OK. The new name was put into the configuration
    // before, as for the first change.
    emit rig.part<SettingsDialog>().nicknameChanged("dj_renamed");
    QTRY_COMPARE(rig.app.chat().connection().nickname(), QStringLiteral("dj_renamed"));
    QTRY_VERIFY(transcriptOf(rig).contains(QStringLiteral("You are now known as dj_renamed")));
    // A new connection would join the channel again and add a second line, so a count of one shows
    // that the old connection was kept.
    QCOMPARE(transcriptOf(rig).count(QStringLiteral("You joined #tunemark")), 1);
    QCOMPARE(rig.app.chat().channel().state(), ChatChannel::State::InChannel);
}

void TestMainWindow::chatOffFromTheSettings() {
    QVERIFY(startChatServer());
    QVERIFY(writeSettingByName("chatoff", "true"));
    QVERIFY(writeSettingByName("hidejoin", "X"));
    auto rig = makeWindow();
    QVERIFY(rig->app.chat().hideJoinParts());
    QTRY_VERIFY(
        transcriptOf(*rig).contains(QStringLiteral("Sorry, chat is unavailable at this time")));
    QTest::qWait(300);
    QCOMPARE(rig->app.chat().connection().state(), ChatConnection::State::Disconnected);
    // The transcript holds the starting lines and that one.
    QCOMPARE(transcriptOf(*rig).size(), ChatPanel::startingLines + 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
