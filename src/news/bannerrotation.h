#pragma once

#include "model/httpproxy.h"
#include "model/settings.h"
#include "news/bannersignature.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// When the advertising banner is downloaded, from where, and what a click on it opens.
namespace tunemark {

class NewsDownload;

// The rotation's states: waiting for its timer; downloading (at most LimitMs); paused after a
// station start until the program is activated again; stopped while minimised; switched off
// (ticks pass without downloads). The last picture stays in place in every state.
class BannerRotation final : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstDelayMs = 2500;
    static constexpr int RetryDelayMs = 5000;
    static constexpr int DefaultIntervalMs = setting::BannerInterval.fallback;
    static constexpr int LimitMs = 15000;
    // Banners are a few kilobytes; anything far beyond is not one.
    static constexpr qint64 MaxBannerBytes = 4 * 1024 * 1024;
    static inline const QString StatusText = QStringLiteral("Getting Banner");

    explicit BannerRotation(QObject* parent = nullptr);
    ~BannerRotation() override;

    // Reads bannerurl, bannerimgurl (the two go together: when either is empty both take their
    // defaults) and bannerinterval. The click address and the interval change at once; the
    // picture address is the one start() saw.
    void loadSettings();
    // The first download comes FirstDelayMs later; fixes the picture address for this run.
    void start();

    QByteArray clickUrl() const { return clickUrl_; }
    QByteArray imageUrl() const { return imageUrl_; }
    QByteArray downloadUrl() const { return downloadUrl_; }
    int interval() const { return interval_; }

    void setProxy(const HttpProxy& proxy);
    // While the station query runs, a tick only moves the next try RetryDelayMs on.
    void setRefreshRunning(bool running) { refreshRunning_ = running; }
    void setShowBanners(bool show);
    bool showBanners() const { return showBanners_; }

    // A station was started: no downloads until the program is activated again, and the
    // picture stands still.
    void stationStarted();
    void applicationActivated() { paused_ = false; }
    void applicationMinimised();
    void applicationRestored();

    bool isPaused() const { return paused_; }
    bool isBusy() const { return busy_; }
    bool isTimerActive() const { return timer_.isActive(); }
    int timerInterval() const { return timer_.interval(); }

    // The timer's handler; public so a test can stand in for the clock.
    void timerFired();

signals:
    // "Getting Banner" while a download runs, for the window's status messages.
    void statusChanged(const QString& text, bool active);
    void downloadStarted();
    // The picture's bytes, from its signature on, once a download brought one.
    void bannerReceived(const QByteArray& picture, tunemark::BannerFormat format);
    // A download ended without a picture: failure, time limit or a body that is none.
    void bannerRejected(const QString& reason);
    void showBannersChanged(bool show);
    void animationStopRequested();

private:
    void fetch();
    void finish();
    void takeBody(const QByteArray& body);

    NewsDownload* download_; // a child
    QTimer timer_;
    QByteArray clickUrl_;
    QByteArray imageUrl_;
    QByteArray downloadUrl_;
    int interval_ = DefaultIntervalMs;
    bool started_ = false;
    bool busy_ = false;
    bool paused_ = false;
    bool minimised_ = false;
    bool refreshRunning_ = false;
    bool showBanners_ = true;
};

} // namespace tunemark
