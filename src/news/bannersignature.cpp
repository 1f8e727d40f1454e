// Looking for the banner picture's signature in a downloaded body.
#include "news/bannersignature.h"

namespace tunemark {

BannerPicture findBannerPicture(QByteArrayView body) {
    const qsizetype gif = body.indexOf(QByteArrayView("GIF"));
    if (gif >= 0)
        return {BannerFormat::Gif, gif};
    if (body.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)))
        return {BannerFormat::Jpeg, 0};
    return {};
}

} // namespace tunemark
