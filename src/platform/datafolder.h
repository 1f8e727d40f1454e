#pragma once

#include <QString>

namespace tunemark {

// Where the person's own files (the favourites and, off Windows, the playlist) live unless told
// otherwise: beside the program on Windows, the per-user data folder elsewhere.
QString defaultDataFolder();

} // namespace tunemark
