#include "mainwindow/mainwindow.h"

#include "artwork/artwork.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "config/settingsdialog.h"
#include "mainwindow/stationgridview.h"
#include "mainwindow/stationsearchbar.h"
#include "mainwindow/tabbablebuttons.h"
#include "model/favouritesfilter.h"
#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/settingsstore.h"
#include "motd/motdrequest.h"
#include "motd/splashwindow.h"
#include "motd/usagereport.h"
#include "news/bannerrotation.h"
#include "news/bannerview.h"
#include "news/linkbuttonpanel.h"
#include "news/newsticker.h"
#include "news/tickerpanel.h"
#include "platform/datafolder.h"
#include "platform/palette.h"
#include "platform/seams.h"
#include "query/favouritesporter.h"
#include "query/listformat.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "tips/tipswindow.h"
#include "transfer/transferoffers.h"

#include <tunemark/version.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace tunemark {
namespace {

const char* const StartHint = "Click a genre button on the left to see servers and start the music";

// A panel whose background is a picture drawn for its current size.
class StripWidget final : public QWidget {
public:
    using Painter = std::function<QPixmap(QSize, qreal)>;
    StripWidget(Painter painter, QWidget* parent) : QWidget(parent), painter_(std::move(painter)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        if (cache_.isNull() || cache_.deviceIndependentSize().toSize() != size() ||
            !qFuzzyCompare(cache_.devicePixelRatio(), dpr))
            cache_ = painter_(size(), dpr);
        QPainter(this).drawPixmap(0, 0, cache_);
    }

private:
    Painter painter_;
    QPixmap cache_;
};

void setWindowColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

QToolButton* pictureButton(QWidget* parent, const char* name, QSize size, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setIconSize(size);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    return button;
}

// An icon drawn at 1x and 2x, so it stays crisp on high-density screens.
template <typename Draw> QIcon crispIcon(Draw draw) {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0})
        draw(icon, dpr);
    return icon;
}

QToolButton* commandButton(QWidget* parent, const char* name, const QString& hint,
                           artwork::Command command) {
    const QSize size = artwork::commandButtonSize;
    QToolButton* button = pictureButton(parent, name, size, hint);
    button->setIcon(crispIcon([&](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::commandButton(command, size, dpr, false), QIcon::Normal,
                       QIcon::Off);
        icon.addPixmap(artwork::commandButton(command, size, dpr, true), QIcon::Normal, QIcon::On);
    }));
    return button;
}

QToolButton* genreButtonFor(QWidget* parent, const GenreInfo& genre) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("genre%1").arg(genre.tag));
    button->setText(QString::fromLatin1(genre.caption));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // At least the designed 57 x 16; taller or wider only when the desktop's font needs it.
    button->setMinimumSize(57, 16);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const QString light = palette::lightText.name();
    const QString dark = palette::darkPanel.name();
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px "
                       "solid rgb(90,80,90); border-radius: 2px; padding: 0 "
                       "1px; }"
                       "QToolButton:checked { color: %2; background: %1; }"
                       "QToolButton:hover:!checked { background: rgb(75,64,75); }")
            .arg(light, dark));
    return button;
}

} // namespace

