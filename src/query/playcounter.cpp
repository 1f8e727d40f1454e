/*
 * Sends one asynchronous GET per play and reports the outcome through the counted signal. The
 * proxy and user agent have to be set before the count they are meant for. pending_ goes up when a
 * request is sent and down when it finishes, whether it succeeded or not.
 */
#include "query/playcounter.h"

#include "model/netutils.h"
#include "query/listdownload.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace tunemark {

PlayCounter::PlayCounter(QObject* parent)
    : QObject(parent), client_(new QNetworkAccessManager(this)) {
    // Set explicitly, because a manager without a proxy of its own follows the application-wide
    // setting.
    client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void PlayCounter::setProxy(const HttpProxy& proxy) {
    if (!proxy.inUse()) {
        client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    // Clamped before the cast, which would wrap: 70000 becomes 65535 here, not 4464.
    const auto port = static_cast<quint16>(std::clamp(intOr(proxy.port, 0), 0, 65535));
    client_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLocal8Bit(proxy.host),
                                    port, QString::fromLocal8Bit(proxy.user),
                                    QString::fromLocal8Bit(proxy.password)));
}

void PlayCounter::count(const QString& address) {
    QNetworkRequest request{QUrl(address)};
    if (!userAgent_.isEmpty())
        request.setRawHeader("User-Agent", userAgent_);
    // The same rule as the list downloads: only the directory itself may move the address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(ListDownload::MaxRedirects);
    request.setTransferTimeout(TimeLimitMs);
    QNetworkReply* reply = client_->get(request);
    ++pending_;
    // The answer is a few hundred bytes; anything more is not kept.
    reply->setReadBufferSize(64 * 1024);
    // Qt stops reading once the buffer is full, so without this a longer answer would stall
    // instead of finishing.
    connect(reply, &QNetworkReply::readyRead, reply,
            [reply] { reply->skip(reply->bytesAvailable()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        --pending_;
        const bool ok = reply->error() == QNetworkReply::NoError;
        // The reply is still emitting its signal here, so it is deleted later from the event loop.
        reply->deleteLater();
        emit counted(address, ok);
    });
}

} // namespace tunemark
