#pragma once

// The person's favourite stations and their file, "favors.txt" in the data folder.
#include "model/favouritelist.h"

#include <QByteArrayView>
#include <QString>

namespace tunemark {

class StationGridModel;

// Reads the file when made (a missing file is an empty list), writes it whole (a new file put
// in place of the old one) whenever a grid row's tick changes it, and once more when destroyed,
// also when nothing changed.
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

private:
    QString dataFolder_;
    FavouriteList list_;
};

} // namespace tunemark
