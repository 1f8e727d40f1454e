#include "chat/channelname.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "config/settingsdialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/stationgridview.h"
#include "model/favouritelist.h"
#include "model/favouritesfilter.h"
#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/settingsstore.h"
#include "motd/splashwindow.h"
#include "news/linkbuttonpanel.h"
#include "query/listformat.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/ircclient.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test binary; other tests use other loopback addresses.
const QString ListServer1 = QStringLiteral("127.0.10.1");
const QString ListServer2 = QStringLiteral("127.0.10.2");

QList<int> pingsOf(StationGridModel& grid) {
    QList<int> pings;
    for (int r = 0; r < grid.rowCount(); ++r)
        pings.append(intOr(grid.cellText(r, ColPing), -1));
    return pings;
}

QList<QByteArray> columnOf(StationGridModel& grid, int column) {
    QList<QByteArray> cells;
    for (int r = 0; r < grid.rowCount(); ++r)
        cells.append(grid.cellText(r, column));
    return cells;
}

// What the person sees of a column: the rows the favourites view lets through, in order.
QList<QByteArray> shownColumnOf(MainWindow& window, int column) {
    QList<QByteArray> cells;
    const FavouritesFilter& shown = window.favouritesFilter();
    for (int r = 0; r < shown.rowCount(); ++r) {
        const int row = shown.mapToSource(shown.index(r, column)).row();
        cells.append(window.stationGrid().cellText(row, column));
    }
    return cells;
}

QStringList transcriptOf(MainWindow& window) {
    QStringList lines;
    const QTextDocument* document = window.chatPanel().transcript().document();
    for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

// A loopback port nobody listens on, so windows of tests that do not chat dial nothing real.
quint16 refusingPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

// Clicks and waits until the pass (and any pass it restarts) is over.
bool clickAndWaitForPass(MainWindow& window, QAbstractButton* button, int timeoutMs = 30000) {
    QSignalSpy finished(&window, &MainWindow::refreshFinished);
    button->click();
    return finished.wait(timeoutMs);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void genreClickFillsAndSortsGrid();
    void refreshDuringPassOnlyStopsIt();
    void genreClickDuringPassRunsExactlyOneMorePass();
    void sortRefusedDuringPass();
    void favouritesViewHidesAndRestoresInOrder();
    void overlappingStatusMessagesShowNewest();
    void doubleClickWritesPlaylistAndStartsPlayer();
    void placementSurvivesRestart();
    void genreRestoredAtStart_data();
    void genreRestoredAtStart();
    void closeDuringPassLosesNothing();
    void messageOfTheDaySteersLinksAndUsageIsReported();
    void statusBarTextsAreNotCut();

    void chatConnectsAtFirstShowAndFollowsGenres();
    void doubleClickEntersTheStationChannel();
    void nicknameInUseAndChangedNickname();
    void chatOffAndHiddenJoinsFromTheSettings();

private:
    // Starts the companion server with the given extra options.
    bool startServer(const QStringList& extra = {});
    std::unique_ptr<MainWindow> makeWindow();
    // Starts ngircd and points the chat server setting at it.
    bool startChatServer();

    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    // These settings hold no configuration record, so the configuration dialog opens once the
    // window shows; it is answered with Cancel.
    std::unique_ptr<AnsweringDialogRunner> dialogs_;
    std::unique_ptr<CompanionServer> server_;
    std::unique_ptr<IrcServerFixture> irc_;
    std::unique_ptr<QTemporaryDir> data_;
};

void TestMainWindow::init() {
    home_ = std::make_unique<TemporaryHome>();
    seams_ = std::make_unique<ScopedSeams>();
    dialogs_ = std::make_unique<AnsweringDialogRunner>();
    data_ = std::make_unique<QTemporaryDir>();
    QVERIFY(writeSetting("listserver1", ListServer1.toLatin1()));
    QVERIFY(writeSetting("listserver2", ListServer2.toLatin1()));
    QVERIFY(writeSetting("chatserver", "127.0.0.1:" + QByteArray::number(refusingPort())));
}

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
    return writeSetting("chatserver", irc_->address().toUtf8());
}

