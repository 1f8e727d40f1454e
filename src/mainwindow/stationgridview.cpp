/*
 * Draws the station table and reports double clicks, selection and Enter as rows of the grid
 * model, translating them where a proxy stands between. The name column gets the width the other
 * shown columns leave, with nameFloor_ as its lower bound, and settingWidths_ tells the view's own
 * width changes from the person's. Once showLogos has been called, painting drives the pictures: a
 * paint starts a short timer, its timeout asks the store for the rows on screen, and an arrival
 * repaints them. The delegate then fetches the finished picture through namePicture.
 */
#include "mainwindow/stationgridview.h"

#include "artwork/artwork.h"
#include "logos/logostore.h"
#include "model/stationgridmodel.h"
#include "platform/palette.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <array>

namespace tunemark {
namespace {

constexpr int PictureSize = 14;

// Leaves the favourite column to the standard delegate, which draws its check box, and paints the
// other cells by hand so that up to two pictures can stand before the text. The view is the
// delegate's parent, so view_ stays valid as long as the delegate lives.
class StationCellDelegate final : public QStyledItemDelegate {
public:
    explicit StationCellDelegate(StationGridView& view) : QStyledItemDelegate(&view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() == ColFavourite) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // initStyleOption fills a copy with the model's text and palette. The text is then taken
        // out, because it is drawn last, in whatever room the pictures leave.
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        // Background and selection from the style; picture and text are ours.
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        // The left edge of this area moves right past each picture. In a cell that starts at x =
        // 100, the first picture stands at 102 and moves the edge to 118; a logo there moves it to
        // 135, where the name begins. In a 16-pixel row a 14-pixel picture gets (16 - 14) / 2 = 1
        // pixel above it.
        QRect area = option.rect.adjusted(2, 0, -2, 0);
        const QVariant picture = index.data(StationGridModel::PictureRole);
        if (picture.isValid()) {
            const QPixmap pixmap =
                artwork::gridPicture(picture.toInt(), painter->device()->devicePixelRatioF());
            const QPoint at(area.left(), area.top() + (area.height() - PictureSize) / 2);
            painter->drawPixmap(at, pixmap);
            area.setLeft(area.left() + PictureSize + 2);
        }
        if (index.column() == ColName) {
            if (const QPixmap logo =
                    view_.namePicture(index, painter->device()->devicePixelRatioF());
                !logo.isNull()) {
                const QPoint at(area.left(), area.top() + (area.height() - PictureSize) / 2);
                painter->drawPixmap(at, logo);
                area.setLeft(area.left() + PictureSize + 3);
            }
        }
        // The order of the tests decides: a played name is red even if its stream is broken, and
        // both marks replace the highlighted text colour of a selected row.
        QColor colour = opt.palette.color(
            option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        if (view_.marksPlayed() && index.column() == ColName &&
            index.data(StationGridModel::PlaysRole).toInt() > 0)
            colour = QColor(255, 0, 0);
        else if (index.column() == ColName && index.data(StationGridModel::BrokenRole).toBool())
            colour = opt.palette.color(QPalette::Disabled, QPalette::Text); // a broken stream
        // The painter is shared with the cells drawn after this one, so the pen is put back.
        painter->save();
        painter->setPen(colour);
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    StationGridView& view_;
};

// Puts the favourites mark into the heading of column 0.
class StationHeader final : public QHeaderView {
public:
    explicit StationHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // The standard heading goes first, since its background would otherwise cover the picture.
    // Sections whose model gives no picture stay as they are.
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        QHeaderView::paintSection(painter, rect, section);
        const QVariant picture =
            model()->headerData(section, Qt::Horizontal, StationGridModel::PictureRole);
        if (!picture.isValid())
            return;
        const QPixmap pixmap = artwork::gridPicture(picture.toInt(), devicePixelRatioF());
        painter->drawPixmap(rect.center() - QPoint(PictureSize / 2, PictureSize / 2), pixmap);
    }
};

} // namespace

StationGridView::StationGridView(QAbstractItemModel& shown, StationGridModel& grid, QWidget* parent)
    : QTableView(parent), shown_(shown), grid_(grid) {
    setHorizontalHeader(new StationHeader(this));
    // The model has to be set before the widths and the connections below: the header has no
    // sections without it, and setModel creates the selection model whose currentChanged is
    // connected here. A later setModel would bring a new selection model without that connection.
    setModel(&shown_);
    setItemDelegate(new StationCellDelegate(*this));
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows are selected, so Tab has no cell to move to; it moves on to the next control.
    setTabKeyNavigation(false);
    setMouseTracking(true);
    verticalHeader()->hide();
    // Fixed heights keep a grid of 100,000 rows as quick as one of ten.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; border: 0px; "
                       "border-right: 1px solid rgb(170,170,130); padding: 0 2px; }")
            .arg(palette::background.name()));
    applyColumnWidths();
    syncSortMark();

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { emit sortRequested(column); });
    // A column the person widened keeps its width, and the name column gives or takes the
    // difference; a name column the person set keeps at least that width.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                // Without this test the width that fitNameColumn gives the name column would
                // become its floor. With 1000 pixels of room and 300 taken by the others, the
                // floor would rise to 700, and the column could not shrink to 500 when the room
                // falls to 800.
                if (settingWidths_)
                    return;
                // A name column dragged to 100 pixels gives a floor of 160. The column itself
                // stays at 100 until the next call of fitNameColumn.
                if (column == ColName)
                    nameFloor_ = std::max(MinimumNameWidth, width);
                else
                    fitNameColumn();
            });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit cellDoubleClicked(gridRowAt(index), index.column());
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    emit cellSelected(gridRowAt(current), current.column());
            });
    // The mark is read back from the grid model after a sort or a reload, so it shows the order
    // the rows really have and not the heading last clicked.
    connect(&grid_, &QAbstractItemModel::layoutChanged, this, [this] { syncSortMark(); });
    connect(&grid_, &QAbstractItemModel::modelReset, this, [this] { syncSortMark(); });
}

