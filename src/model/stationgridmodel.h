#pragma once

#include "model/station.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tunemark {

// The station grid's rows, counted from 0 like the model's; the headings come from headerData.
// With no station the grid holds one empty row. Rows hold bytes as the list delivered them;
// they are decoded only for display. Rows are written only on the thread that owns the model.
class StationGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Index into the grid's picture list, for column 1 and column 3 cells and the heading of
    // column 0.
    static constexpr int PictureRole = Qt::UserRole + 1;
    // The station name folded for the search field (foldedForSearch), worked out once when the
    // row is written so a keystroke only compares texts.
    static constexpr int SearchNameRole = Qt::UserRole + 2;
    // How often the row's station was started since the row was written (an int, in every
    // column of the row).
    static constexpr int PlaysRole = Qt::UserRole + 3;
    // Whether the directory found the row's stream broken at its last check (a bool).
    static constexpr int BrokenRole = Qt::UserRole + 4;
    // The address a player is given for the row, when the directory gave one (a string).
    static constexpr int StreamRole = Qt::UserRole + 5;
    // The value a column sorts by: a number (qlonglong; listeners as a pair of count and
    // maximum), the favourite as a bool, a text without regard to case (a case-folded
    // QString), or nothing for a value the directory does not give, which sorts after every
    // known value. sort() compares these values, taken from the rows without a QVariant.
    static constexpr int SortRole = Qt::UserRole + 6;
    // The address of the station's picture, where its directory gives one (a QByteArray, in
    // every column of the row).
    static constexpr int LogoRole = Qt::UserRole + 7;

    explicit StationGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only the check box of column 0 can be changed; the change is announced through
    // favouriteToggled so the favourites can follow.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Makes the column the sort column. Refused while the grid is sort-locked (a refresh pass is
    // writing rows by their position).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // One empty row, as before any list.
    void resetGrid();
    // Cuts the rows shown last, or adds empty rows; at least one row stays.
    void setRowCount(int rows);
    // Replaces all rows at once; an empty set leaves one empty row.
    void setRows(std::vector<StationRow> rows);
    // Adds rows after the last one; a grid that holds only its empty row (one without a text)
    // holds only them afterwards.
    void appendRows(std::vector<StationRow> rows);
    // An empty row for a row outside the grid.
    const StationRow& row(int row) const;
    // Replaces what a query found out; the row's favourite mark stays. Rows outside the grid
    // are ignored, as are the other writes below.
    void setRow(int row, StationRow stationRow);
    // setRow for each, told to the views as one change for each run of neighbouring rows: a
    // pass writes thousands of rows at a time, mostly in order, and a view or filter handles a
    // range far quicker than a change per row.
    void setRowBatch(std::vector<std::pair<int, StationRow>> rows);
    QByteArray cellText(int row, int column) const;
    // What SearchNameRole gives, as UTF-8 and without the QVariant.
    QByteArrayView searchName(int row) const;
    // Writes the text of a column that shows a text (StationRow::setText).
    void setCellText(int row, int column, QByteArrayView text);
    // Gives the row a check box, ticked for a favourite.
    void setFavourite(int row, bool favourite);
    // The person started the row's station once more.
    void markPlayed(int row);
    // The directory counted a vote for the row's station.
    void addVote(int row);
    // Gives the first `rows` rows a check box, ticked where the address of column 6 is a
    // favourite.
    void markFavourites(int rows, const std::function<bool(QByteArrayView)>& isFavourite);

    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    void sortByCurrentColumn();
    void setSortLocked(bool locked) { sortLocked_ = locked; }
    bool sortLocked() const { return sortLocked_; }

signals:
    void favouriteToggled(int row, bool on);

private:
    void writeRow(int row, StationRow stationRow);
    bool validRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    StationRow& at(int row) { return rows_[order_[static_cast<std::size_t>(row)]]; }
    const StationRow& at(int row) const { return rows_[order_[static_cast<std::size_t>(row)]]; }
    void sortRows();
    // The folded name of a stored row, written anew from the row's name.
    void foldName(std::uint32_t stored) const;
    // Drops the runs of names written over.
    void packFoldedNames() const;
    // Every row's name is folded again when the search reads it.
    void forgetFoldedNames();

    // Rows stay where they were stored; the order says which stored row is shown at each
    // position, so a sort moves 4-byte numbers instead of whole rows.
    std::vector<StationRow> rows_;
    std::vector<std::uint32_t> order_;
    // The names folded for the search, by stored row, as runs in one buffer, so a keystroke
    // reads them one after another. A renamed row's run goes to the end; the runs are packed
    // again when most of the buffer is old runs.
    // A row not folded yet has this size.
    static constexpr std::uint32_t NotFolded = 0xffffffffu;
    struct FoldedName {
        std::uint32_t begin = 0;
        std::uint32_t size = NotFolded;
    };
    mutable std::vector<char> folds_;
    mutable std::vector<FoldedName> foldAt_;
    mutable std::size_t liveFoldBytes_ = 0;
    int sortColumn_ = ColPing;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool sortLocked_ = false;
};

} // namespace tunemark
