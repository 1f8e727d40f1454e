#include "mainwindow/stationgridview.h"

#include "artwork/artwork.h"
#include "model/stationgridmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace tunemark {
namespace {

constexpr int PictureSize = 14;
constexpr std::array<int, StationColumnCount> DefaultWidths = {19,  413, 53, 57, 46,
                                                               120, 64,  64, 64};

class StationCellDelegate final : public QStyledItemDelegate {
public:
    StationCellDelegate(StationGridView& view) : QStyledItemDelegate(&view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() == ColFavourite) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        // Background and selection from the style; picture and text are ours.
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        QRect area = option.rect.adjusted(2, 0, -2, 0);
        const QVariant picture = index.data(StationGridModel::PictureRole);
        if (picture.isValid()) {
            const QPixmap pixmap =
                artwork::gridPicture(picture.toInt(), painter->device()->devicePixelRatioF());
            const QPoint at(area.left(), area.top() + (area.height() - PictureSize) / 2);
            painter->drawPixmap(at, pixmap);
            area.setLeft(area.left() + PictureSize + 2);
        }
        QColor colour = opt.palette.color(
            option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        if (view_.marksPlayed() && index.column() == ColName &&
            view_.gridModel().cellText(index.row() + 1, ColPlayMark).startsWith('+'))
            colour = QColor(255, 0, 0);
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

StationGridView::StationGridView(StationGridModel& model, QWidget* parent)
    : QTableView(parent), model_(model) {
    setHorizontalHeader(new StationHeader(this));
    setModel(&model_);
    setItemDelegate(new StationCellDelegate(*this));
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    verticalHeader()->hide();
    // Fixed heights keep a grid of 100,000 rows as quick as one of ten.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(207,207,159); "
                       "border: 0px; border-right: 1px solid rgb(170,170,130); padding: 0 2px; }"));
    for (int c = 0; c < StationColumnCount; ++c)
        setColumnWidth(c, DefaultWidths[static_cast<std::size_t>(c)]);
    setExtraColumnsHidden(true);
    syncSortMark();

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { emit sortRequested(column); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit cellDoubleClicked(index.row() + 1, index.column());
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    emit cellSelected(current.row() + 1, current.column());
            });
    connect(&model_, &QAbstractItemModel::layoutChanged, this, [this] { syncSortMark(); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { syncSortMark(); });
}

void StationGridView::setExtraColumnsHidden(bool hidden) {
    extraColumnsHidden_ = hidden;
    setColumnHidden(ColUrl, hidden);
    setColumnHidden(ColPlayMark, hidden);
}

void StationGridView::syncSortMark() {
    horizontalHeader()->setSortIndicator(model_.sortColumn(), model_.sortOrder());
}

bool StationGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.column() == ColFavourite)
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("Click to add to your favorites list"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

} // namespace tunemark
