#include "model/favouritesfilter.h"

#include "model/netutils.h"
#include "model/stationgridmodel.h"

namespace tunemark {
namespace {

bool keptInView(const StationRow& row) {
    return (row.hasCheckBox && row.checked) || row.cells[ColAddress].isEmpty();
}

// The light a row gets back when it returns from the hidden part of the view.
GridPicture returningPingLight(const StationRow& row) {
    const std::int32_t ping = intOr(row.cells[ColPing], NoPing);
    if (ping > 500 || row.cells[ColName] == NotResponding)
        return PicPingPoor;
    return ping <= 300 ? PicPingGood : PicPingFair;
}

} // namespace

FavouritesFilter::FavouritesFilter(StationGridModel& grid, QObject* parent)
    : QSortFilterProxyModel(parent), grid_(grid) {
    // Sorting is the grid model's own; the filter only hides rows.
    setDynamicSortFilter(false);
    setSourceModel(&grid);
    // A new set of rows (a pass, a sort) is filtered afresh by what it holds now.
    const auto refilter = [this] {
        if (on_)
            apply(true);
    };
    connect(&grid, &QAbstractItemModel::modelReset, this, refilter);
    connect(&grid, &QAbstractItemModel::layoutChanged, this, refilter);
}

void FavouritesFilter::apply(bool on) {
    const int last = grid_.gridRowCount() - 1;
    if (on) {
        shown_.assign(static_cast<std::size_t>(last), false);
        for (int r = 1; r <= last; ++r)
            shown_[static_cast<std::size_t>(r - 1)] = keptInView(grid_.row(r));
        on_ = true;
        invalidateFilter();
        return;
    }
    if (!on_)
        return;
    // The rows that were out of view come back behind the favourites, in their order.
    std::vector<StationRow> favourites;
    std::vector<StationRow> returning;
    for (int r = 1; r <= last; ++r) {
        const StationRow& row = grid_.row(r);
        const bool wasShown = static_cast<std::size_t>(r - 1) < shown_.size() &&
                              shown_[static_cast<std::size_t>(r - 1)];
        if (wasShown) {
            favourites.push_back(row);
            continue;
        }
        StationRow back;
        back.cells = row.cells;
        back.namePicture = returningPingLight(row);
        back.hasCheckBox = true;
        back.checked = false;
        returning.push_back(std::move(back));
    }
    on_ = false;
    shown_.clear();
    if (!returning.empty()) {
        for (StationRow& row : returning)
            favourites.push_back(std::move(row));
        grid_.setRows(std::move(favourites));
    }
    invalidateFilter();
}

bool FavouritesFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!on_)
        return true;
    return static_cast<std::size_t>(sourceRow) < shown_.size() &&
           shown_[static_cast<std::size_t>(sourceRow)];
}

} // namespace tunemark