bool TestMainWindow::startServer(const QStringList& extra) {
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

std::unique_ptr<MainWindow> TestMainWindow::makeWindow() {
    MainWindow::Options options;
    options.dataFolder = data_->path();
    auto window = std::make_unique<MainWindow>(options);
    window->show();
    return window;
}

void TestMainWindow::genreClickFillsAndSortsGrid() {
    QVERIFY(startServer());
    auto window = makeWindow();
    QCOMPARE(window->stationGrid().cellText(0, ColName),
             QByteArray("Click a genre button on the left to see servers and start the music"));
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));

    StationGridModel& grid = window->stationGrid();
    const int stations = grid.rowCount();
    QVERIFY2(stations > 3, "the sample catalogue lists several Jazz stations");
    QCOMPARE(window->passesRun(), 1);
    QCOMPARE(readSetting("genre"), QByteArray("11"));
    QVERIFY(server_->output().contains("GET /info-Jazz"));
    QCOMPARE(window->statusPanelText(4).section(' ', 3, 3), QString::number(stations));
    QCOMPARE(window->statusPanelText(1), QString());
    QCOMPARE(window->progressBar().value(), 0);
    for (int r = 0; r < stations; ++r) {
        QVERIFY(isAddressText(grid.cellText(r, ColAddress)));
        QVERIFY(grid.row(r).hasCheckBox);
        QVERIFY(grid.row(r).namePicture >= PicPingGood && grid.row(r).namePicture <= PicPingPoor);
    }
    QList<int> pings = pingsOf(grid);
    QList<int> sorted = pings;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(pings, sorted);
    QCOMPARE(grid.sortColumn(), int(ColPing));
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestMainWindow::refreshDuringPassOnlyStopsIt() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("1500")}));
    auto window = makeWindow();
    bool sawBusy = false;
    QTimer::singleShot(300, window.get(), [&] {
        sawBusy = window->directory().busy();
        window->refresh();
    });
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
    QVERIFY(sawBusy);
    QCOMPARE(window->passesRun(), 1);
    QVERIFY(!window->directory().busy());
    QVERIFY(window->stationGrid().cellText(0, ColAddress).isEmpty());
    QCOMPARE(window->statusMessages(), QStringList());
    // The next press starts a new pass.
    auto* refresh = window->findChild<QToolButton*>(QStringLiteral("refreshButton"));
    QVERIFY(refresh);
    QVERIFY(clickAndWaitForPass(*window, refresh));
    QCOMPARE(window->passesRun(), 2);
    QVERIFY(window->stationGrid().rowCount() > 2);
}

void TestMainWindow::genreClickDuringPassRunsExactlyOneMorePass() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("800")}));
    auto window = makeWindow();
    QTimer::singleShot(300, window.get(), [&] { window->genreButton(7)->click(); });
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
    QCOMPARE(window->passesRun(), 2);
    QCOMPARE(window->currentGenre(), 7);
    QCOMPARE(readSetting("genre"), QByteArray("7"));
    const QByteArray log = server_->output();
    QCOMPARE(log.count("GET /info-Rock"), 1);
    QVERIFY(log.lastIndexOf("GET /info-Rock") > log.lastIndexOf("GET /info-Jazz"));
    QVERIFY(window->stationGrid().rowCount() > 1);
    QVERIFY(!window->directory().busy());
}