// Signals pass their rows through here. With a proxy in shown_ the index is mapped to its source;
// without one the view's row is already the grid's row. An invalid index gives -1.
int StationGridView::gridRowAt(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid())
        return -1;
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(&shown_))
        return proxy->mapToSource(viewIndex).row();
    return viewIndex.row();
}

// A row outside the grid, or one the proxy filters out, leaves the selection alone. Selecting also
// moves the current cell, so cellSelected is emitted when that changes.
void StationGridView::selectGridRow(int row) {
    if (row < 0 || row >= grid_.rowCount())
        return;
    QModelIndex at = grid_.index(row, 0);
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(&shown_))
        at = proxy->mapFromSource(at);
    if (at.isValid())
        selectRow(at.row());
}

// Sets the starting widths, visibility and order of the columns. It measures with the fonts in
// force at the time of the call, so a later change of font does not alter the widths.
void StationGridView::applyColumnWidths() {
    // The designed widths, widened where the desktop's font needs more for a typical cell.
    const QFontMetrics cells(font());
    const QFontMetrics headings(horizontalHeader()->font());
    // Wide enough for a typical cell and for the heading with its sort mark.
    const auto fit = [&](int designed, int column, const char* sample, int picture) {
        const QString heading = grid_.headerData(column, Qt::Horizontal).toString();
        return std::max({designed, cells.horizontalAdvance(QLatin1String(sample)) + picture + 8,
                         headings.horizontalAdvance(heading) + 20});
    };
    // Entries are in the order of the logical column numbers, as the loop below uses the index as
    // the column. A new column needs its width at the matching place.
    const int widths[StationColumnCount] = {19,
                                            413,
                                            fit(53, ColPing, "9999", 0),
                                            fit(57, ColListeners, "9999/9999", PictureSize + 2),
                                            fit(46, ColBitrate, "320", 0),
                                            fit(120, ColUptime, "365d 23h 59m", 0),
                                            64,
                                            64,
                                            fit(46, ColCodec, "AAC+", 0),
                                            fit(80, ColCountry, "Netherlands", 0),
                                            fit(46, ColVotes, "99999", 0)};
    // The visual index of the uptime column is looked up anew for each move, which keeps codec,
    // country and votes in that order. Uptime starts at 5; codec takes 5 and pushes it to 6,
    // country takes 6, votes takes 7, and uptime ends at 8.
    settingWidths_ = true;
    for (int c = 0; c < StationColumnCount; ++c) {
        setColumnWidth(c, widths[c]);
        // The station's address and web page are the window's, never the person's; what only
        // some directories tell shows when the list came from one of them.
        setColumnHidden(c, isAlwaysHidden(c) || isDirectoryColumn(c));
    }
    // Those columns stand before the wide uptime column, where they can be seen.
    for (const int c : {ColCodec, ColCountry, ColVotes})
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(c),
                                        horizontalHeader()->visualIndex(ColUptime));
    settingWidths_ = false;
}

