// Showing the advertising banner.
#include "news/bannerview.h"

#include "model/netutils.h"
#include "news/bannerrotation.h"

#include <QMouseEvent>
#include <QPainter>

namespace tunemark {

BannerView::BannerView(BannerRotation& rotation, QWidget* parent)
    : QWidget(parent), rotation_(rotation) {
    setCursor(Qt::PointingHandCursor);
    setVisible(rotation.showBanners());
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &BannerView::nextFrame);
    connect(&decoder_, &BannerDecoder::decoded, this, &BannerView::takeFrames);
    connect(&decoder_, &BannerDecoder::rejected, this, &BannerView::pictureRejected);
    connect(&rotation, &BannerRotation::bannerReceived, this, &BannerView::showPicture);
    connect(&rotation, &BannerRotation::showBannersChanged, this, &BannerView::setVisible);
    connect(&rotation, &BannerRotation::animationStopRequested, this, &BannerView::stopAnimation);
}

BannerView::~BannerView() = default;

void BannerView::showPicture(const QByteArray& bytes, BannerFormat format) {
    if (format == BannerFormat::None) {
        emit pictureRejected();
        return;
    }
    decoder_.decode(bytes, format);
}

// The frames are decoded and at most the banner's size already: flipping through them costs
// the window next to nothing, whatever the picture that came.
void BannerView::takeFrames(const BannerFrames& frames) {
    frameTimer_.stop();
    frames_ = frames;
    current_ = 0;
    // A station started while the picture decoded: it stands still, as it would have.
    if (frames_.frames.size() > 1 && !rotation_.isPaused())
        scheduleNextFrame();
    update();
    emit pictureChanged();
}

QPixmap BannerView::picture() const {
    return hasPicture() ? QPixmap::fromImage(frames_.frames[current_]) : QPixmap();
}

void BannerView::scheduleNextFrame() {
    int delay = frames_.delaysMs[current_];
    if (delay < MinDelayMs)
        delay = DefaultDelayMs;
    frameTimer_.start(delay);
}

// At the end the animation starts over from its first frame.
void BannerView::nextFrame() {
    if (frames_.frames.size() < 2)
        return;
    current_ = (current_ + 1) % frames_.frames.size();
    update();
    scheduleNextFrame();
}

void BannerView::stopAnimation() {
    frameTimer_.stop();
}

void BannerView::paintEvent(QPaintEvent*) {
    if (!hasPicture())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), frames_.frames[current_]);
}

void BannerView::mouseReleaseEvent(QMouseEvent* event) {
    // Read now, not when the picture came: new settings change the click address at once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openUrl(rotation_.clickUrl());
    QWidget::mouseReleaseEvent(event);
}

} // namespace tunemark