MainWindow::MainWindow(const Options& options, QWidget* parent) : QMainWindow(parent) {
    chat_ = new ChatSession(this);
    chat_->setNicknameSource([this] { return config_.playerName; });
    buildFrame();

    selectGenreButton(intOr(readSetting("genre"), 1));
    connect(chat_, &ChatSession::targetChannelChanged, statusPanels_[ChannelPanel],
            &QLabel::setText);
    // Not connected yet: this only sets the channel the first connect enters.
    chat_->goToChannel(currentGenre() == 1 ? QStringLiteral("#tunemark")
                                           : QLatin1Char('#') + currentGenreCaption());

    const QString dataFolder =
        options.dataFolder.isEmpty() ? defaultDataFolder() : options.dataFolder;
    favouritesStore_ = std::make_unique<FavouritesStore>(dataFolder);
    launcher_ = std::make_unique<PlayerLauncher>(dataFolder);
    directory_ = std::make_unique<StationDirectory>(grid_, favouritesStore_->list());
    connect(directory_.get(), &StationDirectory::started, this, [this] {
        ++passesRun_;
        bannerRotation_->setRefreshRunning(true);
    });
    connect(directory_.get(), &StationDirectory::statusMessage, this, &MainWindow::setStatus);
    connect(directory_.get(), &StationDirectory::progressChanged, progressBar_,
            [this](int position, int maximum) {
                progressBar_->setRange(0, qMax(0, maximum));
                progressBar_->setValue(position);
            });
    connect(directory_.get(), &StationDirectory::totalsChanged, this,
            [this](qint64 listeners, int stations) {
                listTotals_ = totalsSummary(listeners, stations);
                showTotals();
            });
    connect(directory_.get(), &StationDirectory::finished, this, &MainWindow::passFinished);
    connectFavouritesPorter();
    bannerRotation_ = new BannerRotation(this);
    connect(bannerRotation_, &BannerRotation::statusChanged, this, &MainWindow::setStatus);
    banner_ = new BannerView(*bannerRotation_, topStrip_);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setGeometry(256, 10, 468, 60);
    connect(&grid_, &StationGridModel::favouriteToggled, this, [this](int row, bool on) {
        if (!grid_.cellText(row, ColAddress).isEmpty())
            favouritesStore_->setFavourite(grid_, row, on);
    });

    // The dialog loads the configuration now; it asks the person only once the window shows.
    settingsDialog_ = new SettingsDialog(config_, this);
    connect(settingsDialog_, &SettingsDialog::settingsApplied, this, &MainWindow::applySettings);
    // A new nickname takes effect through a disconnect and the automatic reconnect.
    connect(settingsDialog_, &SettingsDialog::nicknameChanged, this, [this] {
        const auto state = chat_->connection().state();
        if (isVisible() && (state == ChatConnection::State::Connected ||
                            state == ChatConnection::State::Registered))
            chat_->toggleConnection();
    });
    settingsDialog_->applyLoadedSettings();

    startMessageExchange();
    loadBannerSettings();
    // The picture address is fixed from here on; the first download follows in 2.5 s.
    bannerRotation_->start();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &MainWindow::applicationStateChanged);

    setWindowTitle(QStringLiteral(TUNEMARK_WINDOW_TITLE));
    grid_.setCellText(0, ColName, StartHint);

    if (const auto placement = loadWindowPlacement())
        setGeometry(*placement);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildFrame() {
    resize(799, 592);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    setWindowColour(this, palette::background);
    setWindowIcon(artwork::applicationIcon());

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);

    topStrip_ = new StripWidget(&artwork::topStrip, central);
    topStrip_->setObjectName(QStringLiteral("topStrip"));
    topStrip_->setFixedHeight(artwork::topStripHeight);
    // A picture strip: its two pictures keep their designed places whatever the window's width.
    homePageButton_ = pictureButton(topStrip_, "homePageButton", artwork::productLogoSize,
                                    QStringLiteral("Tunemark official web site"));
    homePageButton_->setIcon(crispIcon([](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::productLogo(artwork::productLogoSize, dpr));
    }));
    connect(homePageButton_, &QToolButton::clicked, this, &MainWindow::openHomePage);
    homePageButton_->move(3, 4);
    outer->addWidget(topStrip_);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    outer->addLayout(middle, 1);
    middle->addWidget(buildLeftStrip(central));

    splitter_ = new QSplitter(Qt::Vertical, central);
    splitter_->setObjectName(QStringLiteral("gridAndChat"));
    splitter_->setHandleWidth(3);
    splitter_->setChildrenCollapsible(false);
    QWidget* gridArea = buildGridArea(splitter_);
    gridView_->setObjectName(QStringLiteral("stationGrid"));
    gridView_->setMarksPlayed(true);
    connect(gridView_, &StationGridView::cellDoubleClicked, this, [this](int row, int) {
        playStation(row);
        if (!chat_->locked())
            joinStationChat(row);
    });
    connect(gridView_, &StationGridView::cellSelected, this,
            [this](int row, int) { stationSelected(row); });
    connect(gridView_, &StationGridView::sortRequested, this, &MainWindow::sortByColumn);

    chatPanel_ = new ChatPanel(*chat_, splitter_);
    chatPanel_->setObjectName(QStringLiteral("chatPanel"));
    chatPanel_->setMinimumHeight(40);
    stationPageButton_ = new QToolButton(chatPanel_);
    stationPageButton_->setObjectName(QStringLiteral("stationPageButton"));
    stationPageButton_->setText(QStringLiteral("Web Page"));
    stationPageButton_->setToolTip(QStringLiteral("Visit the web page for the selected server"));
    chatPanel_->addColumnButton(stationPageButton_);
    connect(stationPageButton_, &QToolButton::clicked, this, &MainWindow::openStationPage);
    connect(chatPanel_, &ChatPanel::joinSelectedClicked, this, &MainWindow::joinSelectedStation);

    // File transfers: offers arrive through the chat connection; the button offers a file to
    // the member selected in the chat panel's list.
    transfers_ = new TransferOffers(chat_->connection(), this, this);
    sendFileButton_ = new QToolButton(chatPanel_);
    sendFileButton_->setObjectName(QStringLiteral("sendFileButton"));
    sendFileButton_->setText(QStringLiteral("Send File"));
    sendFileButton_->setToolTip(QStringLiteral("Send a file to the selected user"));
    chatPanel_->addColumnButton(sendFileButton_);
    connect(sendFileButton_, &QToolButton::clicked, this, &MainWindow::sendFileToSelectedMember);

    splitter_->addWidget(gridArea);
    splitter_->addWidget(chatPanel_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({253, 209});
    connect(splitter_, &QSplitter::splitterMoved, chatPanel_, &ChatPanel::scrollToEnd);
    middle->addWidget(splitter_, 1);

    buildStatusBar();
    buildKeyboardAccess();
}

