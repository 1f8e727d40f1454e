#include "model/stationgridmodel.h"

#include "model/netutils.h"
#include "model/searchtext.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace tunemark {
namespace {

const char* const Headings[StationColumnCount] = {
    "",           "Server Name", "Ping",  "Listeners", "Bitrate", "Uptime",
    "IP Address", "Players",     "Codec", "Country",   "Votes"};

using NumberKey = std::pair<std::int64_t, std::int64_t>;

bool isUnknown(const QByteArray& cell) {
    return cell == UnknownText;
}

// Listeners sort by the count before the slash, ties broken by the maximum after it. An empty
// cell (a station not yet written) has no numbers at all; it sorts before every written one so
// the order stays consistent.
NumberKey listenersKey(QByteArrayView text) {
    if (text.isEmpty())
        return {std::numeric_limits<std::int64_t>::min(), 0};
    const qsizetype slash = text.indexOf('/');
    if (slash < 0)
        return {0, intOr(text, 0)};
    return {intOr(text.first(slash), 0), intOr(text.sliced(slash + 1), 0)};
}

NumberKey numberKeyOf(int column, QByteArrayView text) {
    if (column == ColListeners)
        return listenersKey(text);
    if (column == ColUptime)
        return {uptimeMinutes(text), 0};
    return {intOr(text, 0), 0};
}

QVariant nameToolTip(const StationRow& row) {
    QString tip;
    if (!row.song.isEmpty())
        tip = QStringLiteral("Now playing: ") + shortDisplayText(row.song);
    if (row.broken) {
        if (!tip.isEmpty())
            tip += QLatin1Char('\n');
        tip += QStringLiteral("The directory's last check of this stream failed");
    }
    return tip.isEmpty() ? QVariant() : QVariant(tip);
}

} // namespace

SortStyle columnSortStyle(int column) {
    switch (column) {
    case ColPing:
    case ColBitrate:
    case ColVotes:
        return SortStyle::Numeric;
    case ColListeners:
    case ColUptime:
        return SortStyle::Custom;
    default:
        return SortStyle::Text;
    }
}

std::int64_t uptimeMinutes(QByteArrayView text) {
    constexpr std::int64_t Ceiling = std::numeric_limits<std::int64_t>::max() / 2;
    constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
    std::int64_t total = 0;
    // The pending digits as a number; digits beyond 32 bits are not a number and count 0, like
    // any other unreadable value.
    std::int64_t pending = 0;
    bool tooLarge = false;
    for (const char raw : text) {
        if (raw >= '0' && raw <= '9') {
            pending = pending * 10 + (raw - '0');
            if (pending > Int32Max) {
                tooLarge = true;
                pending = 0;
            }
            continue;
        }
        std::int64_t unit = 0;
        switch (raw) {
        case 'D':
        case 'd':
            unit = 1440;
            break;
        case 'H':
        case 'h':
            unit = 60;
            break;
        case 'M':
        case 'm':
            unit = 1;
            break;
        default:
            continue;
        }
        if (!tooLarge)
            total = std::min(Ceiling, total + pending * unit);
        pending = 0;
        tooLarge = false;
    }
    return total;
}

StationGridModel::StationGridModel(QObject* parent)
    : QAbstractTableModel(parent), rows_(1), order_(1, 0), searchNames_(1) {}

int StationGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StationGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : StationColumnCount;
}

QVariant StationGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const StationRow& row = at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row.cells[static_cast<std::size_t>(column)]);
    case Qt::CheckStateRole:
        if (column == ColFavourite && row.hasCheckBox)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case PlaysRole:
        return row.plays;
    case BrokenRole:
        return row.broken;
    case StreamRole:
        return QString::fromLatin1(row.stream);
    case Qt::ToolTipRole:
        return column == ColName ? nameToolTip(row) : QVariant();
    case SearchNameRole:
        return column == ColName ? QVariant(searchNames_[order_[std::size_t(index.row())]])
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

bool StationGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ColFavourite || role != Qt::CheckStateRole ||
        index.row() >= static_cast<int>(rows_.size()))
        return false;
    StationRow& row = at(index.row());
    row.hasCheckBox = true;
    row.checked = value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit favouriteToggled(index.row(), row.checked);
    return true;
}

void StationGridModel::resetGrid() {
    beginResetModel();
    rows_.assign(1, StationRow{});
    order_.assign(1, 0);
    searchNames_.assign(1, QString());
    endResetModel();
}

void StationGridModel::setRowCount(int rows) {
    const int wanted = std::max(rows, 1);
    const int have = static_cast<int>(rows_.size());
    if (wanted > have) {
        beginInsertRows({}, have, wanted - 1);
        rows_.resize(static_cast<std::size_t>(wanted));
        searchNames_.resize(static_cast<std::size_t>(wanted));
        for (int i = have; i < wanted; ++i)
            order_.push_back(static_cast<std::uint32_t>(i));
        endInsertRows();
    } else if (wanted < have) {
        beginRemoveRows({}, wanted, have - 1);
        // The rows shown last go; store the rest in the order they are shown.
        std::vector<StationRow> kept;
        std::vector<QString> keptNames;
        kept.reserve(static_cast<std::size_t>(wanted));
        keptNames.reserve(static_cast<std::size_t>(wanted));
        for (int i = 0; i < wanted; ++i) {
            kept.push_back(std::move(at(i)));
            keptNames.push_back(std::move(searchNames_[order_[std::size_t(i)]]));
        }
        rows_.swap(kept);
        searchNames_.swap(keptNames);
        order_.resize(static_cast<std::size_t>(wanted));
        std::iota(order_.begin(), order_.end(), 0u);
        endRemoveRows();
    }
}