bool StationGridView::isAlwaysHidden(int column) {
    return column == ColAddress || column == ColUrl;
}

bool StationGridView::isDirectoryColumn(int column) {
    return column == ColCodec || column == ColCountry || column == ColVotes;
}

// Acts on directory columns alone, and just when the state changes: being hidden equals the wish
// to be shown. The name column is then refitted, since the room left for it has changed.
void StationGridView::setColumnShown(int column, bool shown) {
    if (isDirectoryColumn(column) && isColumnHidden(column) == shown) {
        setColumnHidden(column, !shown);
        fitNameColumn();
    }
}

// With 800 pixels of room and 300 taken by the other shown columns the name gets 500. With 400 of
// room it would get 100, so a floor of 160 wins and the columns overflow into the scroll bar. The
// flag is false on return, so a caller that has set it must make this its last width change, as
// restoreColumnState does.
void StationGridView::fitNameColumn() {
    const int available = viewport()->width();
    if (available <= 0)
        return;
    int others = 0;
    for (int c = 0; c < StationColumnCount; ++c) {
        if (c != ColName && !isColumnHidden(c))
            others += columnWidth(c);
    }
    settingWidths_ = true;
    setColumnWidth(ColName, std::max(nameFloor_, available - others));
    settingWidths_ = false;
}

void StationGridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitNameColumn();
}

// The name column is set to its floor just for the saving and then put back. A floor of 160 shown
// at 700 is saved as 160, so the state carries the person's width and not the window's room. The
// flag keeps both resizes from changing nameFloor_.
QByteArray StationGridView::columnState() {
    QHeaderView* header = horizontalHeader();
    const int shown = header->sectionSize(ColName);
    settingWidths_ = true;
    header->resizeSection(ColName, nameFloor_);
    QByteArray state = header->saveState();
    header->resizeSection(ColName, shown);
    settingWidths_ = false;
    return state;
}

// Applies a saved state, then overrules the parts of it that belong to the program. The header's
// state and the visible columns are noted first, as restoreState overwrites both.
bool StationGridView::restoreColumnState(const QByteArray& state) {
    QHeaderView* header = horizontalHeader();
    const QByteArray before = header->saveState();
    std::array<bool, StationColumnCount> shownBefore{};
    for (int c = 0; c < StationColumnCount; ++c)
        shownBefore[c] = !isColumnHidden(c);
    settingWidths_ = true;
    // The guard clears the flag on the failing return as well as on the good one. Left set, it
    // would make the view ignore the person's later resizing.
    const auto done = qScopeGuard([this] { settingWidths_ = false; });
    // An empty state, one the header cannot read and one that leaves another number of columns all
    // end the same way: the old state goes back.
    if (state.isEmpty() || !header->restoreState(state) || header->count() != StationColumnCount) {
        header->restoreState(before);
        return false;
    }
    // Which columns show, and how the grid sorts, are not the person's to keep here.
    for (int c = 0; c < StationColumnCount; ++c) {
        // Directory columns keep the visibility they had before the call, whatever the saved state
        // says, because that depends on the list now shown.
        setColumnHidden(c, isAlwaysHidden(c) || (isDirectoryColumn(c) && !shownBefore[c]));
        // A shown column that comes back narrower than the header's minimum gets the default
        // width, so it can still be seen and dragged.
        if (!isColumnHidden(c) && columnWidth(c) < header->minimumSectionSize())
            setColumnWidth(c, header->defaultSectionSize());
    }
    // A header state also carries resize modes and a sort indicator, so both are set again here.
    header->setSectionResizeMode(QHeaderView::Interactive);
    syncSortMark();
    // columnState saved the name column at its floor, so the restored width is the floor again. It
    // must be read before fitNameColumn stretches the column.
    nameFloor_ = std::max(MinimumNameWidth, header->sectionSize(ColName));
    fitNameColumn();
    return true;
}

void StationGridView::syncSortMark() {
    horizontalHeader()->setSortIndicator(grid_.sortColumn(), grid_.sortOrder());
}

