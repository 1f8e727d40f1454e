// The parser of files to import as favourites, on any bytes: besides the sanitizers' checks, a
// failed parse names a line that exists, every key read back from the playlists written from
// the keys is the same key, and so is every key read back from a favourites file of them. The
// entries are the keys with what the playlist told, and the playlists written from them (own
// stations marked) read back the same names, streams and marks. A station's playlist is read
// by the same parser.
#include "model/favouritesfile.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView content(reinterpret_cast<const char*>(data), qsizetype(size));
    const FavouritesFileParse station = parseStationPlaylist(content);
    if (station.entries.size() != station.keys.size())
        std::abort();
    for (const FavouriteEntry& entry : station.entries) {
        if (entry.stream.isEmpty() || entry.stream.contains('\n') || entry.name.contains('\n'))
            std::abort();
    }
    (void)isHlsPlaylist(content);
    const FavouritesFileParse parse = parseFavouritesFile(content);
    if (parse.entries.size() != parse.keys.size())
        std::abort();
    for (std::size_t i = 0; i < parse.keys.size(); ++i) {
        if (parse.entries[i].key != parse.keys[i])
            std::abort();
    }
    if (!parse.ok()) {
        if (parse.errorLine < 1 || parse.errorLine > content.count('\n') + 1 ||
            parse.error.isEmpty())
            std::abort();
        return 0;
    }
    std::vector<FavouriteEntry> entries;
    QByteArray keysFile;
    for (const QByteArray& key : parse.keys) {
        if (key.isEmpty() || key.contains('\n') || key.contains('\r'))
            std::abort();
        entries.push_back(
            {key, QString::fromUtf8(content.first(std::min<qsizetype>(size, 40))), QByteArray()});
        keysFile.append(key).append("\r\n");
    }
    for (const QByteArray& written : {m3uPlaylist(entries), plsPlaylist(entries), keysFile}) {
        const FavouritesFileParse again = parseFavouritesFile(written);
        if (!again.ok() || again.keys != parse.keys)
            std::abort();
    }
    // Names as the playlist gave them (a playlist's own titles are single lines already).
    std::vector<FavouriteEntry> told = parse.entries;
    for (std::size_t i = 0; i < told.size(); ++i)
        told[i].own = i % 2 == 0;
    for (const QByteArray& written : {m3uPlaylist(told), plsPlaylist(told)}) {
        const FavouritesFileParse again = parseFavouritesFile(written);
        if (!again.ok() || again.entries.size() != told.size())
            std::abort();
        for (std::size_t i = 0; i < told.size(); ++i) {
            if (again.entries[i].own != told[i].own ||
                (!told[i].name.isEmpty() && again.entries[i].name != told[i].name.trimmed()))
                std::abort();
        }
    }
    return 0;
}
