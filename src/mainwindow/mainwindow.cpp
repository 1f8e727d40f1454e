#include "mainwindow/mainwindow.h"

#include "app/application.h"
#include "artwork/artwork.h"
#include "chat/chatpanel.h"
#include "chat/chatsession.h"
#include "config/settingsdialog.h"
#include "mainwindow/addstationdialog.h"
#include "mainwindow/stationgridview.h"
#include "mainwindow/stationsearchbar.h"
#include "mainwindow/starttimes.h"
#include "mainwindow/tabbablebuttons.h"
#include "model/favouritesfilter.h"
#include "model/netutils.h"
#include "model/settings.h"
#include "motd/splashwindow.h"
#include "motd/usagereport.h"
#include "news/bannerrotation.h"
#include "news/bannerview.h"
#include "news/linkbuttonpanel.h"
#include "news/newsticker.h"
#include "news/tickerpanel.h"
#include "platform/dialogrunner.h"
#include "platform/focusmark.h"
#include "platform/palette.h"
#include "platform/seams.h"
#include "playback/mprisservice.h"
#include "playback/playerstrip.h"
#include "playback/songnotifier.h"
#include "playback/stationplayer.h"
#include "query/favouritesporter.h"
#include "query/listformat.h"
#include "query/listsource.h"
#include "query/stationdirectory.h"
#include "tips/tipswindow.h"
#include "transfer/transferfolder.h"
#include "transfer/transferlist.h"
#include "transfer/transferpanel.h"

#include <tunemark/version.h>

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <iterator>

namespace tunemark {
namespace {

const QString AddingStation = QStringLiteral("Looking for the station's stream");

// A panel whose background is a picture drawn for its current size.
class StripWidget final : public QWidget {
public:
    using Painter = std::function<QPixmap(QSize, qreal)>;
    StripWidget(Painter painter, QWidget* parent) : QWidget(parent), painter_(std::move(painter)) {}
    // Called after each change of size, for what the strip places by hand.
    void setResized(std::function<void()> resized) { resized_ = std::move(resized); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (resized_)
            resized_();
    }
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        if (cache_.isNull() || cache_.deviceIndependentSize().toSize() != size() ||
            !qFuzzyCompare(cache_.devicePixelRatio(), dpr))
            cache_ = painter_(size(), dpr);
        QPainter(this).drawPixmap(0, 0, cache_);
    }

private:
    Painter painter_;
    std::function<void()> resized_;
    QPixmap cache_;
};

// Changes one colour role on a copy of the palette, so the widget's other colours stay. Without
// the automatic fill a child widget would not paint its Window colour at all.
void setWindowColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

// Makes a button that its picture covers completely: the icon is as large as the button, and the
// style sheet takes away the border and padding that would shift it. The button comes back without
// an icon, which the caller has to set. The tool tip is the one place where the button says in
// words what it does.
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
    // The same icon is handed to draw for each ratio, so draw has to add pixmaps and not replace
    // the icon. It may add several per ratio, as commandButton does for its two states.
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0})
        draw(icon, dpr);
    return icon;
}

QToolButton* commandButton(QWidget* parent, const char* name, const QString& hint,
                           artwork::Command command) {
    const QSize size = artwork::commandButtonSize;
    QToolButton* button = pictureButton(parent, name, size, hint);
    // The On picture shows while a button is checked. It therefore matters for a checkable button,
    // as buildLeftStrip makes the favourites button; a plain one stays with the Off picture.
    button->setIcon(crispIcon([&](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::commandButton(command, size, dpr, false), QIcon::Normal,
                       QIcon::Off);
        icon.addPixmap(artwork::commandButton(command, size, dpr, true), QIcon::Normal, QIcon::On);
    }));
    return button;
}

// Makes one button of the genre grid. It does not join a group or a layout here; buildLeftStrip
// does both, using the genre's tag.
QToolButton* genreButtonFor(QWidget* parent, const GenreInfo& genre) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("genre%1").arg(genre.tag));
    button->setText(QString::fromLatin1(genre.caption));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // At least the designed 57 x 16; taller or wider only when the desktop's font needs it.
    button->setMinimumSize(57, 16);
    // Expanding sideways lets the two columns of genre buttons share the width of the strip
    // evenly.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The checked state swaps the two colours, %1 for the light one and %2 for the dark one. The
    // hover rule leaves out checked buttons, so the chosen genre keeps its light background under
    // the mouse.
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

