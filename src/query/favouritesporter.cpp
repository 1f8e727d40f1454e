#include "query/favouritesporter.h"

#include "model/favouritesstore.h"
#include "model/netutils.h"
#include "model/stationgridmodel.h"
#include "platform/seams.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tunemark {
namespace {

const QString ExportCaption = QStringLiteral("Export Favorites");
const QString ImportCaption = QStringLiteral("Import Favorites");

} // namespace

FavouritesPorter::FavouritesPorter(FavouritesStore& favourites, StationGridModel& grid)
    : favourites_(favourites), grid_(grid) {}

std::vector<FavouriteEntry> FavouritesPorter::entries() const {
    const std::vector<QByteArray>& keys = favourites_.list().keys();
    QHash<QByteArray, QString> names;
    QHash<QByteArray, QByteArray> streams;
    names.reserve(static_cast<qsizetype>(keys.size()));
    for (const QByteArray& key : keys)
        names.insert(key.toLower(), QString());
    // Only a name a station list gave counts; a row not yet queried shows its key instead.
    for (int r = 0; r < grid_.rowCount(); ++r) {
        const StationRow& row = grid_.row(r);
        const QByteArray address = row.cell(ColAddress);
        const auto at = names.find(address.toLower());
        if (at == names.end())
            continue;
        // The stream address a directory gave plays the station as the grid does.
        if (const QByteArray stream = row.stream(); !stream.isEmpty())
            streams.insert(at.key(), stream);
        const QByteArray name = row.cell(ColName);
        if (name == address || name == NotResponding)
            continue;
        *at = displayText(name);
    }
    std::vector<FavouriteEntry> out;
    out.reserve(keys.size());
    for (const QByteArray& key : keys) {
        // An own station is what the person made it, whatever a list calls it.
        if (const FavouriteEntry* own = favourites_.ownStation(key))
            out.push_back(*own);
        else
            out.push_back({key, names.value(key.toLower()), streams.value(key.toLower())});
    }
    return out;
}

std::optional<QString> FavouritesPorter::writePlaylist(PlaylistFormat format,
                                                       const QString& path) const {
    // An empty optional means the file was written; a value is the reason it was not.
    const std::vector<FavouriteEntry> list = entries();
    return writeWholeFile(path,
                          format == PlaylistFormat::M3u ? m3uPlaylist(list) : plsPlaylist(list));
}

void FavouritesPorter::exportPlaylist(PlaylistFormat format) {
    if (favourites_.list().isEmpty()) {
        userInterface().showMessage(
            MessageKind::Information, ExportCaption,
            QStringLiteral("Tick the box of a station first to make it a favorite."));
        return;
    }
    const QString suggested = QDir::home().filePath(format == PlaylistFormat::M3u
                                                        ? QStringLiteral("tunemark-favorites.m3u")
                                                        : QStringLiteral("tunemark-favorites.pls"));
    const QString path = userInterface().chooseSaveFile(ExportCaption, suggested);
    // An empty path means that the dialog was cancelled, so nothing is written or reported.
    if (path.isEmpty())
        return;
    if (const auto error = writePlaylist(format, path))
        userInterface().showMessage(MessageKind::Error, ExportCaption,
                                    QStringLiteral("Cannot write %1: %2").arg(path, *error));
}

FavouritesPorter::ImportResult FavouritesPorter::importFrom(const QString& path) {
    ImportResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    // The size is checked before reading, so a huge or endless file costs no memory.
    if (file.size() > MaxFavouritesFileBytes || file.isSequential()) {
        result.error = QStringLiteral("%1 is not a favorites file: it is larger than %2 bytes.")
                           .arg(path)
                           .arg(MaxFavouritesFileBytes);
        return result;
    }
    const QByteArray content = file.read(MaxFavouritesFileBytes + 1);
    const FavouritesFileParse parse = parseFavouritesFile(content);
    if (!parse.ok()) {
        result.error = QStringLiteral("Line %1 of %2: %3\nNo favorites were imported.")
                           .arg(parse.errorLine)
                           .arg(QFileInfo(path).fileName(), parse.error);
        return result;
    }
    // The merged list is written first and taken over only once it is on disk, so a failure
    // leaves both the list and its file as they were.
    FavouriteList merged = favourites_.list();
    const FavouriteList::MergeCount count = merged.merge(parse.keys);
    result.added = count.added;
    result.known = count.known;
    if (result.added == 0)
        return result;
    // Own stations come back as own stations, unless the favourites had them already.
    std::vector<FavouriteEntry> own;
    for (const FavouriteEntry& entry : parse.entries) {
        if (entry.own && !favourites_.contains(entry.key))
            own.push_back(entry);
    }
    if (!merged.save(favourites_.path())) {
        result.error =
            QStringLiteral("Cannot write %1; no favorites were imported.").arg(favourites_.path());
        result.added = 0;
        return result;
    }
    favourites_.list() = std::move(merged);
    if (!own.empty() && !favourites_.addOwnStations(own)) {
        // The keys are in; the names and addresses are what could not be kept.
        result.error = QStringLiteral("Cannot write %1; your own stations were imported without "
                                      "their names and addresses.")
                           .arg(favourites_.ownStationsPath());
        return result;
    }
    // Listed stations that just became favourites get their tick at once.
    for (int r = 0; r < grid_.rowCount(); ++r) {
        const StationRow& row = grid_.row(r);
        if (row.hasCheckBox && !row.favourite && !row.cell(ColAddress).isEmpty() &&
            favourites_.contains(row.cell(ColAddress))) {
            grid_.setFavourite(r, true);
        }
    }
    return result;
}

// The two counts choose their wording separately: 2 added and 1 known gives "2 new favorites were
// added; 1 was a favorite already." With known at 0 the second half is left out.
QString FavouritesPorter::importSummary(int added, int known) {
    QString text = added == 0   ? QStringLiteral("No new favorites were added")
                   : added == 1 ? QStringLiteral("1 new favorite was added")
                                : QStringLiteral("%1 new favorites were added").arg(added);
    if (known == 1)
        text += QStringLiteral("; 1 was a favorite already");
    else if (known > 1)
        text += QStringLiteral("; %1 were favorites already").arg(known);
    return text + QLatin1Char('.');
}

// Returns 0 for a cancelled dialog, a failed import and a file with nothing new alike, so a caller
// cannot tell these apart by the number.
int FavouritesPorter::importFavourites() {
    const QString path = userInterface().chooseOpenFile(ImportCaption, QDir::homePath());
    if (path.isEmpty())
        return 0;
    const ImportResult result = importFrom(path);
    if (!result.ok()) {
        userInterface().showMessage(MessageKind::Error, ImportCaption, result.error);
        return 0;
    }
    userInterface().showMessage(MessageKind::Information, ImportCaption,
                                importSummary(result.added, result.known));
    return result.added;
}

} // namespace tunemark
