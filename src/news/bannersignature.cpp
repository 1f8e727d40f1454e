// Looking for the banner picture's signature in a downloaded body.
#include "news/bannersignature.h"

namespace tunemark {

BannerPicture findBannerPicture(QByteArrayView body) {
    // A picture that begins the body is that picture, whatever its data holds further on: the
    // bytes "GIF" turn up in a JPEG's comments, tables and scans as often as anywhere.
    if (body.startsWith(QByteArrayView("GIF")))
        return {BannerFormat::Gif, 0};
    if (body.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)))
        return {BannerFormat::Jpeg, 0};
    const qsizetype gif = body.indexOf(QByteArrayView("GIF"));
    if (gif >= 0)
        return {BannerFormat::Gif, gif};
    return {};
}

QSize gifCanvasSize(QByteArrayView gif) {
    // "GIF87a" or "GIF89a", then the width and height, 16 bits each, least significant first.
    if (gif.size() < 10 || !gif.startsWith("GIF"))
        return {};
    auto word = [&gif](qsizetype at) {
        return int(static_cast<unsigned char>(gif[at])) |
               int(static_cast<unsigned char>(gif[at + 1])) << 8;
    };
    return {word(6), word(8)};
}

} // namespace tunemark