MainWindow::MainWindow(Application& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    buildFrame();
    selectGenreButton(app_.genre());
    connectApplication();

    // The dialog loads the configuration now; it asks the person only once the window shows.
    settingsDialog_ = new SettingsDialog(app_.playerConfig(), this);
    connect(settingsDialog_, &SettingsDialog::settingsApplied, this, &MainWindow::applySettings);
    // A new nickname is asked for on the connection as it stands, so the conversation stays.
    connect(settingsDialog_, &SettingsDialog::nicknameChanged, this, [this] {
        // Until the first show this window has not connected the chat, so a nickname that arrives
        // while the settings are loaded needs no request of its own.
        if (isVisible())
            app_.chat().applyNickname();
    });
    // Comes after the connections above, so a signal sent from within this call is not missed. The
    // slots it can reach use the chat panel and the player strip, which buildFrame has already
    // made.
    settingsDialog_->applyLoadedSettings();

    startMessageExchange();
    linkButtons_->reload();
    // The picture address is fixed from here on; the first download follows in 2.5 s.
    app_.startBanners();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &MainWindow::applicationStateChanged);

    setWindowTitle(QStringLiteral(TUNEMARK_WINDOW_TITLE));
    // Without a saved placement the size set in buildFrame stays.
    if (const auto placement = loadWindowPlacement())
        setGeometry(*placement);
    restoreGridArrangement();
}