void StationGridModel::setRows(std::vector<StationRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    if (rows_.empty())
        rows_.emplace_back();
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    searchNames_.assign(rows_.size(), QString());
    for (std::uint32_t i = 0; i < rows_.size(); ++i)
        foldName(i);
    endResetModel();
}

void StationGridModel::foldName(std::uint32_t stored) {
    searchNames_[stored] = foldedForSearch(displayText(rows_[stored].cells[ColName]));
}

const QString& StationGridModel::searchName(int row) const {
    static const QString none;
    return validRow(row) ? searchNames_[order_[std::size_t(row)]] : none;
}

const StationRow& StationGridModel::row(int row) const {
    static const StationRow none;
    return validRow(row) ? at(row) : none;
}

void StationGridModel::setRow(int row, StationRow stationRow) {
    if (!validRow(row))
        return;
    const std::uint32_t stored = order_[std::size_t(row)];
    StationRow& target = rows_[stored];
    const bool renamed = target.cells[ColName] != stationRow.cells[ColName];
    // The favourite mark belongs to the grid, not to what a query found out.
    stationRow.hasCheckBox = target.hasCheckBox;
    stationRow.checked = target.checked;
    stationRow.cells[ColFavourite] = std::move(target.cells[ColFavourite]);
    target = std::move(stationRow);
    if (renamed)
        foldName(stored);
    emit dataChanged(index(row, 0), index(row, StationColumnCount - 1));
}

QByteArray StationGridModel::cellText(int row, int column) const {
    if (!validRow(row) || column < 0 || column >= StationColumnCount)
        return {};
    return at(row).cells[static_cast<std::size_t>(column)];
}

void StationGridModel::setCellText(int row, int column, QByteArray text) {
    if (!validRow(row) || column < 0 || column >= StationColumnCount)
        return;
    const std::uint32_t stored = order_[std::size_t(row)];
    rows_[stored].cells[static_cast<std::size_t>(column)] = std::move(text);
    if (column == ColName)
        foldName(stored);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
}

void StationGridModel::setCheckBox(int row, bool checked) {
    if (!validRow(row))
        return;
    StationRow& target = at(row);
    target.hasCheckBox = true;
    target.checked = checked;
    const QModelIndex changed = index(row, ColFavourite);
    emit dataChanged(changed, changed);
}

void StationGridModel::markPlayed(int row) {
    if (!validRow(row))
        return;
    ++at(row).plays;
    emit dataChanged(index(row, 0), index(row, StationColumnCount - 1), {PlaysRole});
}

void StationGridModel::markFavourites(int rows,
                                      const std::function<bool(const QByteArray&)>& isFavourite) {
    const int last = std::min(rows, static_cast<int>(rows_.size()));
    if (last < 1)
        return;
    for (int r = 0; r < last; ++r) {
        StationRow& target = at(r);
        target.hasCheckBox = true;
        target.checked = isFavourite(target.cells[ColAddress]);
        target.cells[ColFavourite] = target.checked ? QByteArray(" ") : QByteArray();
    }
    emit dataChanged(index(0, ColFavourite), index(last - 1, ColFavourite));
}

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
    const std::size_t n = rows_.size();
    if (n < 2)
        return;
    const auto column = static_cast<std::size_t>(sortColumn_);
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);

    // Keys are worked out once per row, walking the rows as they are stored (in display order
    // the walk would jump through memory), then lined up in display order; the comparisons
    // only look them up. The sort is stable, so rows that compare equal keep their order, in
    // both directions.
    // A value the directory does not give sorts after every known one, in both directions.
    std::vector<bool> storedUnknown(n);
    for (std::size_t j = 0; j < n; ++j)
        storedUnknown[j] = isUnknown(rows_[j].cells[column]);
    std::vector<bool> unknown(n);
    for (std::size_t i = 0; i < n; ++i)
        unknown[i] = storedUnknown[order_[i]];
    const auto sortBy = [&](const auto& keys) {
        if (ascending)
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return unknown[a] != unknown[b] ? bool(unknown[b]) : keys[a] < keys[b];
            });
        else
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return unknown[a] != unknown[b] ? bool(unknown[b]) : keys[b] < keys[a];
            });
    };
    if (columnSortStyle(sortColumn_) == SortStyle::Text) {
        std::vector<QString> stored(n);
        for (std::size_t j = 0; j < n; ++j)
            stored[j] = displayText(rows_[j].cells[column]).toCaseFolded();
        std::vector<QString> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = std::move(stored[order_[i]]);
        sortBy(keys);
    } else {
        std::vector<NumberKey> stored(n);
        for (std::size_t j = 0; j < n; ++j)
            stored[j] = numberKeyOf(sortColumn_, rows_[j].cells[column]);
        std::vector<NumberKey> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = stored[order_[i]];
        sortBy(keys);
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::uint32_t> shown(n);
    for (std::size_t i = 0; i < n; ++i)
        shown[i] = order_[order[i]];
    order_.swap(shown);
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
