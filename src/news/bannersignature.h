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

// A body that begins with a GIF's or a JPEG's signature ("GIF", FF D8 FF) is that picture. Any
// other body is a GIF from its first "GIF" on, so a server that puts text before the picture
// still gets it shown; a JPEG counts only at the start. Anything else is not a banner.
BannerPicture findBannerPicture(QByteArrayView body);

// A GIF's logical screen, which its decoder paints every frame onto whatever the frames' own
// size; invalid when the bytes are too short to say.
QSize gifCanvasSize(QByteArrayView gif);

} // namespace tunemark
