// The banner's and the ticker's HTTP client.
#include "news/newsdownload.h"

#include "model/netutils.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace tunemark {

// Runs one GET at a time, with reply_ as the state: non-null from start() until release(), which
// every ending passes through. Arriving bytes collect in body_ through readMore(). The download
// then ends in received, in failed, or silently through cancel(). Handlers check reply_ first,
// because an earlier step may already have ended the download.
NewsDownload::NewsDownload(const Options& options, QObject* parent)
    : QObject(parent), options_(options), client_(std::make_unique<QNetworkAccessManager>()) {
    // Set explicitly, since a manager left at its default follows the application-wide proxy.
    client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    limit_.setSingleShot(true);
    limit_.setTimerType(Qt::PreciseTimer);
    connect(&limit_, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("Time limit exceeded")); });
}

NewsDownload::~NewsDownload() {
    // Cuts the reply's connections while the members its handlers use still exist.
    cancel();
}

void NewsDownload::setProxy(const HttpProxy& proxy) {
    if (!proxy.inUse()) {
        client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    const auto port = static_cast<quint16>(std::clamp(intOr(proxy.port, 80), 0, 65535));
    client_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLocal8Bit(proxy.host),
                                    port, QString::fromLocal8Bit(proxy.user),
                                    QString::fromLocal8Bit(proxy.password)));
}

bool NewsDownload::start(const QUrl& url) {
    if (reply_)
        return false;
    QNetworkRequest request(url);
    // A compressed body could unpack to far more than the cap counts.
    request.setRawHeader("Accept-Encoding", "identity");
    // The banner and the ticker come from the servers the settings name; a redirect may move
    // within that server but never hand the download to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    if (!options_.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, options_.userAgent);
    if (options_.noCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setRawHeader("Pragma", "no-cache");
        request.setRawHeader("Cache-Control", "no-cache");
    }
    body_.clear();
    reply_ = client_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &NewsDownload::readMore);
    connect(reply_, &QNetworkReply::finished, this, &NewsDownload::replyFinished);
    // Arriving data does not restart the limit, so a server that trickles bytes is cut off too.
    limit_.start(options_.limitMs);
    return true;
}

void NewsDownload::cancel() {
    if (!reply_)
        return;
    release();
}

void NewsDownload::readMore() {
    if (!reply_)
        return;
    body_.append(reply_->readAll());
    // A body of exactly maxBytes still passes.
    if (body_.size() > options_.maxBytes)
        fail(QStringLiteral("Document too large"));
}

void NewsDownload::replyFinished() {
    if (!reply_)
        return;
    // Picks up bytes not yet read. This can exceed the cap and end the download, hence the second
    // check of reply_.
    readMore();
    if (!reply_)
        return;
    const QNetworkReply::NetworkError error = reply_->error();
    // An answer with an error status still arrived whole; only a broken transfer is a failure.
    const bool answered = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // Codes below ContentAccessDenied are connection and proxy errors, including too many
    // redirects. A 404 gives ContentNotFoundError, above that range and with a status, so its body
    // goes out through received.
    const bool broken =
        (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        error == QNetworkReply::ProtocolFailure || !answered;
    if (broken) {
        fail(reply_->errorString());
        return;
    }
    // Taken before release(), which empties body_. Releasing before the signal lets a slot call
    // start() again at once.
    const QByteArray body = std::move(body_);
    release();
    emit received(body);
}

void NewsDownload::fail(const QString& reason) {
    if (!reply_)
        return;
    release();
    emit failed(reason);
}

// Needs a non-null reply_. Clearing it and disconnecting come before abort(), which emits finished
// at once and would otherwise re-enter replyFinished(). deleteLater() is needed because this can
// run inside one of the reply's own signals.
void NewsDownload::release() {
    limit_.stop();
    QNetworkReply* reply = std::exchange(reply_, nullptr);
    reply->disconnect(this);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
    body_.clear();
}

} // namespace tunemark