QWidget* MainWindow::buildLeftStrip(QWidget* parent) {
    leftStrip_ = new StripWidget(&artwork::leftStrip, parent);
    leftStrip_->setObjectName(QStringLiteral("leftStrip"));
    leftStrip_->setFixedWidth(artwork::leftStripSize.width());
    auto* column = new QVBoxLayout(leftStrip_);
    column->setContentsMargins(8, 8, 8, 4);
    column->setSpacing(0);

    auto* commands = new QGridLayout;
    commands->setSpacing(0);
    refreshButton_ =
        commandButton(leftStrip_, "refreshButton",
                      QStringLiteral("Reload the server list and refresh all of the information"),
                      artwork::Command::Refresh);
    favouritesButton_ =
        commandButton(leftStrip_, "favouritesButton",
                      QStringLiteral("Only show servers with the favorite box checked"),
                      artwork::Command::Favourites);
    favouritesButton_->setCheckable(true);
    settingsButton_ =
        commandButton(leftStrip_, "settingsButton",
                      QStringLiteral("Set Player directory, chat name, and other options"),
                      artwork::Command::Configure);
    helpButton_ = commandButton(leftStrip_, "helpButton", QStringLiteral("Help using the program"),
                                artwork::Command::Help);
    commands->addWidget(refreshButton_, 0, 0);
    commands->addWidget(favouritesButton_, 0, 1);
    commands->addWidget(settingsButton_, 1, 0);
    commands->addWidget(helpButton_, 1, 1);
    column->addLayout(commands);
    column->addSpacing(8);
    connect(refreshButton_, &QToolButton::clicked, this, &MainWindow::refresh);
    connect(favouritesButton_, &QToolButton::clicked, this, &MainWindow::toggleFavouritesView);
    connect(settingsButton_, &QToolButton::clicked, this, &MainWindow::openSettings);
    connect(helpButton_, &QToolButton::clicked, this, &MainWindow::showHelp);

    auto* genreGrid = new QGridLayout;
    genreGrid->setSpacing(0);
    genreGroup_ = new QButtonGroup(this);
    genreGroup_->setExclusive(true);
    for (const GenreInfo& genre : genres()) {
        QToolButton* button = genreButtonFor(leftStrip_, genre);
        genreGroup_->addButton(button, genre.tag);
        const int index = genre.tag - 1;
        genreGrid->addWidget(button, index / 2, index % 2);
    }
    genreButton(1)->setChecked(true);
    connect(genreGroup_, &QButtonGroup::idClicked, this, &MainWindow::selectGenre);
    column->addLayout(genreGrid);
    column->addSpacing(40);
    linkButtons_ = new LinkButtonPanel(leftStrip_);
    linkButtons_->setObjectName(QStringLiteral("linkButtons"));
    column->addWidget(linkButtons_);
    column->addStretch(1);

    makerButton_ = pictureButton(leftStrip_, "makerButton", artwork::makerLogoSize,
                                 QStringLiteral("Corvane Home Page"));
    makerButton_->setIcon(crispIcon([](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::makerLogo(artwork::makerLogoSize, dpr));
    }));
    makerButton_->hide();
    connect(makerButton_, &QToolButton::clicked, this, &MainWindow::openMakerPage);
    column->addWidget(makerButton_, 0, Qt::AlignHCenter | Qt::AlignBottom);
    return leftStrip_;
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: 1px inset rgb(160,160,120); }"));
    // Designed widths; the ticker gives way and the totals take what their text needs, so no
    // text is cut with the fonts of the desktop.
    const int widths[StatusPanelCount] = {100, 100, 325, 125, 50};
    for (int i = 0; i < StatusPanelCount; ++i) {
        if (i == NewsPanel) {
            // Painted by the program; the panel's own label stays empty behind it.
            ticker_ = new TickerPanel(bar);
            ticker_->setObjectName(QStringLiteral("ticker"));
            ticker_->setMinimumWidth(120);
            ticker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(ticker_, 1);
            continue;
        }
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        panel->setContentsMargins(2, 0, 2, 0);
        panel->setTextFormat(Qt::PlainText);
        if (i == TotalsPanel) {
            panel->setMinimumWidth(widths[i]);
        } else if (i == MessagePanel) {
            // The longest of the texts it shows, so a long download's count is not cut.
            const int longest = panel->fontMetrics().horizontalAdvance(
                QStringLiteral("Getting Server List (99999999)"));
            panel->setFixedWidth(std::max(widths[i], longest + 8));
        } else {
            panel->setFixedWidth(widths[i]);
        }
        statusPanels_[std::size_t(i)] = panel;
        bar->addWidget(panel, 0);
    }
    bar->setFixedHeight(std::max(19, statusPanels_[0]->sizeHint().height() + 4));
    progressBar_ = new QProgressBar(statusPanels_[GaugePanel]);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(1, 2, 97, 15);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; }"
                                               "QProgressBar::chunk { background: navy; }")
                                    .arg(palette::background.name()));
}

