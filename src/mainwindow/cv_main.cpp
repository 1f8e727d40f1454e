/*
 * Builds the window frame of panels, buttons, splitter and status bar, and runs the station query
 * from it. A refresh click enters a loop that stays in refresh_buttClick for the whole pass while
 * the query fills serverGridModel_, yet clicks still get through. Handlers that change rows
 * therefore ask the query first whether it is busy. A genre change or a close during a pass asks
 * for an abort and leaves a flag, restartRequested_ or closeAfterPass_, which the loop reads when
 * the pass ends. Station rows count from 1, and nonFavGridModel_ holds those the favourites view
 * has taken out of sight.
 */
#include "mainwindow/cv_main.h"

#include "config/settingsdialog.h"
#include "mainwindow/artwork.h"
#include "mainwindow/stationgridview.h"
#include "model/netutils.h"
#include "model/settingsstore.h"
#include "platform/dialogrunner.h"
#include "query/mp3query.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace tunemark {
namespace {

const QColor Background(207, 207, 159);
const QColor DarkPanel(47, 40, 47);
const QColor ButtonText(178, 178, 143);

// A panel whose background is a picture drawn for its current size.
class StripWidget final : public QWidget {
public:
    using Painter = std::function<QPixmap(QSize, qreal)>;
    StripWidget(Painter painter, QWidget* parent) : QWidget(parent), painter_(std::move(painter)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        // The picture is drawn again only when there is none yet, the widget's size has changed or
        // the screen density differs. Sizes are compared in logical units, so a 129-wide panel at
        // ratio 2 matches a pixmap 258 pixels wide. The painter must return a pixmap of the asked
        // size with its ratio set; otherwise this test fails and each paint draws it anew.
        if (cache_.isNull() || cache_.deviceIndependentSize().toSize() != size() ||
            !qFuzzyCompare(cache_.devicePixelRatio(), dpr))
            cache_ = painter_(size(), dpr);
        QPainter(this).drawPixmap(0, 0, cache_);
    }

private:
    Painter painter_;
    QPixmap cache_;
};

// Changes one role on a copy of the palette and puts the copy back. Only the Window role makes the
// widget fill its own background, so a call with another role switches that filling off, even if
// an earlier call switched it on.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(role, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(role == QPalette::Window);
}

// The geometry is set by hand because these buttons lie on a painted strip, outside a layout. The
// icon gets the whole button area and the style sheet drops border and padding, so the picture is
// neither shrunk nor shifted.
QToolButton* pictureButton(QWidget* parent, const char* name, const QRect& geometry,
                           const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setIconSize(geometry.size());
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

QToolButton* commandButton(QWidget* parent, const char* name, QPoint at, const QString& hint,
                           artwork::Command command) {
    const QSize size = artwork::commandButtonSize;
    QToolButton* button = pictureButton(parent, name, QRect(at, size), hint);
    // The last argument picks the artwork for the Off and On icon states. Qt shows the On picture
    // while a button is checked, which can happen only to fav_butt here, the one command button
    // made checkable.
    button->setIcon(crispIcon([&](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::commandButton(command, size, dpr, false), QIcon::Normal,
                       QIcon::Off);
        icon.addPixmap(artwork::commandButton(command, size, dpr, true), QIcon::Normal, QIcon::On);
    }));
    return button;
}

} // namespace

// The order of the steps is fixed. buildFrame makes the widgets, query_ comes next, and only then
// may the settings arrive, because their handler passes the proxy to query_. The handler must be
// connected before applyLoadedSettings, or the first settings would reach nobody.
MainWindowBase::MainWindowBase(const Options& options, QWidget* parent) : QMainWindow(parent) {
    buildFrame();
    query_ = std::make_unique<StationDirectory>(
        *this, options.dataFolder.isEmpty() ? defaultDataFolder() : options.dataFolder);
    // A tick on a row without an address, such as the blank row of an emptied grid, belongs to no
    // station and is not passed on.
    connect(&serverGridModel_, &StationGridModel::favouriteToggled, this,
            [this](int gridRow, bool on) {
                if (!serverGridModel_.cellText(gridRow, ColAddress).isEmpty())
                    query_->setFavourite(serverGridModel_, gridRow, on);
            });

    // The dialog loads the configuration into config_, opens itself when it is missing or the
    // player is not found, and hands on the proxy and display options. While only this generic
    // part of the window exists, the display options reach the generic handler; the program's
    // window applies them again once it is complete.
    configForm_ = new SettingsDialog(config_, this);
    connect(configForm_, &SettingsDialog::settingsApplied, this, [this](const AppliedSettings& s) {
        setHttpProxy(s.proxy.host, s.proxy.port, s.proxy.user, s.proxy.password);
        setPersonalData(s.personal);
        setHideJoinParts(s.hideJoinParts);
        setShowBanners(s.showBanners);
        applyDisplayOptions();
    });
    configForm_->applyLoadedSettings();

    company_butt->setToolTip(QStringLiteral("Tunemark official web site"));
    serverGridModel_.setColumnWidth(ColUptime, 2000);
    setColour(mainpanel, QPalette::Window, Background);
    setColour(toppanel, QPalette::Window, DarkPanel);
    setWindowTitle(QStringLiteral("Corvane Lite - Beta 0.91"));

    // Comes after buildFrame so that a stored placement wins over its 799 by 592 size, which
    // remains when nothing is stored.
    if (const auto placement = loadWindowPlacement())
        setGeometry(*placement);
}

