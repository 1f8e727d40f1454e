#pragma once

#include <QTableView>

namespace tunemark {

class StationGridModel;

// The station grid on screen: fixed 16-pixel rows, pictures before the text, check boxes in
// column 0 only, no grid lines, whole-row selection and no horizontal scroll bar, so columns
// past the wide uptime column stay out of sight. It shows the grid through the favourites view
// and speaks in rows of the grid model to the window, whatever the view hides or shows. Sorting
// is the window's decision: a heading click only asks for it.
class StationGridView final : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeight = 16;
    static constexpr int UptimeWidth = 2000;

    // `shown` is a proxy over `grid` (or the grid itself).
    StationGridView(QAbstractItemModel& shown, StationGridModel& grid, QWidget* parent = nullptr);

    // Shows or hides a column only some directories fill (codec, country, votes).
    void setColumnShown(int column, bool shown);
    // Whether names of double-clicked rows are drawn in red.
    void setMarksPlayed(bool on) { marksPlayed_ = on; }
    bool marksPlayed() const { return marksPlayed_; }
    // Shows the sort mark on the model's current sort column.
    void syncSortMark();
    // Selects the view's row of a grid row, if it is in view.
    void selectGridRow(int row);
    // The grid row that a row of this view shows; -1 for none.
    int gridRowAt(const QModelIndex& viewIndex) const;

signals:
    void sortRequested(int column);
    void cellDoubleClicked(int row, int column);
    void cellSelected(int row, int column);
    // Enter or Return on the current row.
    void playRequested(int row);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColumnWidths();

    QAbstractItemModel& shown_;
    StationGridModel& grid_;
    bool marksPlayed_ = false;
};

} // namespace tunemark
