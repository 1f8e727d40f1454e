#pragma once

#include <QCache>
#include <QPixmap>
#include <QTableView>
#include <QTimer>

namespace tunemark {

class LogoStore;
class StationGridModel;

// The station grid on screen: fixed 16-pixel rows, pictures before the text, check boxes in
// column 0 only, no grid lines, whole-row selection, every shown column with its heading and a
// horizontal scroll bar when they do not fit. The station's address and web page stay out of
// sight. Columns can be widened and moved; until the person has arranged them, the name column
// takes the width the others leave. It shows the grid through the favourites view and speaks in
// rows of the grid model to the window, whatever the view hides or shows. Sorting is the
// window's decision: a heading click only asks for it.
class StationGridView final : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeight = 16;
    // The name column is never made narrower than this to fit the others in.
    static constexpr int MinimumNameWidth = 160;

    // `shown` is a proxy over `grid` (or the grid itself).
    StationGridView(QAbstractItemModel& shown, StationGridModel& grid, QWidget* parent = nullptr);

    // Shows each station's picture before its name: its own from the store, which outlives the
    // view, or its drawn cover. Only the rows on screen are asked for.
    void showLogos(LogoStore& store);
    // The picture the name cell of the view's row shows; null for none.
    QPixmap namePicture(const QModelIndex& viewIndex, qreal dpr) const;
    // The pictures of the rows on screen, in their order, as last asked for.
    const QList<QByteArray>& logosOnScreen() const { return onScreen_; }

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

    // The widths and order of the columns as the person left them, and back; the name column
    // at the person's width, not at the room a wide window gave it. A state that cannot be
    // read changes nothing and returns false.
    QByteArray columnState();
    bool restoreColumnState(const QByteArray& state);

signals:
    void sortRequested(int column);
    void cellDoubleClicked(int row, int column);
    void cellSelected(int row, int column);
    // Enter or Return on the current row.
    void playRequested(int row);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The station's address and web page.
    static bool isAlwaysHidden(int column);
    // Codec, country and votes: shown only for lists that carry them.
    static bool isDirectoryColumn(int column);
    void applyColumnWidths();
    void fitNameColumn();
    void askForLogos();

    QAbstractItemModel& shown_;
    StationGridModel& grid_;
    bool marksPlayed_ = false;
    // The name column takes whatever room the others leave, but is never narrower than this:
    // the least a name needs, or the width the person (or a restored state) gave it.
    int nameFloor_ = MinimumNameWidth;
    bool settingWidths_ = false; // the view itself is setting widths
    LogoStore* logos_ = nullptr;
    QTimer logoAsk_; // a painted view asks for the pictures of its rows, at most every 50 ms
    QList<QByteArray> onScreen_;
    // Pictures at the grid's size, so a scroll draws none again: logos by address, covers by
    // name.
    mutable QCache<QString, QPixmap> pictures_{2000};
};

} // namespace tunemark