// Defaulted here because the header only forward-declares StationDirectory, and the unique_ptr
// needs the complete type to delete it.
MainWindowBase::~MainWindowBase() = default;

void MainWindowBase::buildFrame() {
    resize(799, 592);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);
    setColour(this, QPalette::Window, Background);
    setWindowIcon(artwork::applicationIcon());

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    setCentralWidget(central);

    toppanel = new StripWidget(&artwork::topStrip, central);
    toppanel->setFixedHeight(81);
    outer->addWidget(toppanel);
    company_butt = pictureButton(toppanel, "company_butt", QRect(3, 4, 140, 69), QString());
    company_butt->setIcon(crispIcon([](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::productLogo(artwork::productLogoSize, dpr));
    }));
    connect(company_butt, &QToolButton::clicked, this, &MainWindowBase::company_buttClick);
    bannerimg = new QLabel(toppanel);
    bannerimg->setGeometry(256, 10, 468, 60);
    bannerimg->setScaledContents(true);
    bannerimg->setCursor(Qt::PointingHandCursor);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    outer->addLayout(middle, 1);

    mainpanel = new StripWidget(&artwork::leftStrip, central);
    mainpanel->setFixedWidth(129);
    // Resizes of the strip come back through eventFilter, which moves corv_butt. Qt holds resize
    // events back while a widget is hidden, so the button, created further down, exists before the
    // first one arrives.
    mainpanel->installEventFilter(this);
    middle->addWidget(mainpanel);

    refresh_butt =
        commandButton(mainpanel, "refresh_butt", QPoint(8, 8),
                      QStringLiteral("Reload the server list and refresh all of the information"),
                      artwork::Command::refresh);
    fav_butt = commandButton(mainpanel, "fav_butt", QPoint(64, 8),
                             QStringLiteral("Only show servers with the favorite box checked"),
                             artwork::Command::favourites);
    fav_butt->setCheckable(true);
    configure_butt =
        commandButton(mainpanel, "configure_butt", QPoint(8, 48),
                      QStringLiteral("Set Player directory, chat name, and other options"),
                      artwork::Command::Configure);
    help_butt = commandButton(mainpanel, "help_butt", QPoint(64, 48),
                              QStringLiteral("Help using the program"), artwork::Command::Help);
    corv_butt = pictureButton(mainpanel, "corv_butt", QRect(4, 344, 121, 121),
                              QStringLiteral("Corvane Home Page"));
    corv_butt->setIcon(crispIcon([](QIcon& icon, qreal dpr) {
        icon.addPixmap(artwork::makerLogo(artwork::makerLogoSize, dpr));
    }));
    // Stays hidden until a derived window shows it in applyDisplayOptions; the version in this
    // class does nothing.
    corv_butt->hide();
    connect(refresh_butt, &QToolButton::clicked, this, &MainWindowBase::refresh_buttClick);
    connect(fav_butt, &QToolButton::clicked, this, &MainWindowBase::fav_buttClick);
    connect(configure_butt, &QToolButton::clicked, this, &MainWindowBase::configure_buttClick);
    connect(help_butt, &QToolButton::clicked, this, &MainWindowBase::help_buttClick);
    connect(corv_butt, &QToolButton::clicked, this, &MainWindowBase::corv_buttClick);

    bgPanel = new QWidget(central);
    auto* bgLayout = new QVBoxLayout(bgPanel);
    bgLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, bgPanel);
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    bgLayout->addWidget(Splitter1);
    server_grid = new StationGridView(serverGridModel_, Splitter1);
    server_grid->setMarksPlayed(true);
    Panel1 = new QWidget(Splitter1);
    Panel1->setMinimumHeight(40);
    // These two calls settle the order, grid above Panel1, which the stretch and size calls below
    // refer to by index. Stretch 1 against 0 gives extra window height to the grid, while Panel1
    // keeps its own until the handle is dragged.
    Splitter1->addWidget(server_grid);
    Splitter1->addWidget(Panel1);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({253, 209});
    middle->addWidget(bgPanel, 1);

    buildStatusBar();
}

