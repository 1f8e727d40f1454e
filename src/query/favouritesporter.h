#pragma once

// The favourites taken along to other players as a playlist, and brought in from the
// favourites file of another copy of the program.
#include "model/favouritesfile.h"

#include <QString>

#include <optional>
#include <vector>

namespace tunemark {

class FavouritesStore;
class StationGridModel;

enum class PlaylistFormat { M3u, Pls };

// Talks to the person through the file dialogs and messages of platform/seams.h.
class FavouritesPorter final {
public:
    FavouritesPorter(FavouritesStore& favourites, StationGridModel& grid);

    // The favourites in their order, each named as the grid lists it now.
    std::vector<FavouriteEntry> entries() const;

    // Asks where to, then writes the playlist in one step; tells the person when it failed.
    void exportPlaylist(PlaylistFormat format);
    // The same without asking; the reason on failure.
    std::optional<QString> writePlaylist(PlaylistFormat format, const QString& path) const;

    // Asks for a favourites file and merges it; the person is told how many stations were added,
    // or which line was wrong. Returns the number of stations added.
    int importFavourites();
    // What the person is told after an import: one sentence, right for one and for many.
    static QString importSummary(int added, int known);
    // The same without asking or telling. On success the number of keys new to the list; on
    // failure the message for the person, and the favourites and their file are as they were.
    struct ImportResult {
        int added = 0;
        int known = 0;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };
    ImportResult importFrom(const QString& path);

private:
    FavouritesStore& favourites_;
    StationGridModel& grid_;
};

} // namespace tunemark