void TestMainWindow::sortRefusedDuringPass() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("600")}));
    auto window = makeWindow();
    int sortDuringPass = -1;
    QTimer::singleShot(300, window.get(), [&] {
        window->sortByColumn(ColName);
        sortDuringPass = window->stationGrid().sortColumn();
    });
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
    QCOMPARE(sortDuringPass, int(ColPing));
    QCOMPARE(window->stationGrid().sortColumn(), int(ColPing));

    window->sortByColumn(ColName);
    QCOMPARE(window->stationGrid().sortColumn(), int(ColName));
    const QList<QByteArray> names = columnOf(window->stationGrid(), ColName);
    for (int i = 1; i < names.size(); ++i)
        QVERIFY(QString::fromLatin1(names[i - 1])
                    .compare(QString::fromLatin1(names[i]), Qt::CaseInsensitive) <= 0);
}

void TestMainWindow::favouritesViewHidesAndRestoresInOrder() {
    QVERIFY(startServer());
    auto window = makeWindow();
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(1)));
    StationGridModel& grid = window->stationGrid();
    QVERIFY(grid.rowCount() > 5);
    const QList<QByteArray> before = columnOf(grid, ColAddress);

    // Tick the second and the fifth row as the person would, through the check boxes.
    for (const int r : {1, 4})
        QVERIFY(grid.setData(grid.index(r, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(window->favouritesStore().contains(before[1]));
    QCOMPARE(grid.cellText(1, ColFavourite), QByteArray(" "));

    auto* fav = window->findChild<QToolButton*>(QStringLiteral("favouritesButton"));
    QVERIFY(fav && fav->isCheckable());
    fav->click();
    QCOMPARE(shownColumnOf(*window, ColAddress), (QList<QByteArray>{before[1], before[4]}));
    // Unticking a shown row keeps it in view until the view is applied again.
    QVERIFY(grid.setData(grid.index(4, ColFavourite), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(shownColumnOf(*window, ColAddress), (QList<QByteArray>{before[1], before[4]}));
    QVERIFY(grid.setData(grid.index(4, ColFavourite), Qt::Checked, Qt::CheckStateRole));

    fav->click();
    QList<QByteArray> expected{before[1], before[4]};
    for (int i = 0; i < before.size(); ++i) {
        if (i != 1 && i != 4)
            expected.append(before[i]);
    }
    QCOMPARE(columnOf(grid, ColAddress), expected);
    QCOMPARE(shownColumnOf(*window, ColAddress), expected);
    const StationRow& back = grid.row(2);
    QVERIFY(back.hasCheckBox);
    QVERIFY(!back.checked);
    QVERIFY(back.namePicture != NoPicture);
    QCOMPARE(int(back.listenersPicture), int(NoPicture));

    // With nothing ticked, hiding leaves nothing in view.
    for (const int r : {0, 1})
        QVERIFY(grid.setData(grid.index(r, ColFavourite), Qt::Unchecked, Qt::CheckStateRole));
    fav->click();
    QCOMPARE(window->favouritesFilter().rowCount(), 0);

    // A pass with the view on shows only the favourites once it is over.
    QVERIFY(grid.setData(grid.index(0, ColFavourite), Qt::Checked, Qt::CheckStateRole));
    const QByteArray kept = grid.cellText(0, ColAddress);
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(1)));
    QCOMPARE(shownColumnOf(*window, ColAddress), QList<QByteArray>{kept});
}

void TestMainWindow::overlappingStatusMessagesShowNewest() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("400")}));
    auto window = makeWindow();
    window->setStatus(QStringLiteral("Getting Banner"), true);
    QString duringPass;
    QTimer::singleShot(200, window.get(), [&] { duringPass = window->statusPanelText(1); });
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
    QVERIFY2(duringPass.startsWith(QStringLiteral("Getting Server List (")) ||
                 duringPass == QStringLiteral("Querying Servers"),
             qPrintable(duringPass));
    QCOMPARE(window->statusPanelText(1), QStringLiteral("Getting Banner"));
    window->setStatus(QStringLiteral("Getting Banner"), false);
    QCOMPARE(window->statusPanelText(1), QString());
}

