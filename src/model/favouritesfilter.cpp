#include "model/favouritesfilter.h"

#include "model/netutils.h"
#include "model/searchtext.h"
#include "model/settings.h"
#include "model/stationgridmodel.h"

#include <algorithm>

namespace tunemark {
namespace {

bool keptInView(const StationRow& row) {
    return (row.hasCheckBox && row.favourite) || row.addressView().isEmpty();
}

// The light a row gets back when it returns from the hidden part of the view.
GridPicture returningPingLight(const StationRow& row) {
    const std::int32_t ping = row.ping();
    if (ping > 500 || row.cell(ColName) == NotResponding)
        return PicPingPoor;
    return ping <= 300 ? PicPingGood : PicPingFair;
}

} // namespace

bool StationFilter::accepts(const StationRow& row) const {
    // An empty row (the one a failed list leaves) is no station to hide.
    if (row.addressView().isEmpty())
        return true;
    if (hideBroken && row.broken)
        return false;
    if (minBitrate > 0 && row.bitrate < minBitrate)
        return false;
    return codec.isEmpty() || row.cell(ColCodec).compare(codec, Qt::CaseInsensitive) == 0;
}

StationFilter readStationFilter() {
    return {std::max(0, readSetting(setting::MinBitrate)),
            readSetting(setting::CodecFilter).trimmed(), readSetting(setting::HideBroken)};
}

bool writeStationFilter(const StationFilter& filter) {
    return writeSetting(setting::MinBitrate, filter.minBitrate) &&
           writeSetting(setting::CodecFilter, filter.codec) &&
           writeSetting(setting::HideBroken, filter.hideBroken);
}

FavouritesFilter::FavouritesFilter(StationGridModel& grid, QObject* parent)
    : QSortFilterProxyModel(parent), grid_(grid) {
    // Sorting is the grid model's own; the filter only hides rows.
    setDynamicSortFilter(false);
    setSourceModel(&grid);
    // A new set of rows (a pass, a sort) is filtered afresh by what it holds now.
    connect(&grid, &QAbstractItemModel::modelReset, this, &FavouritesFilter::sourceRowsReplaced);
    connect(&grid, &QAbstractItemModel::layoutChanged, this, &FavouritesFilter::sourceRowsReplaced);
    // Rows added or taken away keep the favourites view as it was taken, but the search must
    // know their names.
    const auto rowsMoved = [this] {
        if (!searching())
            return;
        matchAllNames();
        refilterWholly();
    };
    connect(&grid, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(&grid, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(&grid, &QAbstractItemModel::dataChanged, this, &FavouritesFilter::sourceDataChanged);

    renamedRefilter_.setSingleShot(true);
    renamedRefilter_.setInterval(100);
    connect(&renamedRefilter_, &QTimer::timeout, this, &FavouritesFilter::refilterWholly);

    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &FavouritesFilter::shownRowsChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &FavouritesFilter::shownRowsChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &FavouritesFilter::shownRowsChanged);
}

void FavouritesFilter::takeFavourites() {
    const int rows = grid_.rowCount();
    shown_.assign(static_cast<std::size_t>(rows), false);
    for (int r = 0; r < rows; ++r)
        shown_[static_cast<std::size_t>(r)] = keptInView(grid_.row(r));
}

void FavouritesFilter::sourceRowsReplaced() {
    if (on_)
        takeFavourites();
    if (searching()) {
        matchAllNames();
        refilterWholly();
    } else if (on_) {
        invalidateFilter();
    }
}

void FavouritesFilter::sourceDataChanged(const QModelIndex& topLeft,
                                         const QModelIndex& bottomRight) {
    // Rows a pass wrote may now pass the station filter or fail it.
    if (filter_.active() && !renamedRefilter_.isActive())
        renamedRefilter_.start();
    if (!searching() || topLeft.column() > ColName || bottomRight.column() < ColName)
        return;
    bool changed = false;
    const int last = std::min(bottomRight.row(), static_cast<int>(nameMatches_.size()) - 1);
    for (int r = topLeft.row(); r <= last; ++r) {
        const char match = grid_.searchName(r).contains(needle_) ? 1 : 0;
        changed |= nameMatches_[static_cast<std::size_t>(r)] != match;
        nameMatches_[static_cast<std::size_t>(r)] = match;
    }
    if (changed && !renamedRefilter_.isActive())
        renamedRefilter_.start();
}

void FavouritesFilter::setNameFilter(const QString& text) {
    text_ = text;
    const QByteArray needle = foldedForSearch(text).toUtf8();
    if (needle == needle_)
        return;
    const int rows = grid_.rowCount();
    // A longer text can only match rows the shorter one matched.
    const bool narrowing = searching() && needle.contains(needle_) &&
                           nameMatches_.size() == static_cast<std::size_t>(rows);
    needle_ = needle;
    if (needle_.isEmpty()) {
        nameMatches_.clear();
    } else if (narrowing) {
        for (int r = 0; r < rows; ++r) {
            char& match = nameMatches_[static_cast<std::size_t>(r)];
            if (match)
                match = grid_.searchName(r).contains(needle_) ? 1 : 0;
        }
    } else {
        matchAllNames();
    }
    renamedRefilter_.stop();
    refilterWholly();
}

void FavouritesFilter::setStationFilter(const StationFilter& filter) {
    if (filter == filter_)
        return;
    filter_ = filter;
    renamedRefilter_.stop();
    refilterWholly();
}

void FavouritesFilter::matchAllNames() {
    const int rows = grid_.rowCount();
    nameMatches_.assign(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r)
        nameMatches_[static_cast<std::size_t>(r)] = grid_.searchName(r).contains(needle_);
}

void FavouritesFilter::refilterWholly() {
    // invalidateFilter() removes and inserts every run of rows that changed, one signal each;
    // a search through 100,000 names makes tens of thousands of runs, and the view answers each
    // one on its own. A layout change is one signal, and the rows are mapped again in one pass.
    invalidate();
}

int FavouritesFilter::rowsBeforeSearch() const {
    if (!on_)
        return grid_.rowCount();
    return static_cast<int>(std::count(shown_.begin(), shown_.end(), true));
}

void FavouritesFilter::apply(bool on) {
    const int rows = grid_.rowCount();
    if (on) {
        takeFavourites();
        on_ = true;
        invalidateFilter();
        return;
    }
    if (!on_)
        return;
    // The rows that were out of view come back behind the favourites, in their order.
    std::vector<StationRow> favourites;
    std::vector<StationRow> returning;
    for (int r = 0; r < rows; ++r) {
        const StationRow& row = grid_.row(r);
        const bool wasShown =
            static_cast<std::size_t>(r) < shown_.size() && shown_[static_cast<std::size_t>(r)];
        if (wasShown) {
            favourites.push_back(row);
            continue;
        }
        // The texts, the plays, the listener counts and their picture have not changed, and
        // the row still plays the same stream. Out of view a row can only have been ticked by
        // an import; that tick stays.
        StationRow back = row;
        back.namePicture = returningPingLight(row);
        back.hasCheckBox = true;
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
    const auto row = static_cast<std::size_t>(sourceRow);
    if (on_ && !(row < shown_.size() && shown_[row]))
        return false;
    if (searching() && !(row < nameMatches_.size() && nameMatches_[row]))
        return false;
    return !filter_.active() || filter_.accepts(grid_.row(sourceRow));
}

} // namespace tunemark
