/*
 * Holds the favourite keys and the own stations in memory and mirrors them to two files in one
 * data folder. The constructor loads the keys first, because an own station is kept only if its
 * key is among them. A tick changes memory first and then writes, so the change stays even if the
 * write fails. Adding own stations goes the other way round: altered copies are written, and they
 * replace the members only once both files are down.
 */
#include "model/favouritesstore.h"

#include "model/stationgridmodel.h"

#include "platform/wholefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace tunemark {
namespace {

bool sameKey(const FavouriteEntry& entry, QByteArrayView key) {
    return QByteArrayView(entry.key).compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

FavouritesStore::FavouritesStore(QString dataFolder) : dataFolder_(std::move(dataFolder)) {
    list_.load(path());
    QFile file(ownStationsPath());
    if (file.open(QIODevice::ReadOnly) && !file.isSequential() &&
        file.size() <= MaxFavouritesFileBytes) {
        // Entries up to a damaged line are kept; the rest are lost either way.
        const FavouritesFileParse parse = parseFavouritesFile(file.read(MaxFavouritesFileBytes));
        for (FavouriteEntry entry : parse.entries) {
            // ownStation() searches what has been kept so far, so of two entries with the same key
            // the first wins.
            if (!list_.contains(entry.key) || ownStation(entry.key))
                continue;
            entry.own = true;
            own_.push_back(std::move(entry));
        }
    }
}

FavouritesStore::~FavouritesStore() {
    if (!save())
        qWarning().noquote() << "Could not write" << path();
}

QString FavouritesStore::path() const {
    return QDir(dataFolder_).filePath(QString::fromLatin1(FavouritesFileName));
}

QString FavouritesStore::ownStationsPath() const {
    return QDir(dataFolder_).filePath(QString::fromLatin1(OwnStationsFileName));
}

bool FavouritesStore::save() const {
    // If the list cannot be written, the own stations are not tried.
    return list_.save(path()) && saveOwnStations(own_);
}

bool FavouritesStore::saveOwnStations(const std::vector<FavouriteEntry>& stations) const {
    // No file until there is an own station: older copies' data folders stay as they were.
    if (stations.empty() && !QFile::exists(ownStationsPath()))
        return true;
    if (!QDir().mkpath(dataFolder_))
        return false;
    // A value here means the write failed.
    return !writeWholeFile(ownStationsPath(), m3uPlaylist(stations)).has_value();
}

// The pointer leads into own_, so it holds only until own stations are next added, ticked or
// unticked.
const FavouriteEntry* FavouritesStore::ownStation(QByteArrayView key) const {
    const auto at = std::find_if(own_.begin(), own_.end(),
                                 [key](const FavouriteEntry& e) { return sameKey(e, key); });
    return at == own_.end() ? nullptr : &*at;
}

bool FavouritesStore::addOwnStations(const std::vector<FavouriteEntry>& stations) {
    FavouriteList list = list_;
    std::vector<FavouriteEntry> own = own_;
    for (FavouriteEntry entry : stations) {
        if (entry.key.isEmpty())
            continue;
        entry.own = true;
        list.add(entry.key);
        const auto at = std::find_if(own.begin(), own.end(), [&](const FavouriteEntry& e) {
            return sameKey(e, entry.key);
        });
        // A replaced station keeps its place: with A and B held, adding b and C gives A, b, C.
        if (at != own.end())
            *at = std::move(entry);
        else
            own.push_back(std::move(entry));
    }
    // The names and addresses first: a favourite without them would be a bare key.
    if (!saveOwnStations(own) || !list.save(path())) {
        // The new own stations may already be on disk when the list fails, so the old ones are
        // written back over them.
        saveOwnStations(own_);
        return false;
    }
    list_ = std::move(list);
    own_ = std::move(own);
    return true;
}

void FavouritesStore::setFavourite(StationGridModel& grid, int row, bool on) {
    const QByteArray key = grid.cellText(row, ColAddress);
    if (on)
        list_.add(key);
    else
        list_.remove(key);
    const auto matches = [&key](const FavouriteEntry& e) { return sameKey(e, key); };
    if (on) {
        const auto back = std::find_if(unticked_.begin(), unticked_.end(), matches);
        if (back != unticked_.end()) {
            // The station returns with its name and address, but at the end of the order.
            own_.push_back(std::move(*back));
            unticked_.erase(back);
        }
    } else if (const auto at = std::find_if(own_.begin(), own_.end(), matches);
               at != own_.end()) {
        // unticked_ is not written to either file, so a station can be brought back from it only
        // while this store lives.
        unticked_.push_back(std::move(*at));
        own_.erase(at);
    }
    grid.setFavourite(row, on);
    // Written at once, so a crash or a kill loses no tick.
    if (!save())
        qWarning().noquote() << "Could not write" << path();
}

} // namespace tunemark
