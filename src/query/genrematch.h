#pragma once

// Which genre buttons a broadcaster's own genre words belong to.
#include <QByteArrayView>

#include <cstdint>

namespace tunemark {

// One bit per genre button: bit (tag - 1). "All" (tag 1) holds every station and has no bit.
using GenreMask = std::uint16_t;

inline constexpr GenreMask genreBit(int tag) {
    return tag >= 2 && tag <= 14 ? GenreMask(1u << (tag - 1)) : GenreMask(0);
}

// The genres of a free-text genre ("Alternative Rock", "hip hop / rnb", "80's Pop") as bits:
// the genre words genreWordsFor finds in it. Words of no genre give no bit, so such a station
// is found under "All" only.
GenreMask genresOfText(QByteArrayView text);

} // namespace tunemark
