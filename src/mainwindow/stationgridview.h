#pragma once

#include <QPixmap>
#include <QTableView>

#include <array>

namespace tunemark {

class StationGridModel;

// The station grid on screen: fixed 16-pixel rows, pictures before the text, check boxes in
// column 0 only, no grid lines, whole-row selection and no horizontal scroll bar, so columns
// past the wide uptime column stay out of sight. Sorting is the window's decision: a heading
// click only asks for it.
class StationGridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeight = 16;

    explicit StationGridView(StationGridModel& model, QWidget* parent = nullptr);

    StationGridModel& gridModel() const { return model_; }
    // Whether names of double-clicked rows are drawn in red.
    void setMarksPlayed(bool on) { marksPlayed_ = on; }
    bool marksPlayed() const { return marksPlayed_; }
    // Shows the sort mark on the model's current sort column.
    void syncSortMark();
    // Columns 7 and 8 (page and play mark) are only for the program's own use; hidden unless
    // asked for.
    bool extraColumnsHidden() const { return extraColumnsHidden_; }
    void setExtraColumnsHidden(bool hidden);

signals:
    void sortRequested(int column);
    void cellDoubleClicked(int gridRow, int column);
    void cellSelected(int gridRow, int column);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    StationGridModel& model_;
    bool marksPlayed_ = false;
    bool extraColumnsHidden_ = true;
};

} // namespace tunemark
