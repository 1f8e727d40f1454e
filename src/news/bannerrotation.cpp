// The banner's download schedule and its two addresses.
#include "news/bannerrotation.h"

#include "model/netutils.h"
#include "model/settings.h"
#include "news/newsdownload.h"

#include <QUrl>

namespace tunemark {

// Runs the banner download as a cycle: the timer ticks, fetch() decides whether to download, and
// finish() restarts the timer once the download ends. The flags for busy, paused, minimised,
// refreshing and showing decide whether a tick downloads and whether the timer may run.
// loadSettings() has to come before start(), which copies the picture address that fetch() uses. A
// received body is searched for a picture and passed on by signal, or rejected.
BannerRotation::BannerRotation(QObject* parent)
    : QObject(parent), download_(new NewsDownload({.noCache = true,
                                                   .userAgent = "Mozilla/2.0 (compatible)",
                                                   .limitMs = LimitMs,
                                                   .maxBytes = MaxBannerBytes},
                                                  this)) {
    timer_.setSingleShot(false);
    // A coarse timer may fire 5 % early; the rotation's times are meant as given.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &BannerRotation::timerFired);
    connect(download_, &NewsDownload::received, this, &BannerRotation::takeBody);
    connect(download_, &NewsDownload::failed, this, [this](const QString& reason) {
        finish();
        emit bannerRejected(reason);
    });
}

BannerRotation::~BannerRotation() = default;

void BannerRotation::loadSettings() {
    clickUrl_ = readSetting(setting::BannerUrl);
    imageUrl_ = readSetting(setting::BannerImageUrl);
    if (clickUrl_.isEmpty() || imageUrl_.isEmpty()) {
        const QByteArray server = "http://" + readSetting(setting::AdServer);
        clickUrl_ = server + "/cgi-bin/accipiter/adclick.exe/SITE=CVLITE/AREA=TUNEMARKLITE/";
        imageUrl_ = server + "/cgi-bin/accipiter/adserver.exe/SITE=CVLITE/AREA=TUNEMARKLITE/";
    }
    interval_ = readSetting(setting::BannerInterval);
    // A zero or negative interval would make the timer spin.
    if (interval_ <= 0)
        interval_ = DefaultIntervalMs;
}

void BannerRotation::start() {
    downloadUrl_ = imageUrl_;
    started_ = true;
    if (!minimised_)
        timer_.start(FirstDelayMs);
}

void BannerRotation::setProxy(const HttpProxy& proxy) {
    download_->setProxy(proxy);
}

void BannerRotation::setShowBanners(bool show) {
    if (show == showBanners_)
        return;
    showBanners_ = show;
    emit showBannersChanged(show);
}

void BannerRotation::stationStarted() {
    paused_ = true;
    emit animationStopRequested();
}

// A running download is not aborted; finish() sees minimised_ and leaves the timer stopped.
void BannerRotation::applicationMinimised() {
    minimised_ = true;
    timer_.stop();
}

void BannerRotation::applicationRestored() {
    minimised_ = false;
    // While a download runs the timer stays at rest, because finish() will start it. Otherwise a
    // whole interval begins anew.
    if (started_ && !busy_)
        timer_.start();
}

void BannerRotation::timerFired() {
    // Replaces the first or retry delay, and must precede fetch(), which may set the retry delay
    // again. With the defaults, a first download lasting 3 s puts the second tick 2.5 + 3 + 120 =
    // 125.5 s after start().
    timer_.setInterval(interval_);
    // The timer rests while a download runs and starts again when it ends, so the next try
    // comes a whole interval after the last one finished.
    timer_.stop();
    fetch();
    if (!busy_ && !minimised_)
        timer_.start();
}

void BannerRotation::fetch() {
    if (refreshRunning_) {
        // busy_ is still false here, so timerFired() restarts the timer with this shorter delay.
        timer_.setInterval(RetryDelayMs);
        return;
    }
    if (busy_ || paused_ || !showBanners_)
        return;
    // Set before the download starts, so that timerFired() leaves the timer to finish().
    busy_ = true;
    emit statusChanged(StatusText, true);
    if (!download_->start(QUrl(QString::fromLatin1(downloadUrl_)))) {
        finish();
        return;
    }
    emit downloadStarted();
}

void BannerRotation::finish() {
    emit statusChanged(StatusText, false);
    // Cleared after the status signal, so a directly connected slot still sees isBusy() as true.
    busy_ = false;
    if (started_ && !minimised_)
        timer_.start();
}

void BannerRotation::takeBody(const QByteArray& body) {
    // Comes first, so the next tick is scheduled whether or not the body holds a picture.
    finish();
    const BannerPicture picture = findBannerPicture(body);
    if (picture.format == BannerFormat::None) {
        emit bannerRejected(QStringLiteral("Invalid banner graphic"));
        return;
    }
    emit bannerReceived(body.sliced(picture.offset), picture.format);
}

} // namespace tunemark
