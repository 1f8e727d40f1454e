// Decoding and showing the advertising banner.
#include "news/bannerview.h"

#include "model/netutils.h"
#include "news/bannerrotation.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

namespace tunemark {
namespace {

bool sensibleSize(const QSize& size) {
    return size.isValid() && size.width() <= BannerView::MaxSide &&
           size.height() <= BannerView::MaxSide;
}

} // namespace

BannerView::BannerView(BannerRotation& rotation, QWidget* parent)
    : QWidget(parent), rotation_(rotation) {
    setCursor(Qt::PointingHandCursor);
    setVisible(rotation.showBanners());
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &BannerView::nextFrame);
    connect(&rotation, &BannerRotation::bannerReceived, this, &BannerView::showPicture);
    connect(&rotation, &BannerRotation::showBannersChanged, this, &BannerView::setVisible);
    connect(&rotation, &BannerRotation::animationStopRequested, this, &BannerView::stopAnimation);
}

BannerView::~BannerView() = default;

bool BannerView::showPicture(const QByteArray& bytes, BannerFormat format) {
    if (format == BannerFormat::Gif)
        return showGif(bytes);
    if (format != BannerFormat::Jpeg)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (!sensibleSize(reader.size()))
        return false;
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    dropMovie();
    picture_ = QPixmap::fromImage(image);
    update();
    emit pictureChanged();
    return true;
}

bool BannerView::showGif(const QByteArray& bytes) {
    int frames = 0;
    {
        QBuffer probe;
        probe.setData(bytes);
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe, "gif");
        if (!reader.canRead() || !sensibleSize(reader.size()))
            return false;
        frames = reader.imageCount();
    }
    auto data = std::make_unique<QBuffer>();
    data->setData(bytes);
    data->open(QIODevice::ReadOnly);
    auto movie = std::make_unique<QMovie>(data.get(), QByteArray("gif"));
    // Frames are pulled one at a time by our own timer, so a frame delay of zero cannot make the
    // window repaint without pause.
    if (!movie->isValid() || !movie->jumpToNextFrame())
        return false;
    const QPixmap first = movie->currentPixmap();
    if (first.isNull())
        return false;
    dropMovie();
    picture_ = first;
    if (frames > 1 && frames <= MaxFrames) {
        movieData_ = std::move(data);
        movie_ = std::move(movie);
        scheduleNextFrame();
    }
    update();
    emit pictureChanged();
    return true;
}

void BannerView::scheduleNextFrame() {
    int delay = movie_->nextFrameDelay();
    if (delay < MinDelayMs)
        delay = DefaultDelayMs;
    frameTimer_.start(delay);
}

void BannerView::nextFrame() {
    if (!movie_)
        return;
    // At the end the movie starts over from its first frame; a frame that fails to decode
    // leaves the one on show and ends the animation.
    if (!movie_->jumpToNextFrame() && !(movie_->jumpToFrame(0))) {
        stopAnimation();
        return;
    }
    const QPixmap frame = movie_->currentPixmap();
    if (frame.isNull()) {
        stopAnimation();
        return;
    }
    picture_ = frame;
    update();
    scheduleNextFrame();
}

void BannerView::stopAnimation() {
    frameTimer_.stop();
}

void BannerView::dropMovie() {
    frameTimer_.stop();
    movie_.reset();
    movieData_.reset();
}

void BannerView::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), picture_);
}

void BannerView::mouseReleaseEvent(QMouseEvent* event) {
    // Read now, not when the picture came: new settings change the click address at once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openUrl(rotation_.clickUrl());
    QWidget::mouseReleaseEvent(event);
}

} // namespace tunemark
