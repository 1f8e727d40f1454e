#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>

#include <vector>

namespace tunemark {

class StationGridModel;
class StationRow;

// What the person asks of a station besides its name: a bit rate of at least so many kbit/s,
// one codec, and a stream that worked when its directory last checked it.
struct StationFilter {
    int minBitrate = 0; // 0: any; a station whose bit rate is unknown has less
    QByteArray codec;   // empty: any; otherwise as the directory names it, any letter case
    bool hideBroken = false;
    bool active() const { return minBitrate > 0 || !codec.isEmpty() || hideBroken; }
    bool accepts(const StationRow& row) const;
    bool operator==(const StationFilter&) const = default;
};
// The filter of the settings "minbitrate", "codecfilter" and "hidebroken".
StationFilter readStationFilter();
bool writeStationFilter(const StationFilter& filter);

// What the grid shows of the station rows: the favourites view and the name search.
//
// The favourites view, switched on, shows the rows whose box was ticked at that moment (and rows
// without an address); unticking a row later leaves it in view until the view is applied again,
// as the person expects of a list they are editing. Switched off, every row shows again and the
// favourites lead, the others following in their order, with a fresh ping light and their
// listeners picture.
//
// The name search narrows whatever the favourites view shows to the rows whose station name
// holds the search text, case and accents ignored. It compares the names the grid model folded
// when it stored the rows, and a text that extends the previous one only looks again at the
// rows that matched before, so typing stays quick in a list of 100,000 stations.
//
// The station filter (bit rate, codec, broken streams) narrows them further; rows a running pass
// writes join or leave it in batches, as renamed rows join the search.
class FavouritesFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FavouritesFilter(StationGridModel& grid, QObject* parent = nullptr);

    bool isOn() const { return on_; }
    // Applies the view to the rows as they stand now.
    void apply(bool on);

    // An empty text ends the search.
    void setNameFilter(const QString& text);
    QString nameFilter() const { return text_; }
    bool searching() const { return !needle_.isEmpty(); }
    void setStationFilter(const StationFilter& filter);
    const StationFilter& stationFilter() const { return filter_; }
    // The search or the station filter hides rows.
    bool narrowing() const { return searching() || filter_.active(); }
    // How many rows the favourites view lets through before the search and the station filter
    // narrow them.
    int rowsBeforeSearch() const;

signals:
    // The rows shown changed in number or order: a search, a view applied, a new set of rows.
    void shownRowsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void takeFavourites();
    void matchAllNames();
    void refilterWholly();
    void sourceRowsReplaced();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    StationGridModel& grid_;
    bool on_ = false;
    std::vector<bool> shown_;       // by source model row, taken when the view was applied
    QString text_;                  // as typed
    QByteArray needle_;             // folded like the names, as UTF-8
    std::vector<char> nameMatches_; // by source model row, while searching
    StationFilter filter_;
    // Names rewritten by a running pass join or leave the search in batches, not row by row.
    QTimer renamedRefilter_;
};

} // namespace tunemark