QString MainWindow::statusPanelText(int panel) const {
    if (panel < 0 || panel >= StatusPanelCount || !statusPanels_[std::size_t(panel)])
        return {};
    return statusPanels_[std::size_t(panel)]->text();
}

void MainWindow::setStatus(const QString& text, bool active) {
    if (active)
        statusMessages_.append(text);
    else
        statusMessages_.removeOne(text);
    statusPanels_[MessagePanel]->setText(statusMessages_.isEmpty() ? QString()
                                                                   : statusMessages_.last());
}

QToolButton* MainWindow::genreButton(int tag) const {
    return qobject_cast<QToolButton*>(genreGroup_->button(tag));
}

int MainWindow::currentGenre() const {
    const int tag = genreGroup_->checkedId();
    return tag > 0 ? tag : 1;
}

QString MainWindow::currentGenreCaption() const {
    const QAbstractButton* button = genreGroup_->checkedButton();
    return button ? button->text() : QString();
}

void MainWindow::selectGenreButton(int tag) {
    if (QToolButton* button = genreButton(tag))
        button->setChecked(true);
}

void MainWindow::applyDisplayOptions() {
    makerButton_->show();
    bannerRotation_->setShowBanners(showBanners_);
    ticker_->ticker().switchOn();
}

void MainWindow::loadBannerSettings() {
    bannerRotation_->loadSettings();
    linkButtons_->reload();
}