// Four panels have fixed widths, 650 pixels together, and the fifth takes the rest with 50 as its
// minimum. Panel 0 carries the progress bar as a child, so the bar moves with the panel and needs
// no layout of its own.
void MainWindowBase::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(19);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: 1px inset rgb(160,160,120); }"));
    const int widths[5] = {100, 100, 325, 125, 50};
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(bar);
        panel->setMinimumWidth(widths[i]);
        if (i < 4)
            panel->setFixedWidth(widths[i]);
        panel->setContentsMargins(2, 0, 2, 0);
        statusPanels_[std::size_t(i)] = panel;
        bar->addWidget(panel, i == 4 ? 1 : 0);
    }
    progressbar1 = new QProgressBar(statusPanels_[0]);
    progressbar1->setGeometry(1, 2, 97, 15);
    progressbar1->setTextVisible(false);
    progressbar1->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: rgb(207,207,159); }"
                       "QProgressBar::chunk { background: navy; }"));
    // The gauge's present state is copied by hand, since the signal reports only later changes.
    // The range goes in before the value, here and in the handler, because QProgressBar ignores a
    // value outside its range: with 0 to 10 still set, a 50 meant for 0 to 100 would be dropped.
    progressbar1->setRange(gauge_.minimum(), gauge_.maximum());
    progressbar1->setValue(gauge_.position());
    connect(&gauge_, &ProgressGauge::changed, progressbar1, [this](int min, int max, int pos) {
        progressbar1->setRange(min, max);
        progressbar1->setValue(pos);
    });
}

QString MainWindowBase::statusPanelText(int panel) const {
    return panel >= 0 && panel < 5 ? statusPanels_[std::size_t(panel)]->text() : QString();
}

// Keeps the running activities as a stack and shows the newest. With A and then B active the panel
// reads B; ending B brings A back, while ending A first leaves B showing. The text is the key, so
// an activity must be ended with the very same string, and one started twice must be ended twice.
void MainWindowBase::setStatus(const QString& text, bool active) {
    if (active)
        statusMessages_.append(text);
    else
        statusMessages_.removeOne(text);
    statusPanels_[1]->setText(statusMessages_.isEmpty() ? QString() : statusMessages_.last());
}

// A number outside 0 to 4 is ignored. Panel 1 belongs to setStatus, whose next call replaces a
// text written there.
void MainWindowBase::setPanelText(int panel, const QString& text) {
    if (panel >= 0 && panel < 5)
        statusPanels_[std::size_t(panel)]->setText(text);
}

void MainWindowBase::setHttpProxy(const QByteArray& host, const QByteArray& port,
                                  const QByteArray& user, const QByteArray& password) {
    httpProxy_ = HttpProxy{host, port, user, password};
    query_->setProxy(host, port, password, user);
}

// Doubles as a stop button: while the query is not idle, a click only asks it to abort, and the
// call that started the pass finishes it. Otherwise each turn of the loop empties the grids, runs
// one pass, applies the favourites view if its button is down and fetches details for the current
// row.
void MainWindowBase::refresh_buttClick() {
    if (!query_->idle()) {
        query_->requestAbort();
        return;
    }
    do {
        // Cleared at the start of each turn, so only a request made during this pass leads to
        // another one.
        restartRequested_ = false;
        serverGridModel_.resetGrid();
        infoGridModel_.resetGrid();
        ++passesRun_;
        query_->refresh(serverGridModel_, gauge_, fav_butt->isChecked());
        // The hidden grid may still hold rows set aside in an earlier pass. Without this reset,
        // switching the view off would mix them into the new list.
        nonFavGridModel_.resetGrid();
        if (fav_butt->isChecked())
            applyFavouritesView(true);
        // Model indexes count rows from 0 and the grid from 1, hence the + 1 below. A current row
        // whose address cell holds no proper address gets no details.
        const QModelIndex current = server_grid->currentIndex();
        if (current.isValid()) {
            const QByteArray address = serverGridModel_.cellText(current.row() + 1, ColAddress);
            if (isAddressText(address))
                query_->showDetails(serverGridModel_, &infoGridModel_, address, current.row() + 1);
        }
    } while (restartRequested_ && !closeAfterPass_);
    // A close asked for during the pass waited for it, so the engine is never freed under it.
    if (closeAfterPass_)
        QTimer::singleShot(0, this, &QWidget::close);
}

