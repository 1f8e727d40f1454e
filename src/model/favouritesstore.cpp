#include "model/favouritesstore.h"

#include "model/stationgridmodel.h"

#include <QDebug>
#include <QDir>

namespace tunemark {

FavouritesStore::FavouritesStore(QString dataFolder) : dataFolder_(std::move(dataFolder)) {
    list_.load(path());
}

FavouritesStore::~FavouritesStore() {
    if (!save())
        qWarning().noquote() << "Could not write" << path();
}

QString FavouritesStore::path() const {
    return QDir(dataFolder_).filePath(QString::fromLatin1(FavouritesFileName));
}

bool FavouritesStore::save() const {
    return list_.save(path());
}

void FavouritesStore::setFavourite(StationGridModel& grid, int row, bool on) {
    const QByteArray key = grid.cellText(row, ColAddress);
    if (on)
        list_.add(key);
    else
        list_.remove(key);
    grid.setFavourite(row, on);
    // Written at once, so a crash or a kill loses no tick.
    if (!save())
        qWarning().noquote() << "Could not write" << path();
}

} // namespace tunemark