void StationGridView::keyPressEvent(QKeyEvent* event) {
    // The item view would report Enter as "activated", which some styles also send for a
    // single click; playing is tied to the key itself so a click never starts the player.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        emit playRequested(gridRowAt(currentIndex()));
        event->accept();
        return;
    }
    // Space ticks the current row's favourite box, whichever cell of the row is current.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        currentIndex().isValid()) {
        const QModelIndex box = currentIndex().siblingAtColumn(ColFavourite);
        // A row without a check state, or with a box that cannot be ticked, falls through and
        // leaves Space to the table.
        const QVariant state = box.data(Qt::CheckStateRole);
        if (state.isValid() && (box.flags() & Qt::ItemIsUserCheckable)) {
            model()->setData(box, state.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                             Qt::CheckStateRole);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Meant to be called once, since another call would connect the timer and the store a second time.
// The update at the end causes a paint, and that paint starts the first request.
void StationGridView::showLogos(LogoStore& store) {
    logos_ = &store;
    logoAsk_.setSingleShot(true);
    logoAsk_.setInterval(50);
    connect(&logoAsk_, &QTimer::timeout, this, &StationGridView::askForLogos);
    connect(&store, &LogoStore::arrived, this, [this](const QByteArray& address) {
        if (onScreen_.contains(address))
            viewport()->update();
    });
    viewport()->update();
}

// Gives the scaled logo if the store has one, and a drawn cover until then. A logo that arrives
// later is looked up under another key, so the cached cover does not hide it.
QPixmap StationGridView::namePicture(const QModelIndex& viewIndex, qreal dpr) const {
    if (!logos_)
        return {};
    const QModelIndex row = viewIndex.siblingAtColumn(ColAddress);
    // The hint and placeholder rows before a list arrives have no station.
    if (row.data().toString().isEmpty())
        return {};
    const QByteArray address = viewIndex.data(StationGridModel::LogoRole).toByteArray();
    const QImage logo = address.isEmpty() ? QImage() : logos_->logo(address);
    const QString name = viewIndex.siblingAtColumn(ColName).data().toString();
    // The first letter keeps covers and logos apart, and the ratio keeps screens apart: the cover
    // for "Jazz" at ratio 2 has the key "cJazz@2".
    const QString key = (logo.isNull() ? QStringLiteral("c") + name
                                       : QStringLiteral("l") + QString::fromUtf8(address)) +
                        QLatin1Char('@') + QString::number(dpr);
    if (const QPixmap* kept = pictures_.object(key))
        return *kept;
    QPixmap picture;
    if (logo.isNull()) {
        picture = artwork::stationCover(name, QSize(PictureSize, PictureSize), dpr);
    } else {
        // At ratio 2 the logo is scaled to fit 28 x 28 device pixels, and setting the ratio makes
        // it take up 14 x 14 on screen. A logo that is not square comes out smaller on one side.
        picture = QPixmap::fromImage(logo.scaled(QSize(PictureSize, PictureSize) * dpr,
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(dpr);
    }
    // The cache owns the copy it is given and may delete it when later pictures push it out, so
    // the caller gets a pixmap by value and never a pointer into the cache.
    pictures_.insert(key, new QPixmap(picture));
    return picture;
}

// Collects the logo addresses of the visible rows from top to bottom. In an empty grid rowAt(0) is
// -1, so the loop does not run and the list stays empty.
void StationGridView::askForLogos() {
    if (!logos_ || !model())
        return;
    const int rows = model()->rowCount();
    const int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    // rowAt gives -1 below the last row. Twenty rows of 16 pixels fill 320 of a 500-pixel
    // viewport, so the loop ends at row 19.
    if (last < 0)
        last = rows - 1;
    QList<QByteArray> shown;
    for (int r = std::max(first, 0); first >= 0 && r <= last; ++r) {
        const QByteArray address =
            model()->index(r, ColName).data(StationGridModel::LogoRole).toByteArray();
        if (!address.isEmpty())
            shown.append(address);
    }
    // Repaints that leave the same rows in view, such as the one after an arrival, end here and do
    // not trouble the store again.
    if (shown == onScreen_)
        return;
    onScreen_ = shown;
    logos_->want(onScreen_);
}

bool StationGridView::viewportEvent(QEvent* event) {
    // A running timer is not restarted. Otherwise steady scrolling, with a paint more often than
    // every 50 ms, would put the request off until the scrolling stopped.
    if (event->type() == QEvent::Paint && logos_ && !logoAsk_.isActive())
        logoAsk_.start();
    // Tips are settled here and the event goes no further. The favourite column has a fixed text
    // whatever the model says, and a cell without a tip hides the one still showing.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
        if (index.isValid() && index.column() == ColFavourite)
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("Click to add to your favorites list"), viewport());
        else if (!tip.isEmpty())
            QToolTip::showText(help->globalPos(), tip, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

} // namespace tunemark
