#pragma once

#include "news/bannerdecoder.h"
#include "news/bannersignature.h"

#include <QByteArray>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

// The advertising banner: shows the rotation's pictures stretched to its size, plays animated
// GIFs, and opens the click-through address when clicked.
namespace tunemark {

class BannerRotation;

class BannerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize BannerSize{468, 60};
    // Frame delays below this are raised to DefaultDelayMs, as browsers do, so a GIF cannot make
    // the window repaint without pause.
    static constexpr int MinDelayMs = 20;
    static constexpr int DefaultDelayMs = 100;

    // Follows the rotation: its pictures, its showBanners switch and its station-start stop.
    explicit BannerView(BannerRotation& rotation, QWidget* parent = nullptr);
    ~BannerView() override;

    // Hands the bytes to the decoder, off the window's thread; pictureChanged once the picture
    // shows, pictureRejected when it does not decode (the old one stays). A picture that comes
    // while another decodes replaces it.
    void showPicture(const QByteArray& bytes, BannerFormat format);
    void stopAnimation();
    const BannerLimits& limits() const { return decoder_.limits(); }

    bool isAnimating() const { return frameTimer_.isActive(); }
    bool hasPicture() const { return !frames_.frames.isEmpty(); }
    // The frame on show, at most the banner's size.
    QPixmap picture() const;
    QSize sizeHint() const override { return BannerSize; }

signals:
    void pictureChanged();
    void pictureRejected();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takeFrames(const BannerFrames& frames);
    void nextFrame();
    void scheduleNextFrame();

    BannerRotation& rotation_;
    BannerDecoder decoder_;
    BannerFrames frames_;
    qsizetype current_ = 0;
    QTimer frameTimer_;
};

} // namespace tunemark