void MainWindow::startMessageExchange() {
    const QString server = QString::fromLatin1(serverSetting("motdserver"));
    usage_ = new UsageReport(server, MessageServerPort, this);
    splash_ = new SplashWindow(this);
    connect(&splash_->exchange(), &MotdExchange::settingsSteered, this, [this] {
        loadBannerSettings();
        applyDisplayOptions();
    });
    connect(splash_, &SplashWindow::closed, this, &MainWindow::loadBannerSettings);
    connect(splash_, &SplashWindow::quitRequested, this, [this] {
        // A retired version ends without a usage report.
        ending_ = true;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    splash_->start({personalData_, config_.hideMotd == 0, server, MessageServerPort});
}

void MainWindow::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive)
        bannerRotation_->applicationActivated();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized() && !minimised_) {
        minimised_ = true;
        bannerRotation_->applicationMinimised();
        usage_->minimised();
    } else if (!isMinimized() && minimised_) {
        minimised_ = false;
        bannerRotation_->applicationRestored();
        usage_->restored();
    }
}

void MainWindow::applySettings(const AppliedSettings& settings) {
    httpProxy_ = settings.proxy;
    directory_->setProxy(settings.proxy);
    bannerRotation_->setProxy(settings.proxy);
    ticker_->ticker().setProxy(settings.proxy);
    personalData_ = settings.personal;
    hideJoinParts_ = settings.hideJoinParts;
    chat_->setHideJoinParts(settings.hideJoinParts);
    showBanners_ = settings.showBanners;
    applyDisplayOptions();
}

void MainWindow::refresh() {
    if (directory_->busy()) {
        directory_->abort();
        return;
    }
    startPass();
}

void MainWindow::startPass() {
    directory_->refresh(currentGenre(), favouritesButton_->isChecked());
}

void MainWindow::passFinished(bool) {
    bannerRotation_->setRefreshRunning(false);
    if (favouritesButton_->isChecked())
        favourites_->apply(true);
    gridView_->selectGridRow(0);
    // The directory starts the pass a genre click asked for as soon as this one is over.
    if (!directory_->restartPending())
        emit refreshFinished();
}

void MainWindow::toggleFavouritesView() {
    // During a pass the button only changes state; the pass's end applies it.
    if (!directory_->busy())
        favourites_->apply(favouritesButton_->isChecked());
}

void MainWindow::selectGenre(int tag) {
    if (const QToolButton* button = genreButton(tag))
        chat_->followGenre(tag, button->text());
    writeSetting("genre", QByteArray::number(tag));
    directory_->restart(currentGenre(), favouritesButton_->isChecked());
}

void MainWindow::sortByColumn(int column) {
    // The pass writes rows by position; reordering them under it is refused.
    if (!directory_->busy())
        grid_.sort(column, column == grid_.sortColumn() && grid_.sortOrder() == Qt::AscendingOrder
                               ? Qt::DescendingOrder
                               : Qt::AscendingOrder);
    gridView_->syncSortMark();
}

void MainWindow::stationSelected(int row) {
    if (row < 0)
        return;
    selectedRow_ = row;
    stationPageButton_->setEnabled(!grid_.cellText(row, ColUrl).isEmpty());
}

void MainWindow::playStation(int row) {
    if (row < 0)
        return;
    const QByteArray address = grid_.cellText(row, ColAddress);
    if (isAddressText(address)) {
        launcher_->launch(address, config_);
        bannerRotation_->stationStarted();
    }
    if (!address.isEmpty())
        grid_.markPlayed(row);
}

void MainWindow::joinSelectedStation() {
    joinStationChat(selectedRow_);
}

void MainWindow::joinStationChat(int row) {
    if (row < 0)
        return;
    chat_->joinStation(currentGenreCaption(), displayText(grid_.cellText(row, ColName)),
                       displayText(grid_.cellText(row, ColAddress)));
}

void MainWindow::openStationPage() {
    if (selectedRow_ < 0)
        return;
    const QByteArray page = grid_.cellText(selectedRow_, ColUrl);
    if (page.isEmpty())
        userInterface().showMessage(MessageKind::Information, QStringLiteral("Information"),
                                    QStringLiteral("No web page listed for that server"));
    else
        openUrl(page);
}