void MainWindow::restoreGridArrangement() {
    gridView_->restoreColumnState(QByteArray::fromBase64(readSetting(setting::Columns)));
    const int column = readSetting(setting::SortColumn);
    if (column >= 0 && column < StationColumnCount && !gridView_->isColumnHidden(column)) {
        app_.stations().sort(column, readSetting(setting::SortOrder) == "1" ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder);
        gridView_->syncSortMark();
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::tellStartTimes(std::chrono::steady_clock::time_point started) {
    // The hint row before any list has no address.
    StartTimes::watch(*this, *gridView_->viewport(),
                      [this] { return !app_.stations().cellText(0, ColAddress).isEmpty(); },
                      started);
}

void MainWindow::connectApplication() {
    StationDirectory& directory = app_.directory();
    connect(&directory, &StationDirectory::statusMessage, this, &MainWindow::setStatus);
    connect(&directory, &StationDirectory::progressChanged, progressBar_,
            [this](int position, int maximum) {
                // A range of 0..0 would turn the gauge into a busy indicator; an empty list is
                // an empty gauge.
                showGauge(0, qMax(1, maximum), maximum > 0 ? position : 0);
            });
    // A new pass empties the grid; the old list's totals go with it.
    connect(&app_, &Application::passStarted, this, [this] {
        listAsked_ = true;
        listTotals_.clear();
        showTotals();
    });
    connect(&directory, &StationDirectory::totalsChanged, this,
            [this](qint64 listeners, int stations) {
                listTotals_ = totalsSummary(listeners, stations);
                showTotals();
            });
    connect(&app_, &Application::passFinished, this, &MainWindow::passFinished);
    // Codec, country and votes show while the grid holds a directory's stations that have them.
    connect(&directory, &StationDirectory::started, this, [this] {
        for (const int column : {ColCodec, ColCountry, ColVotes})
            gridView_->setColumnShown(column, false);
    });
    connect(&directory, &StationDirectory::totalsChanged, this, [this] {
        for (const int column : {ColCodec, ColCountry, ColVotes})
            gridView_->setColumnShown(column,
                                      sourceFillsColumn(app_.directory().passSource(), column));
    });
    connect(&app_.banners(), &BannerRotation::statusChanged, this, &MainWindow::setStatus);
    connect(&app_, &Application::displaySettingsSteered, this, [this] {
        linkButtons_->reload();
        showDisplayOptions();
    });
    connect(&app_.chat(), &ChatSession::targetChannelChanged, statusPanels_[ChannelPanel],
            &QLabel::setText);
    statusPanels_[ChannelPanel]->setText(app_.chat().shownTargetChannel());

    connect(playerStrip_, &PlayerStrip::playWanted, this, &MainWindow::playCurrentStation);
    connect(&app_.player(), &StationPlayer::stateChanged, this, &MainWindow::showPlayerStrip);
    // Stations bring no pictures of their own: desktops show the program's icon with what plays.
    QByteArray icon;
    QBuffer iconBuffer(&icon);
    if (iconBuffer.open(QIODevice::WriteOnly) &&
        artwork::applicationIconPicture(std::end(artwork::applicationIconSides)[-1])
            .save(&iconBuffer, "PNG"))
        app_.mpris().setFallbackArt(icon, QStringLiteral("png"));
    app_.songNotifier().setIcon(app_.mpris().artUrl());
    app_.songNotifier().setWindowActive(isActiveWindow());
    connect(&app_.songNotifier(), &SongNotifier::copyTitleWanted, playerStrip_,
            &PlayerStrip::copyTitle);
    connect(&app_.songNotifier(), &SongNotifier::recordingAsked, playerStrip_,
            [this](bool started) {
                if (!started)
                    playerStrip_->note(app_.player().recordingError());
            });
    connect(&app_.mpris(), &MprisService::raiseRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(&app_.mpris(), &MprisService::quitRequested, this, &MainWindow::close);
}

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
    connect(homePageButton_, &QToolButton::clicked, this,
            [] { openUrl(readSetting(setting::HomePage)); });
    homePageButton_->move(3, 4);
    banner_ = new BannerView(app_.banners(), topStrip_);
    banner_->setObjectName(QStringLiteral("banner"));
    banner_->setGeometry(256, 10, 468, 60);
    outer->addWidget(topStrip_);
    playerStrip_ = new PlayerStrip(app_.player(), central);
    playerStrip_->showSleepTimer(app_.sleepTimer());
    playerStrip_->showAlarm(app_.alarm());
    playerStrip_->showTrackRecorder(app_.trackRecorder());
    playerStrip_->showSongNotifier(app_.songNotifier());
    playerStrip_->showLogos(app_.logos());
    connect(&app_, &Application::playingLogoChanged, playerStrip_,
            [this] { playerStrip_->setStationLogo(app_.playingLogo()); });
    playerStrip_->setObjectName(QStringLiteral("playerStrip"));
    outer->addWidget(playerStrip_);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    outer->addLayout(middle, 1);
    middle->addWidget(buildLeftStrip(central));

    splitter_ = new QSplitter(Qt::Vertical, central);
    splitter_->setObjectName(QStringLiteral("gridAndChat"));
    splitter_->setHandleWidth(3);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(buildGridArea(splitter_));
    splitter_->addWidget(buildChatArea(splitter_));
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({253, 209});
    connect(splitter_, &QSplitter::splitterMoved, chatPanel_, &ChatPanel::scrollToEnd);
    middle->addWidget(splitter_, 1);

    buildStatusBar();
    buildKeyboardAccess();
}

QWidget* MainWindow::buildLeftStrip(QWidget* parent) {
    auto* strip = new StripWidget(&artwork::leftStrip, parent);
    leftStrip_ = strip;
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
    connect(refreshButton_, &QToolButton::clicked, &app_, &Application::refresh);
    connect(favouritesButton_, &QToolButton::clicked, this, &MainWindow::toggleFavouritesView);
    connect(settingsButton_, &QToolButton::clicked, this, [this] { settingsDialog_->openModal(); });
    connect(helpButton_, &QToolButton::clicked, this, [this] {
        if (tips_)
            tips_->showTips();
    });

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
    connect(genreGroup_, &QButtonGroup::idClicked, &app_, &Application::selectGenre);
    column->addLayout(genreGrid);
    // The designed gap before the link buttons gives way first to the maker's logo below
    // them (see placeMakerButton).
    linkGap_ = new QSpacerItem(0, LinkGap, QSizePolicy::Minimum, QSizePolicy::Preferred);
    column->addSpacerItem(linkGap_);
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
    connect(makerButton_, &QToolButton::clicked, this,
            [] { openUrl(readSetting(setting::MakerPage)); });
    // Not in the column: the logo takes the room under the link buttons where there is some,
    // and gives way in a short window rather than push the buttons out of it.
    strip->setResized([this] { placeMakerButton(); });
    return leftStrip_;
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
    StationGridModel& stations = app_.stations();
    favourites_ = new FavouritesFilter(stations, this);
    gridView_ = new StationGridView(*favourites_, stations, area);
    gridView_->showLogos(app_.logos());
    gridView_->setObjectName(QStringLiteral("stationGrid"));
    gridView_->setMarksPlayed(true);
    column->addWidget(gridView_, 1);

    connect(gridView_, &StationGridView::cellDoubleClicked, this,
            [this](int row, int) { playStation(row); });
    connect(gridView_, &StationGridView::cellSelected, this,
            [this](int row, int) { stationSelected(row); });
    connect(gridView_, &StationGridView::sortRequested, this, &MainWindow::sortByColumn);
    connect(gridView_, &StationGridView::playRequested, this, &MainWindow::playStation);
    connect(searchBar_, &StationSearchBar::searchChanged, this, &MainWindow::searchStations);
    // The station filter as it was left; each change is kept at once.
    searchBar_->setStationFilter(readStationFilter());
    favourites_->setStationFilter(readStationFilter());
    connect(searchBar_, &StationSearchBar::stationFilterChanged, this,
            [this](const StationFilter& filter) {
                favourites_->setStationFilter(filter);
                writeStationFilter(filter);
                showTotals();
            });
    // Radio Browser's place as Configure shows it; a change there or here fetches the list again.
    showRadioBrowserPlace();
    connect(searchBar_, &StationSearchBar::placeChanged, this, [this] {
        const RadioBrowserPlace before = radioBrowserPlace();
        const RadioBrowserPlace chosen = searchBar_->place();
        writeSetting(setting::RadioBrowserCountry, placeSettingText(chosen.countryCode));
        writeSetting(setting::RadioBrowserLanguage, placeSettingText(chosen.language));
        writeSetting(setting::RadioBrowserEverywhere, searchBar_->everywhere());
        fetchForNewPlace(before);
    });
    connect(searchBar_, &StationSearchBar::playRequested, this, &MainWindow::playCurrentStation);
    connect(searchBar_, &StationSearchBar::gridRequested, this, [this] {
        gridView_->setFocus(Qt::TabFocusReason);
        if (!gridView_->currentIndex().isValid() && favourites_->rowCount() > 0)
            gridView_->selectRow(0);
    });
    connect(favourites_, &FavouritesFilter::shownRowsChanged, this, &MainWindow::showTotals);
    connect(searchBar_, &StationSearchBar::exportRequested, this,
            [this](PlaylistFormat format) { app_.favouritesPorter().exportPlaylist(format); });
    connect(searchBar_, &StationSearchBar::importRequested, this, [this] {
        // New favourites show at once: their ticks, own stations their rows, and the
        // favourites view takes them in. A running pass shows the own stations at its end.
        if (app_.favouritesPorter().importFavourites() > 0 && !app_.refreshing()) {
            app_.showOwnStations();
            if (favouritesButton_->isChecked())
                favourites_->apply(true);
        }
    });
    connect(searchBar_, &StationSearchBar::addStationRequested, this, &MainWindow::addOwnStation);
    connect(&app_, &Application::ownStationAdded, this, &MainWindow::ownStationAdded);
    return area;
}

QWidget* MainWindow::buildChatArea(QWidget* parent) {
    chatPanel_ = new ChatPanel(app_.chat(), parent);
    chatPanel_->setObjectName(QStringLiteral("chatPanel"));
    chatPanel_->setMinimumHeight(40);
    // Narrower than this, chat lines would wrap nearly a letter at a time.
    chatPanel_->transcript().setMinimumWidth(240);
    stationPageButton_ = new QToolButton(chatPanel_);
    stationPageButton_->setObjectName(QStringLiteral("stationPageButton"));
    stationPageButton_->setText(QStringLiteral("Web Page"));
    stationPageButton_->setToolTip(QStringLiteral("Visit the web page for the selected server"));
    chatPanel_->addColumnButton(stationPageButton_);
    connect(stationPageButton_, &QToolButton::clicked, this, &MainWindow::openStationPage);
    // Directories that take votes (Radio Browser) count one for the selected station; how it
    // went shows in the status line for a few seconds.
    voteButton_ = new QToolButton(chatPanel_);
    voteButton_->setObjectName(QStringLiteral("voteButton"));
    voteButton_->setText(QStringLiteral("Vote"));
    voteButton_->setToolTip(QStringLiteral("Vote for the selected station in its directory"));
    voteButton_->setEnabled(false);
    chatPanel_->addColumnButton(voteButton_);
    connect(voteButton_, &QToolButton::clicked, this, [this] { app_.vote(selectedRow_); });
    connect(&app_, &Application::voteEnded, this, [this](const QString& text) {
        setStatus(text, true);
        QTimer::singleShot(6000, this, [this, text] { setStatus(text, false); });
    });
    connect(chatPanel_, &ChatPanel::joinSelectedClicked, this,
            [this] { app_.joinStationChat(selectedRow_); });

    // File transfers: every transfer shows as a row of one panel, which comes up when one is
    // added; offers dropped in a flood are said in the transcript. The button offers a file to
    // the member selected in the chat panel's list.
    transfers_ = new TransferPanel(app_.transfers(), this);
    connect(&app_.transfers(), &TransferList::notice, chatPanel_, [this](const QString& text) {
        chatPanel_->appendLine(text, ChatPanel::colourOf(ChatSession::LineKind::Alert));
    });
    sendFileButton_ = new QToolButton(chatPanel_);
    sendFileButton_->setObjectName(QStringLiteral("sendFileButton"));
    sendFileButton_->setText(QStringLiteral("Send File"));
    sendFileButton_->setToolTip(QStringLiteral("Send a file to the selected user"));
    chatPanel_->addColumnButton(sendFileButton_);
    connect(sendFileButton_, &QToolButton::clicked, this, &MainWindow::sendFileToSelectedMember);
    return chatPanel_;
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: 1px inset rgb(160,160,120); }"));
    // The panels take the width their texts need, at least the designed widths, and the ticker
    // the rest: at the default size its sentences show whole, and no text is cut with the
    // fonts of the desktop.
    const int widths[StatusPanelCount] = {100, 100, 325, 60, 50};
    for (int i = 0; i < StatusPanelCount; ++i) {
        if (i == NewsPanel) {
            // Painted by the program; the panel's own label stays empty behind it.
            ticker_ = new TickerPanel(app_.ticker(), bar);
            ticker_->setObjectName(QStringLiteral("ticker"));
            ticker_->setMinimumWidth(100);
            // The window's font, which the bar's style sheet keeps from its panels.
            ticker_->setFont(font());
            ticker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(ticker_, 1);
            continue;
        }
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        panel->setContentsMargins(2, 0, 2, 0);
        panel->setTextFormat(Qt::PlainText);
        panel->setFont(font());
        if (i == GaugePanel)
            panel->setFixedWidth(widths[i]);
        else
            panel->setMinimumWidth(widths[i]);
        statusPanels_[std::size_t(i)] = panel;
        bar->addWidget(panel, 0);
    }
    // At least the designed 19 pixels, taller when the font needs it: the ticker's lines keep
    // their descenders.
    ticker_->setMinimumHeight(ticker_->sizeHint().height());
    bar->setMinimumHeight(19);
    // The window is never narrower than its panels, which would otherwise overlap.
    int panelsWidth = ticker_->minimumWidth();
    for (const QLabel* panel : statusPanels_) {
        if (panel != nullptr)
            panelsWidth += panel->minimumWidth();
    }
    setMinimumWidth(panelsWidth + StatusPanelCount * 8);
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

void MainWindow::buildKeyboardAccess() {
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, searchBar_, &StationSearchBar::focusField);
    // F5 works like the refresh button, so it also stops a running pass.
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(reload, &QShortcut::activated, &app_, &Application::refresh);
    auto* addStation = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(addStation, &QShortcut::activated, this, &MainWindow::addOwnStation);

    new TabbableButtons(*genreGroup_);
    // Buttons drawn as pictures or with style sheets show no focus of their own.
    for (QToolButton* button : {refreshButton_, favouritesButton_, settingsButton_, helpButton_,
                                homePageButton_, makerButton_})
        FocusMark::add(*button);
    for (QAbstractButton* button : genreGroup_->buttons())
        FocusMark::add(*button);
    FocusMark::add(*gridView_);
}

// Keeps the messages of all senders in one list and shows the latest that is still active. If A
// starts and then B, the panel shows B; when B ends it shows A again, and when A ends it is blank.
// A sender has to end a message with exactly the text it began with, or the message stays. A text
// started twice has to be ended twice, as one call removes one entry.
void MainWindow::setStatus(const QString& text, bool active) {
    if (active)
        statusMessages_.append(text);
    else
        statusMessages_.removeOne(text);
    statusPanels_[MessagePanel]->setText(statusMessages_.isEmpty() ? QString()
                                                                   : statusMessages_.last());
}

// Checking a button from code does not send idClicked, so this marks the genre without selecting
// it in the application again. A tag that has no button leaves the marks as they are.
void MainWindow::selectGenreButton(int tag) {
    if (QAbstractButton* button = genreGroup_->button(tag))
        button->setChecked(true);
}

void MainWindow::showDisplayOptions() {
    makerShown_ = true;
    placeMakerButton();
}

void MainWindow::placeMakerButton() {
    // The column as it would be laid out without the gap, and the logo under it: what the
    // strip must hold for the logo to show. A shorter strip leaves it out, so the link
    // buttons are never pushed out of the window.
    QLayout* column = leftStrip_->layout();
    const QSize size = makerButton_->size();
    const int spare = leftStrip_->height() -
                      (column->sizeHint().height() - linkGap_->sizeHint().height()) - size.height();
    const bool shown = makerShown_ && spare >= 0;
    const int gap = shown ? std::min(LinkGap, spare) : LinkGap;
    if (linkGap_->sizeHint().height() != gap) {
        linkGap_->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Preferred);
        column->invalidate();
    }
    makerButton_->move((leftStrip_->width() - size.width()) / 2,
                       leftStrip_->height() - column->contentsMargins().bottom() - size.height());
    makerButton_->setVisible(shown);
}

