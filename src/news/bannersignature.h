#pragma once

#include <QByteArrayView>
#include <QSize>

// Which part of a downloaded banner body is a picture.
namespace tunemark {

enum class BannerFormat { None, Gif, Jpeg };

struct BannerPicture {
    BannerFormat format = BannerFormat::None;
    qsizetype offset = 0; // where the picture begins in the body
};

// The first "GIF" anywhere in the body wins, so a server that puts text before the picture still
// gets it shown. A JPEG counts only when the body begins with FF D8 FF. Anything else is not a
// banner.
BannerPicture findBannerPicture(QByteArrayView body);

// A GIF's logical screen, which its decoder paints every frame onto whatever the frames' own
// size; invalid when the bytes are too short to say.
QSize gifCanvasSize(QByteArrayView gif);

} // namespace tunemark
