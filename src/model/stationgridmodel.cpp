/*
 * Serves the station grid to Qt views from rows that stay put in rows_ while order_ maps each
 * shown position to a stored one, so a sort rearranges small indices instead of whole rows. Row
 * numbers passed in by callers are shown positions, while the folded search names in folds_ are
 * found through foldAt_ by stored position, and the two must not be mixed. Writing a row updates
 * it, refolds a changed name and then signals the change; it does not move the row, since sorting
 * runs only when asked for. The grid keeps at least one row, a blank one when there are no
 * stations.
 */
#include "model/stationgridmodel.h"

#include "model/netutils.h"
#include "model/searchtext.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace tunemark {
namespace {

// Indexed by StationColumn, so the order here must follow that enum. The favourites column has an
// empty heading because headerData gives it a picture instead.
const char* const Headings[StationColumnCount] = {
    "",           "Server Name", "Ping",  "Listeners", "Bitrate", "Uptime",
    "IP Address", "Players",     "Codec", "Country",   "Votes"};

// A text column's sort value: the cell as shown, without regard to case.
QString textSortKey(const StationRow& row, int column) {
    return displayText(row.cell(column)).toCaseFolded();
}

// An invalid QVariant stands for a value the directory does not give. Listeners yield a pair, so 5
// of 32 and 5 of 100 tie on the count and are separated by the maximum.
QVariant sortValue(const StationRow& row, int column) {
    if (!StationRow::columnSortsByNumber(column))
        return textSortKey(row, column);
    const std::optional<NumberKey> key = row.numberKey(column);
    if (!key)
        return {};
    if (column == ColFavourite)
        return key->first != 0;
    if (column == ColListeners)
        return QVariantList{qlonglong(key->first), qlonglong(key->second)};
    return qlonglong(key->first);
}

// Up to two lines, with the line break added only when both are present. With neither, the invalid
// QVariant tells the view that there is no tooltip.
QVariant nameToolTip(const StationRow& row) {
    QString tip;
    if (const QByteArray song = row.song(); !song.isEmpty())
        tip = QStringLiteral("Now playing: ") + shortDisplayText(song);
    if (row.broken) {
        if (!tip.isEmpty())
            tip += QLatin1Char('\n');
        tip += QStringLiteral("The directory's last check of this stream failed");
    }
    return tip.isEmpty() ? QVariant() : QVariant(tip);
}

} // namespace

StationGridModel::StationGridModel(QObject* parent)
    : QAbstractTableModel(parent), rows_(1), order_(1, 0), foldAt_(1) {}

// A table's cells have no children, so a valid parent must report zero rows; columnCount follows
// the same rule.
int StationGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StationGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : StationColumnCount;
}

QVariant StationGridModel::data(const QModelIndex& index, int role) const {
    // The row is checked again because an index kept from before the grid shrank can still look
    // valid.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const StationRow& row = at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row.cell(column));
    case Qt::CheckStateRole:
        if (column == ColFavourite && row.hasCheckBox)
            return row.favourite ? Qt::Checked : Qt::Unchecked;
        return {};
    case SortRole:
        return column >= 0 && column < StationColumnCount ? sortValue(row, column) : QVariant();
    case PlaysRole:
        return row.plays;
    case BrokenRole:
        return row.broken;
    // The stream, logo, plays and broken roles describe the whole station, so they give the same
    // answer for whichever column is asked.
    case StreamRole:
        return QString::fromLatin1(row.stream());
    case LogoRole:
        return row.logo();
    case Qt::ToolTipRole:
        return column == ColName ? nameToolTip(row) : QVariant();
    case SearchNameRole:
        return column == ColName ? QVariant(QString::fromUtf8(searchName(index.row())))
                                 : QVariant();
    case PictureRole:
        if (column == ColName && row.namePicture != NoPicture)
            return static_cast<int>(row.namePicture);
        if (column == ColListeners && row.listenersPicture != NoPicture)
            return static_cast<int>(row.listenersPicture);
        return {};
    default:
        return {};
    }
}

QVariant StationGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= StationColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(Headings[section]);
    if (role == PictureRole && section == ColFavourite)
        return static_cast<int>(PicFavouritesHeading);
    return {};
}