void TestMainWindow::doubleClickWritesPlaylistAndStartsPlayer() {
    QVERIFY(startServer());
    const QString playerDir = data_->filePath(QStringLiteral("My Player"));
    QVERIFY(QDir().mkpath(playerDir));
    const QString record = data_->filePath(QStringLiteral("played.txt"));
    {
        QFile script(playerDir + QStringLiteral("/stand-in"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > \"" +
                     record.toLocal8Bit() + ".$$\" && mv \"" + record.toLocal8Bit() + ".$$\" \"" +
                     record.toLocal8Bit() + "\"\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    auto window = makeWindow();
    window->config().playerFolder = playerDir.toLocal8Bit();
    window->config().playerProgram = "stand-in";
    seams_->services.reallyStart = true;
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));

    const QByteArray key = window->stationGrid().cellText(0, ColAddress);
    window->playStation(0);
    const QString playlist = window->playerLauncher().playlistPath(window->config());
    QFile file(playlist);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://" + key + "\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile played(record);
    QVERIFY(played.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(played.readAll()).split('\n');
    QCOMPARE(lines.value(0), playlist);
    QCOMPARE(QDir(lines.value(1)).canonicalPath(), QDir(playerDir).canonicalPath());
    QCOMPARE(window->stationGrid().row(0).plays, 1);
    window->playStation(0);
    window->playStation(0);
    QCOMPARE(window->stationGrid().row(0).plays, 3);
    QVERIFY(seams_->ui.messages.isEmpty());
}

void TestMainWindow::placementSurvivesRestart() {
    const QRect placed(60, 70, 720, 540);
    {
        auto window = makeWindow();
        window->setGeometry(placed);
        QTRY_COMPARE(window->geometry(), placed);
        QVERIFY(window->close());
    }
    auto window = makeWindow();
    QCOMPARE(window->geometry(), placed);
}

void TestMainWindow::genreRestoredAtStart_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("channel");
    QTest::newRow("missing") << QByteArray() << 1 << "#tunemark";
    QTest::newRow("rock") << QByteArray("7") << 7 << "#Rock/Alt.";
    QTest::newRow("not a number") << QByteArray("x") << 1 << "#tunemark";
    QTest::newRow("unknown tag") << QByteArray("99") << 1 << "#tunemark";
}

void TestMainWindow::genreRestoredAtStart() {
    QFETCH(QByteArray, stored);
    QFETCH(int, tag);
    QFETCH(QString, channel);
    if (!stored.isEmpty())
        QVERIFY(writeSetting("genre", stored));
    auto window = makeWindow();
    QCOMPARE(window->currentGenre(), tag);
    QCOMPARE(window->statusPanelText(3), channel);
    QCOMPARE(window->passesRun(), 0); // restoring starts no refresh
}

void TestMainWindow::closeDuringPassLosesNothing() {
    QVERIFY(startServer({QStringLiteral("--delay"), QStringLiteral("600")}));
    {
        auto window = makeWindow();
        QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
        StationGridModel& grid = window->stationGrid();
        QVERIFY(grid.setData(grid.index(0, ColFavourite), Qt::Checked, Qt::CheckStateRole));
        const QByteArray ticked = grid.cellText(0, ColAddress);
        bool closed = false;
        QTimer::singleShot(900, window.get(), [&] { closed = window->close(); });
        window->genreButton(11)->click();
        QTRY_VERIFY(closed);
        QVERIFY(!window->isVisible());
        window.reset(); // the pass is dropped and the favourites are written
        QFile favourites(QDir(data_->path()).filePath(QStringLiteral("favors.txt")));
        QVERIFY(favourites.open(QIODevice::ReadOnly));
        QVERIFY(favourites.readAll().contains(ticked));
    }
}

void TestMainWindow::messageOfTheDaySteersLinksAndUsageIsReported() {
    // The sample reply steers link button 1 and carries a welcome text.
    QVERIFY(startServer({QStringLiteral("--udp-port"), QStringLiteral("25636")}));
    QVERIFY(writeSetting("motdserver", ListServer1.toLatin1()));
    {
        auto window = makeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->splashWindow().messageArea().toPlainText().contains(
                                     QStringLiteral("Welcome to Tunemark!")),
                                 10000);
        QCOMPARE(readSetting("lb1text"), QByteArray("Tunemark Help"));
        QTRY_COMPARE(window->linkButtons().button(0)->text().trimmed(),
                     QStringLiteral("Tunemark Help"));
        QVERIFY(window->close());
    }
    // The usage report of the run reaches the server when the window closes.
    const auto logged = [this] {
        QFile log(data_->filePath(QStringLiteral("motd.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains("TIME|"), 5000);
}

void TestMainWindow::statusBarTextsAreNotCut() {
    auto window = makeWindow();
    window->setStatus(QStringLiteral("Querying Servers"), true);
    auto* totals = window->findChild<QLabel*>(QStringLiteral("statusPanel4"));
    QVERIFY(totals);
    totals->setText(totalsSummary(123456, 4321));
    QTRY_VERIFY(totals->width() >= totals->sizeHint().width());
    auto* message = window->findChild<QLabel*>(QStringLiteral("statusPanel1"));
    QVERIFY(message->width() >= message->fontMetrics().horizontalAdvance(message->text()));
}

void TestMainWindow::chatConnectsAtFirstShowAndFollowsGenres() {
    QVERIFY(startServer());
    QVERIFY(startChatServer());
    RawClient bob("bob");
    QVERIFY(bob.logIn(irc_->port()));
    QVERIFY(bob.join(channelWireName("#tunemark")));

    auto window = makeWindow();
    ChatSession& chat = window->chatSession();
    QCOMPARE(window->statusPanelText(MainWindow::ChannelPanel), QStringLiteral("#tunemark"));
    QTRY_VERIFY(transcriptOf(*window).contains(QStringLiteral("You joined #tunemark")));
    // No player name configured: a guest name.
    QVERIFY(chat.connection().nickname().startsWith(QStringLiteral("Anon")));
    QVERIFY(bob.waitFor(
        [](const IrcMessage& m) { return m.command == "JOIN" && m.nick.startsWith("Anon"); }));
    {
        // The newest line is in view.
        const QScrollBar* bar = window->chatPanel().transcript().verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A genre click announces the move in the channel being left, then goes.
    const qsizetype from = bob.messages.size();
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
    QVERIFY(bob.waitFor(
        [](const IrcMessage& m) { return m.command == "NOTICE" && m.param(1) == "Going to: Jazz"; },
        from));
    QTRY_VERIFY(transcriptOf(*window).contains(QStringLiteral("You joined #Jazz")));
    QCOMPARE(window->statusPanelText(MainWindow::ChannelPanel), QStringLiteral("#Jazz"));
    QVERIFY(bob.waitFor(
        [&](const IrcMessage& m) { return m.command == "PART" && m.nick.startsWith("Anon"); },
        from));

    // Locked: the next genre leaves the channel alone.
    QToolButton& lock = window->chatPanel().lockButton();
    QVERIFY(lock.isEnabled());
    lock.click();
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(7)));
    QCOMPARE(window->statusPanelText(MainWindow::ChannelPanel), QStringLiteral("#Jazz"));
    QCOMPARE(chat.connection().channelName(), QStringLiteral("#Jazz"));

    // Moving the splitter keeps the newest line in view.
    window->chatPanel().transcript().verticalScrollBar()->setValue(0);
    auto* splitter = window->findChild<QSplitter*>(QStringLiteral("gridAndChat"));
    QVERIFY(splitter);
    emit splitter->splitterMoved(200, 1);
    const QScrollBar* bar = window->chatPanel().transcript().verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

void TestMainWindow::doubleClickEntersTheStationChannel() {
    QVERIFY(startServer());
    QVERIFY(startChatServer());
    auto window = makeWindow();
    QTRY_VERIFY(transcriptOf(*window).contains(QStringLiteral("You joined #tunemark")));
    QVERIFY(clickAndWaitForPass(*window, window->genreButton(11)));
    QTRY_VERIFY(transcriptOf(*window).contains(QStringLiteral("You joined #Jazz")));

    StationGridModel& grid = window->stationGrid();
    const QString address = QString::fromLatin1(grid.cellText(1, ColAddress));
    QVERIFY(!address.isEmpty());
    emit window->stationGridView().cellDoubleClicked(1, ColName);
    // Shown with the program's own name, whatever the server calls it.
    const QString joined = QStringLiteral("You joined #") + address;
    QTRY_VERIFY(transcriptOf(*window).contains(joined));
    QCOMPARE(window->statusPanelText(MainWindow::ChannelPanel), QLatin1Char('#') + address);
    QVERIFY(transcriptOf(*window).contains(QStringLiteral("> Going to: (Jazz) ") +
                                           QString::fromLatin1(grid.cellText(1, ColName))));

    // Locked: a double-click only plays; the button still moves to the selected row.
    window->chatPanel().lockButton().click();
    QVERIFY(window->chatSession().locked());
    emit window->stationGridView().cellDoubleClicked(2, ColName);
    QTest::qWait(200);
    QCOMPARE(window->chatSession().targetChannel(), QLatin1Char('#') + address);
    window->stationGridView().selectGridRow(2);
    QCOMPARE(window->selectedRow(), 2);
    window->chatPanel().joinSelectedButton().click();
    const QString third = QStringLiteral("#") + QString::fromLatin1(grid.cellText(2, ColAddress));
    QTRY_VERIFY(transcriptOf(*window).contains(QStringLiteral("You joined ") + third));
}

void TestMainWindow::nicknameInUseAndChangedNickname() {
    QVERIFY(startChatServer());
    RawClient taken("dj_taken");
    QVERIFY(taken.logIn(irc_->port()));
    auto window = std::make_unique<MainWindow>(MainWindow::Options{data_->path()});
    window->config().playerName = "dj_taken";
    window->show();
    QTRY_VERIFY(transcriptOf(*window).join('\n').contains(QStringLiteral("Chat Error (3104): ")));
    QVERIFY(transcriptOf(*window).contains(
        QStringLiteral("Change your nickname with the configuration button")));

    // A new name, then the dialog's OK: disconnect, and back with the new name. While the
    // server still waits for a free name the connection is not up, so the first OK is not
    // enough: the person releases and presses the connect button.
    window->config().playerName = "dj_free";
    QToolButton& connectButton = window->chatPanel().connectButton();
    connectButton.click();
    connectButton.click();
    QTRY_VERIFY(transcriptOf(*window).contains(QStringLiteral("You joined #tunemark")));
    QCOMPARE(window->chatSession().connection().nickname(), QStringLiteral("dj_free"));

    window->config().playerName = "dj_renamed";
    emit window->settingsDialog().nicknameChanged("dj_renamed");
    QTRY_COMPARE(window->chatSession().connection().nickname(), QStringLiteral("dj_renamed"));
    QTRY_COMPARE(transcriptOf(*window).count(QStringLiteral("You joined #tunemark")), 2);
}

void TestMainWindow::chatOffAndHiddenJoinsFromTheSettings() {
    QVERIFY(startChatServer());
    QVERIFY(writeSetting("chatoff", "true"));
    QVERIFY(writeSetting("hidejoin", "X"));
    auto window = makeWindow();
    QVERIFY(window->chatSession().hideJoinParts());
    QTRY_VERIFY(
        transcriptOf(*window).contains(QStringLiteral("Sorry, chat is unavailable at this time")));
    QTest::qWait(300);
    QCOMPARE(window->chatSession().connection().state(), ChatConnection::State::Disconnected);
    // The transcript holds the starting lines and that one.
    QCOMPARE(transcriptOf(*window).size(), ChatPanel::startingLines + 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
