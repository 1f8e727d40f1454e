// The parser of files to import as favourites, on any bytes: besides the sanitizers' checks, a
// failed parse names a line that exists, every key read back from the playlists written from
// the keys is the same key, and so is every key read back from a favourites file of them.
#include "model/favouritesfile.h"

#include <cstdint>
#include <cstdlib>

using namespace tunemark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView content(reinterpret_cast<const char*>(data), qsizetype(size));
    const FavouritesFileParse parse = parseFavouritesFile(content);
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
    return 0;
}