Qt::ItemFlags StationGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColFavourite)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Accepts just the tick of the favourites column. Besides dataChanged it emits favouriteToggled,
// which setFavourite and markFavourites do not, so a listener can tell a change made through the
// view from one made by code.
bool StationGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ColFavourite || role != Qt::CheckStateRole ||
        index.row() >= static_cast<int>(rows_.size()))
        return false;
    StationRow& row = at(index.row());
    row.hasCheckBox = true;
    // A partially checked state counts as not ticked.
    row.favourite = value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index);
    emit favouriteToggled(index.row(), row.favourite);
    return true;
}

void StationGridModel::resetGrid() {
    beginResetModel();
    rows_.assign(1, StationRow{});
    order_.assign(1, 0);
    forgetFoldedNames();
    endResetModel();
}

// Counts below one are raised to one. New rows are blank and appear at the bottom whatever the
// current sort is.
void StationGridModel::setRowCount(int rows) {
    const int wanted = std::max(rows, 1);
    const int have = static_cast<int>(rows_.size());
    if (wanted > have) {
        beginInsertRows({}, have, wanted - 1);
        rows_.resize(static_cast<std::size_t>(wanted));
        // foldAt_ must stay as long as rows_, because searchName indexes it by stored position
        // without a further check.
        foldAt_.resize(static_cast<std::size_t>(wanted), FoldedName{0, NotFolded});
        for (int i = have; i < wanted; ++i)
            order_.push_back(static_cast<std::uint32_t>(i));
        endInsertRows();
    } else if (wanted < have) {
        beginRemoveRows({}, wanted, have - 1);
        // The rows shown last go; store the rest in the order they are shown.
        std::vector<StationRow> kept;
        kept.reserve(static_cast<std::size_t>(wanted));
        // With order_ {2, 0, 1} and two rows wanted, stored rows 2 and 0 are kept in that order
        // and order_ becomes {0, 1}. Stored positions change here, so the folded names recorded
        // under the old ones have to be forgotten.
        for (int i = 0; i < wanted; ++i)
            kept.push_back(std::move(at(i)));
        rows_.swap(kept);
        order_.resize(static_cast<std::size_t>(wanted));
        std::iota(order_.begin(), order_.end(), 0u);
        forgetFoldedNames();
        endRemoveRows();
    }
}

// Replaces all rows and shows them in the order given; the current sort column is not applied
// until a sort is run. An empty list leaves one blank row.
void StationGridModel::setRows(std::vector<StationRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    if (rows_.empty())
        rows_.emplace_back();
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    forgetFoldedNames();
    // A placeholder shows its key until its station's row is written, which folds the name
    // then; a search that comes first folds it when it reads it. Every other row is ready for
    // the first keystroke.
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].namePicture != PicNotQueried)
            foldName(i);
    }
    endResetModel();
}

void StationGridModel::appendRows(std::vector<StationRow> rows) {
    if (rows.empty())
        return;
    // A single row without name or address is the blank one of an empty grid. It is replaced
    // rather than left standing above the new stations.
    if (rows_.size() == 1 && rows_[0].cell(ColName).isEmpty() &&
        rows_[0].cell(ColAddress).isEmpty()) {
        setRows(std::move(rows));
        return;
    }
    const int have = static_cast<int>(rows_.size());
    beginInsertRows({}, have, have + static_cast<int>(rows.size()) - 1);
    for (StationRow& row : rows) {
        order_.push_back(static_cast<std::uint32_t>(rows_.size()));
        rows_.push_back(std::move(row));
    }
    // Folded when the search first reads them, as placeholders are.
    foldAt_.resize(rows_.size(), FoldedName{0, NotFolded});
    endInsertRows();
}

// The view points into folds_, so it holds only until the next name is folded or the names are
// packed or forgotten; a caller that needs it longer must copy it, as data() does.
QByteArrayView StationGridModel::searchName(int row) const {
    if (!validRow(row))
        return {};
    const std::uint32_t stored = order_[std::size_t(row)];
    // A placeholder's name is folded when the search first reads it (see setRows).
    if (foldAt_[stored].size == NotFolded)
        foldName(stored);
    const FoldedName& f = foldAt_[stored];
    return QByteArrayView(folds_.data() + f.begin, f.size);
}

