#pragma once

// The person's favourite stations and their file, "favors.txt" in the data folder, with the
// stations the person added by their address in "ownstations.m3u" beside it.
#include "model/favouritelist.h"
#include "model/favouritesfile.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace tunemark {

class StationGridModel;

inline constexpr const char* OwnStationsFileName = "ownstations.m3u";

// Reads the file when made (a missing file is an empty list), writes it whole (a new file put
// in place of the old one) whenever a grid row's tick changes it, and once more when destroyed,
// also when nothing changed.
//
// An own station is a favourite whose key is in "favors.txt" like any other, so older copies of
// the program keep it as a favourite; its name and stream address are kept in an extended M3U
// playlist of their own, which older copies never read. An entry there whose key is no longer a
// favourite (an older copy removed it) is dropped when the files are read.
class FavouritesStore final {
public:
    explicit FavouritesStore(QString dataFolder);
    // A file that cannot be written is only logged; the old one then stays whole.
    ~FavouritesStore();
    FavouritesStore(const FavouritesStore&) = delete;
    FavouritesStore& operator=(const FavouritesStore&) = delete;

    FavouriteList& list() { return list_; }
    const FavouriteList& list() const { return list_; }
    bool contains(QByteArrayView key) const { return list_.contains(key); }
    QString path() const;
    // False when the file could not be written.
    bool save() const;

    // The check box of a grid row changed: the row's station joins or leaves the list, column 0
    // of the row says so (a blank for a favourite, so sorting groups them), and the file is
    // written. A file that cannot be written is only logged; the list keeps the change.
    void setFavourite(StationGridModel& grid, int row, bool on);

    // The person's own stations, in the order they were added; each is a favourite.
    const std::vector<FavouriteEntry>& ownStations() const { return own_; }
    // The own station under the key (any letter case), or none.
    const FavouriteEntry* ownStation(QByteArrayView key) const;
    QString ownStationsPath() const;
    // Makes the station a favourite and one of the own stations (replacing one under the same
    // key) and writes both files; false, with the list and the own stations as they were, when
    // either could not be written.
    bool addOwnStations(const std::vector<FavouriteEntry>& stations);

private:
    bool saveOwnStations(const std::vector<FavouriteEntry>& stations) const;

    QString dataFolder_;
    FavouriteList list_;
    std::vector<FavouriteEntry> own_;
    // Own stations whose tick the person took away while their rows still show; a tick given
    // back makes them own stations again.
    std::vector<FavouriteEntry> unticked_;
};

} // namespace tunemark