void MainWindow::showRadioBrowserPlace() {
    searchBar_->setPlace(chosenRadioBrowserPlace(), readSetting(setting::RadioBrowserEverywhere));
    searchBar_->setPlaceShown(readListSource() == ListSource::RadioBrowser);
}

void MainWindow::fetchForNewPlace(const RadioBrowserPlace& before) {
    // Before a genre has been opened there is no list to replace; the first one keeps to the
    // place anyway.
    if (listAsked_ && readListSource() == ListSource::RadioBrowser && radioBrowserPlace() != before)
        app_.restartPass();
}

void MainWindow::applySettings(const AppliedSettings& settings) {
    // The settings are stored by now: the place shown in the strip is the one listed before.
    const RadioBrowserPlace before =
        searchBar_->everywhere() ? RadioBrowserPlace{} : searchBar_->place();
    showRadioBrowserPlace();
    fetchForNewPlace(before);
    app_.applySettings(settings);
    chatPanel_->setTimeStamps(settings.chatTimeStamps);
    showDisplayOptions();
    showPlayerStrip();
}

// The second condition keeps the strip while a station is still playing, even if the setting has
// meanwhile moved to another player. The stateChanged signal calls this again when the playing
// ends.
void MainWindow::showPlayerStrip() {
    playerStrip_->setVisible(readPlayPath() == PlayPath::InTunemark || app_.player().isActive());
}