// Appends the folded name at the end of folds_ and leaves any earlier version behind as dead
// bytes. liveFoldBytes_ counts only the bytes foldAt_ still refers to, so the old size has to be
// subtracted before the entry is overwritten.
void StationGridModel::foldName(std::uint32_t stored) const {
    FoldedName& f = foldAt_[stored];
    if (f.size != NotFolded)
        liveFoldBytes_ -= f.size;
    const std::size_t begin = folds_.size();
    appendFoldedForSearch(rows_[stored].nameView(), folds_);
    f = {std::uint32_t(begin), std::uint32_t(folds_.size() - begin)};
    liveFoldBytes_ += f.size;
    // A pass renames every row once, so the buffer at most doubles before it is packed.
    if (folds_.size() > 2 * liveFoldBytes_ + 65536)
        packFoldedNames();
}

void StationGridModel::packFoldedNames() const {
    // Nothing to gain when there are no dead bytes and the spare capacity is under a quarter of
    // the size.
    if (folds_.size() == liveFoldBytes_ && folds_.capacity() - folds_.size() < folds_.size() / 4)
        return;
    std::vector<char> packed;
    packed.reserve(liveFoldBytes_);
    // Entries are copied in stored order and their begin is rewritten in place, while names not
    // folded yet keep their mark and take no room.
    for (FoldedName& f : foldAt_) {
        if (f.size == NotFolded)
            continue;
        const std::size_t begin = packed.size();
        packed.insert(packed.end(), folds_.begin() + f.begin, folds_.begin() + f.begin + f.size);
        f.begin = std::uint32_t(begin);
    }
    folds_.swap(packed);
}

// Call it after rows_ has its new size, since foldAt_ is sized from it.
void StationGridModel::forgetFoldedNames() {
    folds_.clear();
    folds_.shrink_to_fit();
    foldAt_.assign(rows_.size(), FoldedName{0, NotFolded});
    liveFoldBytes_ = 0;
}

// An invalid position gives a shared blank row, so callers need no check of their own. The
// reference to a real row lasts only until the rows are replaced or grow.
const StationRow& StationGridModel::row(int row) const {
    static const StationRow none;
    return validRow(row) ? at(row) : none;
}

void StationGridModel::setRow(int row, StationRow stationRow) {
    if (!validRow(row))
        return;
    writeRow(row, std::move(stationRow));
    emit dataChanged(index(row, 0), index(row, StationColumnCount - 1));
}

// Sorting by position lets neighbouring rows share one signal: rows 3, 4 and 7 give dataChanged
// for 3 to 4 and for 7 alone. Invalid positions are skipped.
void StationGridModel::setRowBatch(std::vector<std::pair<int, StationRow>> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    int first = -1;
    int last = -1;
    const auto tell = [&] {
        if (first >= 0)
            emit dataChanged(index(first, 0), index(last, StationColumnCount - 1));
    };
    for (auto& [row, stationRow] : rows) {
        if (!validRow(row))
            continue;
        writeRow(row, std::move(stationRow));
        if (first >= 0 && row <= last + 1) {
            last = row;
            continue;
        }
        tell();
        first = last = row;
    }
    // The loop signals a run only when the next one starts, so the last run is still waiting here.
    tell();
}

// Emits nothing; the callers signal the change, which lets setRowBatch join several rows. The
// position must already be checked.
void StationGridModel::writeRow(int row, StationRow stationRow) {
    const std::uint32_t stored = order_[std::size_t(row)];
    StationRow& target = rows_[stored];
    // Compared before the move below replaces the old name. An unchanged name keeps its folded
    // form, so a refresh that finds the same names folds nothing again.
    const bool renamed = target.nameView() != stationRow.nameView();
    // The favourite mark belongs to the grid, not to what a query found out.
    stationRow.takeFavouriteMark(target);
    target = std::move(stationRow);
    if (renamed)
        foldName(stored);
}

QByteArray StationGridModel::cellText(int row, int column) const {
    if (!validRow(row) || column < 0 || column >= StationColumnCount)
        return {};
    return at(row).cell(column);
}

void StationGridModel::setCellText(int row, int column, QByteArrayView text) {
    if (!validRow(row) || column < 0 || column >= StationColumnCount)
        return;
    // setText ignores columns that are not kept as text, so a number cannot be changed this way.
    at(row).setText(column, text);
    if (column == ColName)
        foldName(order_[std::size_t(row)]);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
}

void StationGridModel::setFavourite(int row, bool favourite) {
    if (!validRow(row))
        return;
    StationRow& target = at(row);
    target.hasCheckBox = true;
    target.favourite = favourite;
    const QModelIndex changed = index(row, ColFavourite);
    emit dataChanged(changed, changed);
}

