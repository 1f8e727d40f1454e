#pragma once

// Turning a downloaded banner into the frames the view shows, away from the window's thread.
#include "news/bannersignature.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tunemark {

// A banner ready to show: one frame, or the frames of an animation with their delays.
struct BannerFrames {
    QList<QImage> frames;
    QList<int> delaysMs; // one per frame
};

// What a banner may cost to decode. Pictures come from a server we do not control: a picture
// small on the wire can ask the decoder for gigabytes or minutes, so these bound the work
// before it starts (sizes) and while it runs (time).
struct BannerLimits {
    // The banner's own size; larger frames are scaled down to it once, so showing and
    // animating them costs the same whatever their size.
    QSize bannerSize{468, 60};
    // Pictures larger than this on either side are not banners.
    int maxSide = 4096;
    // The decoders' own working memory (a progressive JPEG keeps every coefficient of the
    // picture; a GIF's canvas is its logical screen, whatever its frames' size).
    qint64 maxDecoderBytes = 96 * 1024 * 1024;
    // Decoding stops after this; a picture not decoded by then is refused, an animation not
    // decoded by then is shown as its first frame.
    int timeLimitMs = 2000;
    // An animation with more frames than this, or whose frames take more memory than the
    // next, is shown as its first frame.
    int maxFrames = 1000;
    qint64 maxAnimationBytes = 16 * 1024 * 1024;
};

// Decodes on the calling thread; nothing when the bytes do not decode within the limits or
// `cancelled` says to stop. A pure function but for the time it reads.
std::optional<BannerFrames> decodeBanner(const QByteArray& bytes, BannerFormat format,
                                         const BannerLimits& limits,
                                         const std::function<bool()>& cancelled);

// Runs decodeBanner on one worker thread of its own, which never touches a widget; results
// come back to the owner's thread as signals. A new picture cancels the one being decoded,
// whose result is then never reported.
class BannerDecoder final : public QObject {
    Q_OBJECT
public:
    explicit BannerDecoder(BannerLimits limits = {}, QObject* parent = nullptr);
    ~BannerDecoder() override;

    void decode(const QByteArray& bytes, BannerFormat format);
    const BannerLimits& limits() const { return limits_; }

signals:
    void decoded(const tunemark::BannerFrames& frames);
    void rejected();

private:
    BannerLimits limits_;
    QThread thread_;
    std::unique_ptr<QObject> worker_; // lives on thread_
    // The number of the latest request; a decode whose number is older stops.
    std::shared_ptr<std::atomic<int>> latest_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace tunemark