// The splash signals are connected before start, so a message that closes or quits at once is not
// missed.
void MainWindow::startMessageExchange() {
    splash_ = new SplashWindow(app_.messageOfTheDay(), this);
    connect(splash_, &SplashWindow::closed, this, [this] {
        app_.banners().loadSettings();
        linkButtons_->reload();
    });
    // A retired version ends; the application sends no usage report for it.
    connect(splash_, &SplashWindow::quitRequested, this,
            [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    // This runs in the constructor, before the event loop. A direct quit would have no effect
    // then, while the queued call above waits until the loop is running.
    splash_->start(app_.messageRequest());
}

void MainWindow::applicationStateChanged(Qt::ApplicationState state) {
    app_.songNotifier().setWindowActive(state == Qt::ApplicationActive);
    if (state == Qt::ApplicationActive)
        app_.banners().applicationActivated();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // State changes also arrive for maximising and the like. Comparing with minimised_ reports
    // each minimising and each restoring once: going from normal to maximised finds both flags
    // false and reports nothing.
    if (isMinimized() && !minimised_) {
        minimised_ = true;
        app_.banners().applicationMinimised();
        app_.usageReport().minimised();
    } else if (!isMinimized() && minimised_) {
        minimised_ = false;
        app_.banners().applicationRestored();
        app_.usageReport().restored();
    }
}

void MainWindow::showGauge(int minimum, int maximum, int value) {
    // A progress bar repaints at once when its value moves, and a repaint at once paints
    // everything else waiting in the window too, the grid among it: a dozen times a pass. With
    // updates held while the value changes, the bar is painted with the rest in the next turn.
    progressBar_->setUpdatesEnabled(false);
    progressBar_->setRange(minimum, maximum);
    progressBar_->setValue(value);
    progressBar_->setUpdatesEnabled(true);
}

void MainWindow::passFinished() {
    // Whatever the pass reached, the gauge rests.
    showGauge(progressBar_->minimum(), progressBar_->maximum(), 0);
    if (favouritesButton_->isChecked())
        favourites_->apply(true);
    showTotals();
    // A list that could not be fetched leaves one empty row; there is nothing to select.
    if (!app_.stations().cellText(0, ColAddress).isEmpty())
        gridView_->selectGridRow(0);
}

// The totals are written again in either case, because the favourites view has a summary of its
// own.
void MainWindow::toggleFavouritesView() {
    // During a pass the button only changes state; the pass's end applies it.
    if (!app_.refreshing())
        favourites_->apply(favouritesButton_->isChecked());
    showTotals();
}

void MainWindow::sortByColumn(int column) {
    StationGridModel& stations = app_.stations();
    // The pass writes rows by position; reordering them under it is refused.
    if (!app_.refreshing()) {
        stations.sort(column,
                      column == stations.sortColumn() && stations.sortOrder() == Qt::AscendingOrder
                          ? Qt::DescendingOrder
                          : Qt::AscendingOrder);
        // The next start sorts the same way.
        writeSetting(setting::SortColumn, stations.sortColumn());
        writeSetting(setting::SortOrder, stations.sortOrder() == Qt::DescendingOrder ? "1" : "0");
    }
    gridView_->syncSortMark();
}

void MainWindow::stationSelected(int row) {
    if (row < 0)
        return;
    selectedRow_ = row;
    app_.selectStation(row);
    stationPageButton_->setEnabled(!app_.stations().cellText(row, ColUrl).isEmpty());
    voteButton_->setEnabled(app_.canVote(row));
}

// Plays in any case, but joins the station's chat only while the chat is not locked, so a locked
// chat stays in its channel. The row counts in the whole model, not among the rows shown.
void MainWindow::playStation(int row) {
    app_.play(row);
    if (!app_.chat().locked())
        app_.joinStationChat(row);
}

void MainWindow::addOwnStation() {
    if (app_.addingOwnStation())
        return;
    AddStationDialog dialog(this);
    if (runModal(dialog) != QDialog::Accepted)
        return;
    setStatus(AddingStation, true);
    app_.addOwnStation(dialog.address(), dialog.name());
}

void MainWindow::ownStationAdded(int row, const QString& error) {
    setStatus(AddingStation, false);
    if (!error.isEmpty()) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Add a station"), error);
        return;
    }
    if (favouritesButton_->isChecked() && !app_.refreshing())
        favourites_->apply(true);
    const QString text = QStringLiteral("%1 is one of your favorites now.")
                             .arg(displayText(app_.stations().cellText(row, ColName)));
    setStatus(text, true);
    QTimer::singleShot(6000, this, [this, text] { setStatus(text, false); });
    const QModelIndex shown = favourites_->mapFromSource(app_.stations().index(row, ColName));
    if (shown.isValid())
        gridView_->setCurrentIndex(shown);
}

// Takes the current row or, if there is none, the first one shown, so that a search followed by
// play starts the top match. gridRowAt turns the shown position into the row playStation expects:
// if a search leaves just row 12 of the model, the shown row 0 becomes 12.
void MainWindow::playCurrentStation() {
    QModelIndex current = gridView_->currentIndex();
    if (!current.isValid() && favourites_->rowCount() > 0)
        current = favourites_->index(0, 0);
    playStation(gridView_->gridRowAt(current));
}

void MainWindow::openStationPage() {
    if (selectedRow_ < 0)
        return;
    // The address is read again at the click, since a new pass may have changed the row after the
    // button was enabled.
    const QByteArray page = app_.stations().cellText(selectedRow_, ColUrl);
    if (page.isEmpty())
        userInterface().showMessage(MessageKind::Information, QStringLiteral("Information"),
                                    QStringLiteral("No web page listed for that server"));
    else
        openUrl(page);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window gets this event again whenever it has been hidden and comes back. The steps below
    // must run once: one of them toggles the chat connection, and another makes a new tips window.
    if (!firstShow_)
        return;
    firstShow_ = false;
    chatPanel_->scrollToEnd();
    // The keyboard starts in the list of stations.
    gridView_->setFocus(Qt::OtherFocusReason);
    app_.chat().toggleConnection();
    // The genre of the last run shows its stations again, as its button and channel do.
    if (app_.genreRemembered() && !app_.refreshing())
        app_.refresh();
    // Made before continueStartUp can run, which uses it without a test. Both ways into
    // continueStartUp go through the event loop, so it starts after this event is done. The
    // single-shot connection keeps a later closing of the splash window from running the start-up
    // again.
    tips_ = new TipsWindow(this);
    // One window at a time, each with the keyboard: the message of the day (the start picture,
    // gone by itself unless it shows a message), then the settings a first start needs, then
    // the tips.
    if (splash_->isClosed())
        QTimer::singleShot(0, this, &MainWindow::continueStartUp);
    else
        connect(splash_, &SplashWindow::closed, this, &MainWindow::continueStartUp,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void MainWindow::continueStartUp() {
    // The splash window has asked for the end of the program by then, so no more windows should
    // open.
    if (app_.messageOfTheDay().isExpired())
        return; // the program ends
    // The person is asked for the player only once the window is on the screen.
    if (settingsDialog_->needsSetup())
        settingsDialog_->openModal();
    tips_->showAtStart();
}

void MainWindow::sendFileToSelectedMember() {
    const QString selected = chatPanel_->selectedMember();
    if (selected.isEmpty())
        return;
    const QString path =
        userInterface().chooseOpenFile(QStringLiteral("Send a File"), transferFolder());
    if (path.isEmpty())
        return;
    rememberTransferFolder(path);
    if (!app_.transfers().offerFile(selected, path)) {
        userInterface().showMessage(MessageKind::Error, QStringLiteral("Error"),
                                    app_.transfers().errorString());
    }
}

// The flag has to be cleared first, because closeEvent runs inside close. It is not set again
// here, so this is meant for the last closing of the window.
void MainWindow::closeWithoutAsking() {
    askBeforeClosing_ = false;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (const int open = app_.transfers().openTransfers();
        open > 0 && askBeforeClosing_ &&
        !userInterface().askYesNo(QStringLiteral("Confirm"), TransferList::quitQuestion(open))) {
        event->ignore();
        return;
    }
    app_.prepareToQuit();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    saveWindowPlacement(geometry(), s ? s->size() : QSize(), s ? int(s->logicalDotsPerInch()) : 96);
    writeSetting(setting::Columns, gridView_->columnState().toBase64());
    event->accept();
}

// The totals are written here too, because a search that hides no row can still change which
// summary applies.
void MainWindow::searchStations(const QString& text) {
    favourites_->setNameFilter(text);
    showTotals();
}

void MainWindow::showTotals() {
    if (!statusPanels_[TotalsPanel])
        return; // rows arrived while the window is still being built
    // While a search, the station filter or the favourites view narrows the grid, the panel
    // counts what shows: a search or filter of what there was to search, the favourites view
    // of the whole list.
    QString text = listTotals_;
    if (favourites_->narrowing())
        text = shownSummary(favourites_->rowCount(), favourites_->rowsBeforeSearch());
    else if (favourites_->isOn())
        text = shownSummary(favourites_->rowCount(), app_.stations().rowCount());
    statusPanels_[TotalsPanel]->setText(text);
}

} // namespace tunemark