void MainWindow::openSettings() {
    settingsDialog_->openModal();
}

void MainWindow::showHelp() {
    if (tips_)
        tips_->showTips();
}

void MainWindow::openHomePage() {
    openUrl(serverSetting("homepage"));
}

void MainWindow::openMakerPage() {
    openUrl(serverSetting("makerpage"));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!firstShow_)
        return;
    firstShow_ = false;
    chatPanel_->scrollToEnd();
    chat_->toggleConnection();
    tips_ = new TipsWindow(this);
    tips_->showAtStart();
    // The person is asked for the player only once the window is on the screen.
    QTimer::singleShot(0, this, [this] {
        if (settingsDialog_->needsSetup())
            settingsDialog_->openModal();
    });
}

void MainWindow::sendFileToSelectedMember() {
    const QListWidgetItem* selected = chatPanel_->memberList().currentItem();
    if (selected == nullptr || !selected->isSelected())
        return;
    transfers_->sendFile(selected->text());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (const int open = transfers_->openTransfers();
        open > 0 &&
        !userInterface().askYesNo(QStringLiteral("Confirm"), TransferOffers::quitQuestion(open))) {
        event->ignore();
        return;
    }
    // A running pass stops, and so does any pass a genre click asked for; the favourites are
    // written when the window is destroyed.
    directory_->abort();
    if (!ending_)
        usage_->send();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    saveWindowPlacement(geometry(), s ? s->size() : QSize(), s ? int(s->logicalDotsPerInch()) : 96);
    event->accept();
}

QWidget* MainWindow::buildGridArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("gridArea"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    searchBar_ = new StationSearchBar(area);
    searchBar_->setObjectName(QStringLiteral("searchBar"));
    column->addWidget(searchBar_);
    favourites_ = new FavouritesFilter(grid_, this);
    gridView_ = new StationGridView(*favourites_, grid_, area);
    column->addWidget(gridView_, 1);

    connect(searchBar_, &StationSearchBar::searchChanged, this, &MainWindow::searchStations);
    connect(searchBar_, &StationSearchBar::playRequested, this, &MainWindow::playCurrentStation);
    connect(searchBar_, &StationSearchBar::gridRequested, this, [this] {
        gridView_->setFocus(Qt::TabFocusReason);
        if (!gridView_->currentIndex().isValid() && favourites_->rowCount() > 0)
            gridView_->selectRow(0);
    });
    connect(gridView_, &StationGridView::playRequested, this, &MainWindow::playStation);
    connect(favourites_, &FavouritesFilter::shownRowsChanged, this, &MainWindow::showTotals);
    return area;
}

void MainWindow::connectFavouritesPorter() {
    porter_ = std::make_unique<FavouritesPorter>(*favouritesStore_, grid_);
    connect(searchBar_, &StationSearchBar::exportRequested, this,
            [this](PlaylistFormat format) { porter_->exportPlaylist(format); });
    connect(searchBar_, &StationSearchBar::importRequested, this,
            [this] { porter_->importFavourites(); });
}

void MainWindow::buildKeyboardAccess() {
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, searchBar_, &StationSearchBar::focusField);
    // F5 works like the refresh button, so it also stops a running pass.
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(reload, &QShortcut::activated, this, &MainWindow::refresh);

    new TabbableButtons(*genreGroup_);
}

void MainWindow::searchStations(const QString& text) {
    favourites_->setNameFilter(text);
    showTotals();
}

void MainWindow::playCurrentStation() {
    QModelIndex current = gridView_->currentIndex();
    if (!current.isValid() && favourites_->rowCount() > 0)
        current = favourites_->index(0, 0);
    playStation(gridView_->gridRowAt(current));
}

void MainWindow::showTotals() {
    if (!statusPanels_[TotalsPanel])
        return; // rows arrived while the window is still being built
    statusPanels_[TotalsPanel]->setText(
        favourites_->searching()
            ? shownSummary(favourites_->rowCount(), favourites_->rowsBeforeSearch())
            : listTotals_);
}

} // namespace tunemark
