#pragma once

#include "model/station.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tunemark {

enum class SortStyle {
    Text,    // without regard to case
    Numeric, // whole numbers; anything else counts 0
    Custom,  // listeners by count then maximum; uptime by minutes
};
SortStyle columnSortStyle(int column);

// Minutes of an uptime text such as "2d 3h 15m": digits are collected and each D, H or M (any
// case) turns them into days, hours or minutes. Other characters are skipped; digits with no
// unit after them are dropped.
std::int64_t uptimeMinutes(QByteArrayView text);

// The station grid's rows. Grid row 0 is the heading (headerData); grid row r is model row
// r - 1. Rows hold bytes as the list delivered them; they are decoded only for display. Rows
// are written only on the thread that owns the model.
class StationGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Index into the grid's picture list, for column 1 and column 3 cells and the heading of
    // column 0.
    static constexpr int PictureRole = Qt::UserRole + 1;
    // The station name folded for the search field (foldedForSearch), worked out once when the
    // row is written so a keystroke only compares texts.
    static constexpr int SearchNameRole = Qt::UserRole + 2;

    explicit StationGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only the check box of column 0 can be changed; the change is announced through
    // favouriteToggled so the engine can keep its list.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Makes the column the sort column. Refused while the grid is sort-locked (a refresh pass is
    // writing rows by their position).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The grid operations, rows counted as grid rows (1 = first station).
    void resetGrid();
    int gridRowCount() const { return static_cast<int>(rows_.size()) + 1; }
    void setGridRowCount(int gridRows);
    // Replaces all station rows at once; an empty set leaves one empty row.
    void setRows(std::vector<StationRow> rows);
    const StationRow& row(int gridRow) const;
    void setRow(int gridRow, StationRow row);
    QByteArray cellText(int gridRow, int column) const;
    // What SearchNameRole gives, without the QVariant.
    const QString& searchName(int gridRow) const;
    void setCellText(int gridRow, int column, QByteArray text);
    void setCheckBox(int gridRow, bool checked);
    // Gives rows 1 to lastGridRow a check box, ticked with a blank in column 0 where the
    // address of column 6 is a favourite, unticked and empty otherwise.
    void markFavourites(int lastGridRow, const std::function<bool(const QByteArray&)>& isFavourite);

    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    void sortByCurrentColumn();
    void setSortLocked(bool locked) { sortLocked_ = locked; }
    bool sortLocked() const { return sortLocked_; }

signals:
    void favouriteToggled(int gridRow, bool on);

private:
    bool validGridRow(int gridRow) const {
        return gridRow >= 1 && gridRow <= static_cast<int>(rows_.size());
    }
    StationRow& at(int modelRow) { return rows_[order_[static_cast<std::size_t>(modelRow)]]; }
    const StationRow& at(int modelRow) const {
        return rows_[order_[static_cast<std::size_t>(modelRow)]];
    }
    void sortRows();
    void foldName(std::uint32_t stored);

    // Rows stay where they were stored; the order says which stored row is shown at each
    // position, so a sort moves 4-byte numbers instead of whole rows.
    std::vector<StationRow> rows_;
    std::vector<std::uint32_t> order_;
    std::vector<QString> searchNames_; // by stored row, like rows_
    int sortColumn_ = ColPing;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool sortLocked_ = false;
};

} // namespace tunemark
