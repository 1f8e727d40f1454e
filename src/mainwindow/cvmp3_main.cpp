/*
 * Adds the genre buttons, the web-page button and the grid's click handlers to the generic frame.
 * A genre's tag ties the parts together: it places the button, serves as its id in the button
 * group and is the value stored under "genre". A genre click stores the tag and then starts a
 * refresh or, during a pass, aborts it and asks the base window's loop for another turn. Selecting
 * a row sets selectedRow_, which the web-page button later uses to find its address.
 */
#include "mainwindow/cvmp3_main.h"

#include "mainwindow/stationgridview.h"
#include "model/netutils.h"
#include "model/settingsstore.h"
#include "platform/seams.h"
#include "query/listformat.h"
#include "query/stationdirectory.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tunemark {
namespace {

const char* const WindowCaption = "Tunemark - Beta 0.91";

// Tags count from 1 and fill two columns from left to right: tag 1 lands at (8, 96), tag 2 at (64,
// 96) and tag 5, index 4, at (8, 128). The width of 57 on a step of 56 lets neighbours share their
// one-pixel border. Fifteen rows end at 336, just above the logo button at 344; a sixteenth would
// run into it.
QToolButton* genreButtonFor(QWidget* parent, const GenreInfo& genre) {
    auto* button = new QToolButton(parent);
    const int index = genre.tag - 1;
    button->setGeometry(index % 2 == 0 ? 8 : 64, 96 + (index / 2) * 16, 57, 16);
    button->setText(QString::fromLatin1(genre.caption));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { color: rgb(178,178,143); background: rgb(47,40,47); border: 1px solid "
        "rgb(90,80,90); border-radius: 2px; padding: 0; }"
        "QToolButton:checked { color: rgb(47,40,47); background: rgb(178,178,143); }"
        "QToolButton:hover:!checked { background: rgb(75,64,75); }"));
    return button;
}

} // namespace

MainWindow::MainWindow(const Options& options, QWidget* parent) : MainWindowBase(options, parent) {
    genreGroup_ = new QButtonGroup(this);
    genreGroup_->setExclusive(true);
    for (const GenreInfo& genre : genres()) {
        QToolButton* button = genreButtonFor(mainpanel, genre);
        genreGroup_->addButton(button, genre.tag);
    }
    // Tag 1 is checked first as the fallback: selectGenreButton below changes nothing if the
    // stored tag has no button. Checking a button from code does not emit idClicked, so restoring
    // the genre starts no refresh.
    genreButton(1)->setChecked(true);
    connect(genreGroup_, &QButtonGroup::idClicked, this, &MainWindow::genre1Click);

    // The web-page button of the chat area.
    auto* chatBar = new QHBoxLayout(Panel1);
    chatBar->setContentsMargins(4, 4, 4, 4);
    joinweb_butt = new QToolButton(Panel1);
    joinweb_butt->setText(QStringLiteral("Web Page"));
    joinweb_butt->setToolTip(QStringLiteral("Visit the web page for the selected server"));
    chatBar->addWidget(joinweb_butt, 0, Qt::AlignLeft | Qt::AlignTop);
    connect(joinweb_butt, &QToolButton::clicked, this, &MainWindow::joinweb_buttClick);

    selectGenreButton(intOr(readSetting("genre"), 1));
    const Genre genre = currentGenreButton();
    // The channel is # and the button's caption, so a button reading Rock would give #Rock; tag 1
    // has a fixed name instead.
    targetChannel_ =
        genre.tag == 1 ? QStringLiteral("#tunemark") : QLatin1Char('#') + genre.caption;
    setPanelText(3, targetChannel_);

    // The configuration dialog applied these while only the generic window existed.
    applyDisplayOptions();
    setWindowTitle(QString::fromLatin1(WindowCaption));
    // Only the name cell is filled. The row has no address, so a double click on this hint
    // launches nothing and adds no play mark.
    serverGridModel_.setCellText(
        1, ColName, "Click a genre button on the left to see servers and start the music");

    connect(&serverGridView(), &StationGridView::cellDoubleClicked, this,
            &MainWindow::server_gridDblClickCell);
    connect(&serverGridView(), &StationGridView::cellSelected, this,
            &MainWindow::server_gridSelectCell);
    connect(&serverGridView(), &StationGridView::sortRequested, this,
            &MainWindow::server_gridSortRequested);
}

