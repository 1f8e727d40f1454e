#pragma once

// Favourites leaving and entering the program: playlists for other players, and the favourites
// file of another copy of the program.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace tunemark {

// A favourite as a playlist shows it: the station key ("host:port" or "host:port/path"), the
// name the station had when it was last listed (empty when it has not been seen) and the stream
// address its directory gave (empty: "http://" and the key). A station the person added by its
// address is their own: no list needs to have it, its name and address are all there is of it.
struct FavouriteEntry {
    QByteArray key;
    QString name;
    QByteArray stream;
    bool own = false;
};

// A station's name as one line of a playlist, in UTF-8: a name from a station list may hold
// anything, and a line break would start a new entry, so control characters become blanks.
QByteArray playlistText(const QString& text);

// An extended M3U playlist in UTF-8: "#EXTM3U", then per station an "#EXTINF:-1,<name>" line and
// its stream address; an own station has an "#TUNEMARK:own" line before them, which players
// pass over as a comment. Lines end with LF.
QByteArray m3uPlaylist(const std::vector<FavouriteEntry>& entries);
// A PLS playlist in UTF-8 ("[playlist]", FileN, TitleN, LengthN=-1, TunemarkOwnN=1 for an own
// station, NumberOfEntries, Version=2), lines ending with CR LF like the one-entry playlist
// handed to the player.
QByteArray plsPlaylist(const std::vector<FavouriteEntry>& entries);

// Larger files are refused before they are read; a favourites file of 20,000 stations is a
// tenth of this.
inline constexpr std::int64_t MaxFavouritesFileBytes = 4 * 1024 * 1024;

struct FavouritesFileParse {
    std::vector<QByteArray> keys; // in file order, empty lines skipped
    // The same stations with what a playlist tells of them: each key, its title (empty where
    // the playlist gives none, and for a favourites file), its stream address as
    // StreamAddress::url() writes it (empty for a favourites file) and whether it is marked as
    // an own station.
    std::vector<FavouriteEntry> entries;
    int errorLine = 0;            // 1-based; 0 when the whole file was read
    QString error;                // what is wrong with that line
    bool ok() const { return errorLine == 0; }
};

// Reads the station keys of a file to import: a favourites file (one key per line: a host name,
// IPv4 address or bracketed IPv6 address, a colon, a port from 1 to 65535, and the stream's path
// if it has one), or a playlist in the forms written above, told apart by their first line
// ("#EXTM3U", "[playlist]"). A playlist's stream addresses ("http://host:port/path", https too,
// the scheme's port when none is given) give the keys; its titles are not kept.
// Lines end with CR LF or LF; empty lines are skipped. The first line that cannot be read stops
// the parse; the keys before it are returned too, but a caller that must change nothing on a bad
// file takes none of them. Nothing of the file is kept beyond the entries.
FavouritesFileParse parseFavouritesFile(QByteArrayView content);

// A playlist a station offers at its address: PLS when its first line says so, else M3U, with
// or without its "#EXTM3U" line. Read as above; its first entry is the station's stream.
FavouritesFileParse parseStationPlaylist(QByteArrayView content);
// An M3U document that is an HLS playlist ("#EXT-X-" tags): the stream itself, not a list of
// stations.
bool isHlsPlaylist(QByteArrayView content);

} // namespace tunemark
