// The news ticker's schedule and state.
#include "news/newsticker.h"

#include "model/settings.h"
#include "news/newsdownload.h"
#include "news/tickerdocument.h"
#include "platform/seams.h"

#include <QUrl>

#include <algorithm>

namespace tunemark {

NewsTicker::NewsTicker(QObject* parent)
    : QObject(parent),
      download_(new NewsDownload(
          {.noCache = false, .userAgent = {}, .limitMs = LimitMs, .maxBytes = MaxDocumentBytes},
          this)) {
    timer_.setInterval(PeriodMs);
    connect(&timer_, &QTimer::timeout, this, &NewsTicker::timerFired);
    connect(download_, &NewsDownload::received, this, &NewsTicker::takeDocument);
}

NewsTicker::~NewsTicker() = default;

void NewsTicker::toggle() {
    if (timer_.isActive()) {
        timer_.stop();
    } else {
        timer_.start();
        advance();
    }
    emit changed();
}

void NewsTicker::switchOn() {
    if (!isOn())
        toggle();
}

void NewsTicker::setProxy(const HttpProxy& proxy) {
    download_->setProxy(proxy);
}

void NewsTicker::setLineHeight(int pixels) {
    lineHeight_ = std::max(pixels, 1);
}

bool NewsTicker::isDownloading() const {
    return download_->isBusy();
}

void NewsTicker::timerFired() {
    if (!isOn())
        return;
    // Counted from the start of the last download, so a slow or failed one does not push the
    // next one back.
    const std::uint32_t now = tickNow();
    if ((!lastFetch_ || now - *lastFetch_ > RefreshMs) && !download_->isBusy()) {
        const QByteArray address = "http://" + readSetting(setting::WebServer) + "/scroller.txt";
        if (download_->start(QUrl(QString::fromLatin1(address)))) {
            lastFetch_ = now;
            emit downloadStarted();
        }
    }
    advance();
}

void NewsTicker::takeDocument(const QByteArray& body) {
    std::optional<QStringList> items = tickerItems(body);
    if (!items)
        return;
    items_ = std::move(*items);
    animation_.setItemCount(int(items_.size()), tickNow());
    advance();
    emit changed();
}

void NewsTicker::advance() {
    // Switched off, the items stand still where they were.
    if (!isOn() || items_.isEmpty())
        return;
    const TickerFrame before = animation_.frame();
    // Only a moved frame is worth a repaint; resting items cost nothing between ticks.
    if (animation_.advance(tickNow(), lineHeight_) != before)
        emit changed();
}

} // namespace tunemark
