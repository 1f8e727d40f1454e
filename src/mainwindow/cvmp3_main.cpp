#include "mainwindow/cvmp3_main.h"

#include "mainwindow/stationgridview.h"
#include "model/netutils.h"
#include "model/settingsstore.h"
#include "platform/seams.h"
#include "query/listformat.h"
#include "query/mp3query.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tunemark {
namespace {

const char* const WindowCaption = "Tunemark - Beta 0.91";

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

Tcvmp3_form::Tcvmp3_form(const Options& options, QWidget* parent) : Tcv_form(options, parent) {
    genreGroup_ = new QButtonGroup(this);
    genreGroup_->setExclusive(true);
    for (const GenreInfo& genre : Genres()) {
        QToolButton* button = genreButtonFor(mainpanel, genre);
        genreGroup_->addButton(button, genre.tag);
    }
    genreButton(1)->setChecked(true);
    connect(genreGroup_, &QButtonGroup::idClicked, this, &Tcvmp3_form::genre1Click);

    // The web-page button of the chat area.
    auto* chatBar = new QHBoxLayout(Panel1);
    chatBar->setContentsMargins(4, 4, 4, 4);
    joinweb_butt = new QToolButton(Panel1);
    joinweb_butt->setText(QStringLiteral("Web Page"));
    joinweb_butt->setToolTip(QStringLiteral("Visit the web page for the selected server"));
    chatBar->addWidget(joinweb_butt, 0, Qt::AlignLeft | Qt::AlignTop);
    connect(joinweb_butt, &QToolButton::clicked, this, &Tcvmp3_form::joinweb_buttClick);

    SelectGenreButton(IntOr(ReadSetting("genre"), 1));
    const Genre genre = CurrentGenreButton();
    targetChannel_ =
        genre.tag == 1 ? QStringLiteral("#tunemark") : QLatin1Char('#') + genre.caption;
    setPanelText(3, targetChannel_);

    // The configuration dialog applied these while only the generic window existed.
    ApplyDisplayOptions();
    setWindowTitle(QString::fromLatin1(WindowCaption));
    serverGridModel_.SetCellText(
        1, ColName, "Click a genre button on the left to see servers and start the music");

    connect(&serverGridView(), &StationGridView::cellDoubleClicked, this,
            &Tcvmp3_form::server_gridDblClickCell);
    connect(&serverGridView(), &StationGridView::cellSelected, this,
            &Tcvmp3_form::server_gridSelectCell);
    connect(&serverGridView(), &StationGridView::sortRequested, this,
            &Tcvmp3_form::server_gridSortRequested);
}

Tcvmp3_form::~Tcvmp3_form() = default;

QToolButton* Tcvmp3_form::genreButton(int tag) const {
    return qobject_cast<QToolButton*>(genreGroup_->button(tag));
}

Tcvmp3_form::Genre Tcvmp3_form::CurrentGenreButton() const {
    for (const GenreInfo& g : Genres()) {
        if (const QToolButton* b = genreButton(g.tag); b && b->isChecked())
            return Genre{g.tag, b->text()};
    }
    return Genre{1, QString()};
}

void Tcvmp3_form::SelectGenreButton(int tag) {
    if (QToolButton* button = genreButton(tag))
        button->setChecked(true);
}

void Tcvmp3_form::ApplyDisplayOptions() {
    corv_butt->show();
    bannerimg->setVisible(showBanners_);
}

void Tcvmp3_form::genre1Click(int tag) {
    WriteSetting("genre", QByteArray::number(tag));
    if (query_->Idle()) {
        refresh_butt->click();
    } else {
        query_->RequestAbort();
        restartRequested_ = true;
    }
}

void Tcvmp3_form::server_gridSortRequested(int column) {
    // The pass writes rows by position; reordering them under it is refused.
    if (!query_->Busy())
        serverGridModel_.sort(column, column == serverGridModel_.SortColumn() &&
                                              serverGridModel_.SortOrder() == Qt::AscendingOrder
                                          ? Qt::DescendingOrder
                                          : Qt::AscendingOrder);
    serverGridView().syncSortMark();
}

void Tcvmp3_form::server_gridSelectCell(int gridRow, int column) {
    if (gridRow < 1 || column < 0)
        return;
    const QByteArray address = serverGridModel_.CellText(gridRow, ColAddress);
    if (gridRow != selectedRow_ && !address.isEmpty())
        query_->ShowDetails(serverGridModel_, &infoGridModel_, address, gridRow);
    selectedRow_ = gridRow;
    joinweb_butt->setEnabled(!serverGridModel_.CellText(gridRow, ColUrl).isEmpty());
}

void Tcvmp3_form::server_gridDblClickCell(int gridRow, int column) {
    if (gridRow < 1 || column < 0)
        return;
    const QByteArray address = serverGridModel_.CellText(gridRow, ColAddress);
    if (IsAddressText(address))
        query_->Launch(address, config_);
    if (!address.isEmpty()) {
        serverGridModel_.SetCellText(gridRow, ColPlayMark,
                                     '+' + serverGridModel_.CellText(gridRow, ColPlayMark));
    }
}

void Tcvmp3_form::joinweb_buttClick() {
    if (selectedRow_ < 1)
        return;
    const QByteArray page = serverGridModel_.CellText(selectedRow_, ColUrl);
    if (page.isEmpty())
        userInterface().showMessage(MessageKind::Information, QStringLiteral("Information"),
                                    QStringLiteral("No web page listed for that server"));
    else
        OpenUrl(page);
}

} // namespace tunemark