// During a pass a click changes no rows; refresh_buttClick reads the button again once the pass is
// over.
void MainWindowBase::fav_buttClick() {
    if (!query_->busy())
        applyFavouritesView(fav_butt->isChecked());
}

// Builds new row lists for both grids and writes them back at the end, so the references into
// source stay valid during the loop. The walk from the bottom leaves moved in reverse: unticked
// rows A, B, C are hidden as C, B, A, and moving them back turns them into A, B, C again. Only
// kept is reversed, as those rows must not change places.
void MainWindowBase::applyFavouritesView(bool on) {
    StationGridModel& source = on ? serverGridModel_ : nonFavGridModel_;
    StationGridModel& destination = on ? nonFavGridModel_ : serverGridModel_;
    std::vector<StationRow> kept;
    std::vector<StationRow> moved;
    const int last = source.gridRowCount() - 1;
    for (int n = last; n >= 1; --n) {
        const StationRow& row = source.row(n);
        // Ticked rows and rows without an address stay. This method puts only unticked rows into
        // the hidden grid, so switching the view off brings back those that have an address.
        if ((row.hasCheckBox && row.checked) || row.cells[ColAddress].isEmpty()) {
            kept.push_back(row);
            continue;
        }
        StationRow copy;
        copy.cells = row.cells; // texts only: pictures and check boxes stay behind
        if (!on) {
            // The picture was not copied, so it is worked out again from the ping: 300 is good,
            // 301 to 500 fair and 501 poor. A row whose name cell reads NotResponding is poor
            // whatever its ping.
            const std::int32_t ping = intOr(copy.cells[ColPing], NoPing);
            if (ping > 500 || copy.cells[ColName] == NotResponding)
                copy.namePicture = PicPingPoor;
            else
                copy.namePicture = ping <= 300 ? PicPingGood : PicPingFair;
            // A returning row needs its box again to be tickable, and the box starts empty because
            // a ticked row would not have been moved.
            copy.hasCheckBox = true;
            copy.checked = false;
        }
        moved.push_back(std::move(copy));
    }
    std::reverse(kept.begin(), kept.end());

    std::vector<StationRow> destinationRows;
    for (int n = 1; n < destination.gridRowCount(); ++n)
        destinationRows.push_back(destination.row(n));
    for (StationRow& row : moved)
        destinationRows.push_back(std::move(row));
    // The blank row a reset leaves goes once real rows follow it.
    if (destinationRows.size() >= 2 && destinationRows.front().cells[ColAddress].isEmpty())
        destinationRows.erase(destinationRows.begin());

    source.setRows(std::move(kept)); // an emptied grid keeps one blank row
    destination.setRows(std::move(destinationRows));
}

void MainWindowBase::configure_buttClick() {
    configForm_->openModal();
}

void MainWindowBase::help_buttClick() {}

void MainWindowBase::company_buttClick() {
    openUrl(serverSetting("homepage"));
}

void MainWindowBase::corv_buttClick() {
    openUrl(serverSetting("makerpage"));
}

// Keeps the logo button 4 pixels above the panel's bottom edge, but never higher than its starting
// place at 344. With the button 121 high, a 492-high panel puts it at 492 - 121 - 4 = 367, and a
// panel under 469 leaves it at 344.
void MainWindowBase::mainpanelResize() {
    corv_butt->move(corv_butt->x(), std::max(344, mainpanel->height() - corv_butt->height() - 4));
    mainpanel->update();
}

// Only looks on: the event is passed to the base class, so the panel still handles its own resize.
bool MainWindowBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainpanel && event->type() == QEvent::Resize)
        mainpanelResize();
    return QMainWindow::eventFilter(watched, event);
}

// A close during a pass is refused and remembered, and the refresh loop calls close again when the
// pass has ended. The placement is therefore saved only on the close that is accepted, along with
// the screen's size and density, or an empty size and 96 if there is no screen.
void MainWindowBase::closeEvent(QCloseEvent* event) {
    if (query_->busy()) {
        closeAfterPass_ = true;
        query_->requestAbort();
        event->ignore();
        return;
    }
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    saveWindowPlacement(geometry(), s ? s->size() : QSize(), s ? int(s->logicalDotsPerInch()) : 96);
    event->accept();
}

} // namespace tunemark
