#pragma once

#include "model/httpproxy.h"
#include "news/tickeranimation.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <optional>

// The news ticker without its panel: the items, their animation, the on/off switch and the
// document's download every RefreshMs.
namespace tunemark {

class NewsDownload;

class NewsTicker final : public QObject {
    Q_OBJECT
public:
    static constexpr int PeriodMs = 200;
    static constexpr std::uint32_t RefreshMs = 900000;
    static constexpr int LimitMs = 60000;
    static constexpr qint64 MaxDocumentBytes = 1024 * 1024;

    explicit NewsTicker(QObject* parent = nullptr);
    ~NewsTicker() override;

    // The ticker is on exactly while its timer runs. Off keeps the items; on again carries on
    // with them.
    bool isOn() const { return timer_.isActive(); }
    void toggle();
    void switchOn();

    void setProxy(const HttpProxy& proxy);
    // The height of one item in pixels, which sets how long a slide takes.
    void setLineHeight(int pixels);
    int lineHeight() const { return lineHeight_; }

    const QStringList& items() const { return items_; }
    TickerFrame frame() const { return animation_.frame(); }
    bool isDownloading() const;

    // The timer's handler; public so a test can stand in for the clock.
    void timerFired();
    // A downloaded body; zero bytes leave the items as they are.
    void takeDocument(const QByteArray& body);

signals:
    // Something the panel shows has changed: the on/off state, the items or their position.
    void changed();
    void downloadStarted();

private:
    void advance();

    NewsDownload* download_; // a child
    QTimer timer_;
    TickerAnimation animation_;
    QStringList items_;
    std::optional<std::uint32_t> lastFetch_;
    int lineHeight_ = 13;
};

} // namespace tunemark
