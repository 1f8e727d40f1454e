#pragma once

#include "news/bannersignature.h"

#include <QByteArray>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <memory>

class QBuffer;
class QMovie;

// The advertising banner: shows the rotation's pictures stretched to its size, plays animated
// GIFs, and opens the click-through address when clicked.
namespace tunemark {

class BannerRotation;

class BannerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize BannerSize{468, 60};
    // An animation with more frames than this is shown as its first frame: decoding it would
    // only keep the window busy.
    static constexpr int MaxFrames = 1000;
    // Pictures larger than this on either side are not banners.
    static constexpr int MaxSide = 4096;
    // Frame delays below this are raised to DefaultDelayMs, as browsers do, so a GIF cannot make
    // the window repaint without pause.
    static constexpr int MinDelayMs = 20;
    static constexpr int DefaultDelayMs = 100;

    // Follows the rotation: its pictures, its showBanners switch and its station-start stop.
    explicit BannerView(BannerRotation& rotation, QWidget* parent = nullptr);
    ~BannerView() override;

    // Replaces the picture when the bytes decode; otherwise the old one stays and this is false.
    bool showPicture(const QByteArray& bytes, BannerFormat format);
    void stopAnimation();

    bool isAnimating() const { return frameTimer_.isActive(); }
    bool hasPicture() const { return !picture_.isNull(); }
    // The frame on show, at the picture's own size.
    QPixmap picture() const { return picture_; }
    QSize sizeHint() const override { return BannerSize; }

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool showGif(const QByteArray& bytes);
    void nextFrame();
    void scheduleNextFrame();
    void dropMovie();

    BannerRotation& rotation_;
    QPixmap picture_;
    // The buffer outlives the movie that reads from it.
    std::unique_ptr<QBuffer> movieData_;
    std::unique_ptr<QMovie> movie_;
    QTimer frameTimer_;
};

} // namespace tunemark
