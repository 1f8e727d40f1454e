#pragma once

#include <QSortFilterProxyModel>

#include <vector>

namespace tunemark {

class StationGridModel;

// The favourites view over the station grid. Switched on, it shows the rows whose box was
// ticked at that moment (and rows without an address); unticking a row later leaves it in
// view until the view is applied again, as the person expects of a list they are editing.
// Switched off, every row shows again and the favourites lead, the others following in their
// order, with a fresh ping light and without the listeners picture.
class FavouritesFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FavouritesFilter(StationGridModel& grid, QObject* parent = nullptr);

    bool isOn() const { return on_; }
    // Applies the view to the rows as they stand now.
    void apply(bool on);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    StationGridModel& grid_;
    bool on_ = false;
    std::vector<bool> shown_; // by source model row, taken when the view was applied
};

} // namespace tunemark