void StationGridModel::markPlayed(int row) {
    if (!validRow(row))
        return;
    ++at(row).plays;
    emit dataChanged(index(row, 0), index(row, StationColumnCount - 1), {PlaysRole});
}

void StationGridModel::addVote(int row) {
    if (!validRow(row))
        return;
    StationRow& target = at(row);
    // A station without votes holds -1, which is raised to 0 first, so its first vote shows 1; a
    // station with 7 goes to 8.
    target.votes = std::max(target.votes, 0) + 1;
    emit dataChanged(index(row, ColVotes), index(row, ColVotes));
}

void StationGridModel::markFavourites(int rows,
                                      const std::function<bool(QByteArrayView)>& isFavourite) {
    // A count beyond the grid is cut to its size, and nothing is signalled when no row is left to
    // mark.
    const int last = std::min(rows, static_cast<int>(rows_.size()));
    if (last < 1)
        return;
    for (int r = 0; r < last; ++r) {
        StationRow& target = at(r);
        target.hasCheckBox = true;
        target.favourite = isFavourite(target.addressView());
    }
    emit dataChanged(index(0, ColFavourite), index(last - 1, ColFavourite));
}

// Does nothing while the sort is locked, and then does not remember the column either.
// sortByCurrentColumn passes the lock by and sorts again by the column and direction last
// accepted.
void StationGridModel::sort(int column, Qt::SortOrder order) {
    if (sortLocked_ || column < 0 || column >= StationColumnCount)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    sortRows();
}

void StationGridModel::sortByCurrentColumn() {
    sortRows();
}

void StationGridModel::sortRows() {
    // A sort ends a pass; the folded names the pass replaced go with it.
    packFoldedNames();
    const std::size_t n = rows_.size();
    if (n < 2)
        return;
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    // Holds shown positions from before this sort, not stored ones. Starting from the present
    // order is what lets ties stay as the person sees them.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);

    // Keys are worked out once per row, walking the rows as they are stored (in display order
    // the walk would jump through memory), then lined up in display order; the comparisons
    // only look them up. The sort is stable, so rows that compare equal keep their order, in
    // both directions. These are the values SortRole gives, read from the rows without a QVariant.
    const auto sortBy = [&](const auto& keys, const std::vector<bool>& unknown) {
        if (ascending)
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                // When just one of the two is unknown, the known one goes first. The descending
                // case swaps only the keys and leaves this test alone, which keeps unknown values
                // at the bottom.
                return unknown[a] != unknown[b] ? bool(unknown[b]) : keys[a] < keys[b];
            });
        else
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return unknown[a] != unknown[b] ? bool(unknown[b]) : keys[b] < keys[a];
            });
    };
    if (!StationRow::columnSortsByNumber(sortColumn_)) {
        std::vector<QString> stored(n);
        for (std::size_t j = 0; j < n; ++j)
            stored[j] = textSortKey(rows_[j], sortColumn_);
        std::vector<QString> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = std::move(stored[order_[i]]);
        // No text is treated as unknown, so the flags are all false.
        sortBy(keys, std::vector<bool>(n));
    } else {
        // A value the directory does not give sorts after every known one, in both directions.
        std::vector<NumberKey> stored(n);
        std::vector<bool> storedUnknown(n);
        for (std::size_t j = 0; j < n; ++j) {
            const std::optional<NumberKey> key = rows_[j].numberKey(sortColumn_);
            storedUnknown[j] = !key;
            stored[j] = key.value_or(NumberKey{});
        }
        std::vector<NumberKey> keys(n);
        std::vector<bool> unknown(n);
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = stored[order_[i]];
            unknown[i] = storedUnknown[order_[i]];
        }
        sortBy(keys, unknown);
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::uint32_t> shown(n);
    for (std::size_t i = 0; i < n; ++i)
        shown[i] = order_[order[i]];
    order_.swap(shown);
    // Views keep selections and the current cell as persistent indexes. Each must be moved to its
    // station's new position before layoutChanged, or it would point at whichever station now
    // stands there. newPosition is the inverse of order: old position to new.
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        std::vector<int> newPosition(n);
        for (std::size_t i = 0; i < n; ++i)
            newPosition[order[i]] = static_cast<int>(i);
        for (const QModelIndex& old : persistent)
            changePersistentIndex(
                old, index(newPosition[static_cast<std::size_t>(old.row())], old.column()));
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace tunemark