MainWindow::~MainWindow() = default;

QToolButton* MainWindow::genreButton(int tag) const {
    return qobject_cast<QToolButton*>(genreGroup_->button(tag));
}

// Asks the buttons themselves, so there is no second copy of the choice to keep in step. If none
// is checked, the result is tag 1 with an empty caption.
MainWindow::Genre MainWindow::currentGenreButton() const {
    for (const GenreInfo& g : genres()) {
        if (const QToolButton* b = genreButton(g.tag); b && b->isChecked())
            return Genre{g.tag, b->text()};
    }
    return Genre{1, QString()};
}

void MainWindow::selectGenreButton(int tag) {
    if (QToolButton* button = genreButton(tag))
        button->setChecked(true);
}

void MainWindow::applyDisplayOptions() {
    corv_butt->show();
    bannerimg->setVisible(showBanners_);
}

// The tag is stored before the refresh starts, so the choice is kept even if the pass is cut
// short. During a pass the flag makes the loop in refresh_buttClick run again; starting a refresh
// here would only act as a stop click.
void MainWindow::genre1Click(int tag) {
    writeSetting("genre", QByteArray::number(tag));
    if (!query_->busy()) {
        refresh_butt->click();
    } else {
        query_->abort();
        restartRequested_ = true;
    }
}

void MainWindow::server_gridSortRequested(int column) {
    // The pass writes rows by position; reordering them under it is refused.
    if (!query_->busy())
        serverGridModel_.sort(column, column == serverGridModel_.sortColumn() &&
                                              serverGridModel_.sortOrder() == Qt::AscendingOrder
                                          ? Qt::DescendingOrder
                                          : Qt::AscendingOrder);
    // Runs even when the sort was refused, so that the header's mark agrees with the order the
    // model really has. A first click on a column sorts it ascending, a second descending and a
    // third ascending again.
    serverGridView().syncSortMark();
}

void MainWindow::server_gridSelectCell(int gridRow, int column) {
    if (gridRow < 1 || column < 0)
        return;
    const QByteArray address = serverGridModel_.cellText(gridRow, ColAddress);
    // Details of the former station are dropped only when another row with an address is chosen;
    // clicking the same row again keeps them.
    if (gridRow != selectedRow_ && !address.isEmpty())
        infoGridModel_.resetGrid();
    selectedRow_ = gridRow;
    joinweb_butt->setEnabled(!serverGridModel_.cellText(gridRow, ColUrl).isEmpty());
}

void MainWindow::server_gridDblClickCell(int gridRow, int column) {
    if (gridRow < 1 || column < 0)
        return;
    const QByteArray address = serverGridModel_.cellText(gridRow, ColAddress);
    // Launching needs a proper address, while the play mark below needs only a non-empty one. Each
    // double click puts one more + in front, so two of them turn an empty mark into ++.
    if (isAddressText(address))
        query_->launch(address, config_);
    if (!address.isEmpty()) {
        serverGridModel_.setCellText(gridRow, ColPlayMark,
                                     '+' + serverGridModel_.cellText(gridRow, ColPlayMark));
    }
}

void MainWindow::joinweb_buttClick() {
    if (selectedRow_ < 1)
        return;
    // The button is enabled at the start and the grid can be refilled after a row was selected, so
    // the page is read afresh here and may be empty.
    const QByteArray page = serverGridModel_.cellText(selectedRow_, ColUrl);
    if (page.isEmpty())
        userInterface().showMessage(MessageKind::Information, QStringLiteral("Information"),
                                    QStringLiteral("No web page listed for that server"));
    else
        openUrl(page);
}

} // namespace tunemark
