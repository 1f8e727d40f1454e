#include "query/listdownload.h"

#include "model/netutils.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace tunemark {
namespace {

// Errors that mean the transfer itself broke off, as opposed to an answer that arrived whole
// with an error status.
bool transferBroken(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

// Through a proxy, a connection that fails outright fails at the proxy: a list server the
// proxy cannot reach makes the proxy answer with an error page instead.
bool proxyError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ProxyConnectionRefusedError &&
            error <= QNetworkReply::UnknownProxyError) ||
           error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::HostNotFoundError ||
           error == QNetworkReply::RemoteHostClosedError;
}

} // namespace

ListDownload::ListDownload(NetworkAccess& access, QObject* parent)
    : QObject(parent), access_(access) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        endAttempt();
    });
}

ListDownload::~ListDownload() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void ListDownload::setTimeLimits(int headerMs, int bodyMs) {
    headerLimitMs_ = headerMs;
    bodyLimitMs_ = bodyMs;
}

QString ListDownload::progressText() const {
    return QStringLiteral("Getting Server List (%1)").arg(receivedBytes_);
}

void ListDownload::start(const QString& address, const QString& fallbackAddress, Body body) {
    if (running_)
        return;
    running_ = true;
    bodyMode_ = body;
    aborted_ = false;
    address_ = address;
    fallbackAddress_ = fallbackAddress;
    receivedBytes_ = 0;
    failures_.clear();
    proxyFailed_ = false;
    proxyName_ = access_.proxyName();
    // One status text for the whole download, whichever address delivers.
    emit statusMessage(progressText(), true);
    attempt();
}

void ListDownload::abort() {
    if (!reply_)
        return;
    aborted_ = true;
    endAttempt();
}

void ListDownload::attempt() {
    // Bytes of an attempt that broke off count for nothing; the next one starts the count anew.
    if (receivedBytes_ != 0) {
        emit statusMessage(progressText(), false);
        receivedBytes_ = 0;
        emit statusMessage(progressText(), true);
    }
    body_.clear();
    bodyBytes_ = 0;
    firstBlock_ = true;
    headersSeen_ = false;
    tooLarge_ = false;
    timedOut_ = false;
    // The gauge counts body bytes against the announced length, so the body comes as it is;
    // only the list server itself may move its list, and a redirect elsewhere fails the attempt.
    attemptClock_.start();
    limit_.start(headerLimitMs_);
    reply_ = access_.get({QUrl(address_)});
    // Without a bound the network thread may hand over tens of megabytes in one piece, which
    // the window then copies in one turn of its event loop.
    reply_->setReadBufferSize(ReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &ListDownload::headersArrived);
    connect(reply_, &QNetworkReply::readyRead, this, &ListDownload::dataArrived);
    connect(reply_, &QNetworkReply::finished, this, &ListDownload::endAttempt);
}

void ListDownload::headersArrived() {
    if (!headersSeen_) {
        headersSeen_ = true;
        // The body limit counts from the start of the attempt too.
        limit_.start(static_cast<int>(std::max<qint64>(0, bodyLimitMs_ - attemptClock_.elapsed())));
    }
    bool found = false;
    for (const auto& [name, value] : reply_->rawHeaderPairs()) {
        if (!name.toLower().contains("content-length"))
            continue;
        found = true;
        if (value.isEmpty()) {
            contentLength_ = 0;
        } else if (const auto length = parseInt32(value)) {
            contentLength_ = *length;
        }
        break;
    }
    if (!found)
        contentLength_ = 0;
    // A body that grows by doubling holds its old and its new buffer at once while it is
    // copied; sized for the announced length up front (no more than the limit lets through),
    // a list near the limit costs its own size instead of about three times it.
    if (bodyMode_ == Body::Whole && found && body_.isEmpty() && contentLength_ > 0)
        body_.reserve(std::min<qint64>(contentLength_, documentLimit_ + 1));
    gaugeMaximum_ = intMax(roundByTenths(contentLength_ / 1024.0L), 1);
    emit progressChanged(roundByTenths(receivedBytes_ / 1024.0L), gaugeMaximum_);
}

void ListDownload::dataArrived() {
    const QByteArray block = reply_->readAll();
    if (block.isEmpty())
        return;
    bodyBytes_ += block.size();
    if (bodyMode_ == Body::Whole) {
        // Without an announced length, the first block is taken over as it is, not copied.
        if (body_.isEmpty() && body_.capacity() == 0)
            body_ = block;
        else
            body_.append(block);
    }
    emit statusMessage(progressText(), false);
    receivedBytes_ = static_cast<std::int32_t>(
        std::min<qint64>(static_cast<qint64>(receivedBytes_) + block.size(), INT32_MAX));
    emit statusMessage(progressText(), true);
    emit progressChanged(roundByTenths(receivedBytes_ / 1024.0L), gaugeMaximum_);
    if (bodyBytes_ > documentLimit_) {
        tooLarge_ = true;
        endAttempt();
        return;
    }
    if (bodyMode_ == Body::Streamed)
        emit blockArrived(block, std::exchange(firstBlock_, false));
}

void ListDownload::endAttempt() {
    if (!reply_)
        return;
    limit_.stop();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    const bool cutShort = !reply->isFinished();
    if (cutShort)
        reply->abort();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // A redirect that was refused arrived with its own status ("302 Found"); the person needs
    // to read why it was not followed.
    const bool redirectRefused = reply->error() == QNetworkReply::InsecureRedirectError ||
                                 reply->error() == QNetworkReply::TooManyRedirectsError;
    QString reason = status != 0 && !redirectRefused
                         ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
                         : reply->errorString();
    bool whole = !cutShort && !tooLarge_ && !transferBroken(reply->error());
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (whole && announced.isValid() && announced.toLongLong() != bodyBytes_)
        whole = false;
    reply->deleteLater();
    // A body that broke off is not the station list; parsing its remains could give a cut
    // address or name as though the list said so.
    const bool document = whole && bodyBytes_ > 0;
    if (!document && bodyBytes_ > 0) {
        status = 0;
        reason = tooLarge_   ? QStringLiteral("Document too large")
                 : timedOut_ ? QStringLiteral("Time limit exceeded")
                             : QStringLiteral("Incomplete document");
        body_.clear();
    } else if (timedOut_) {
        reason = QStringLiteral("Time limit exceeded");
    }

    if (!document) {
        failures_.push_back({address_, reason});
        proxyFailed_ = proxyFailed_ || (!proxyName_.isEmpty() && proxyError(reply->error()));
    }
    if (!document && !aborted_ && !fallbackAddress_.isEmpty() && fallbackAddress_ != address_) {
        address_ = fallbackAddress_;
        attempt();
        return;
    }
    const QString failure = document ? QString() : QStringLiteral("%1 %2").arg(status).arg(reason);
    // A download the person stopped is no failure to report.
    ListError error;
    if (!document && !aborted_)
        error =
            ListError::make(ListError::Kind::DownloadFailed,
                            QStringLiteral("GET Failed !\r\n") + shortenedText(failure) +
                                QStringLiteral("\r\n\r\n") +
                                failureAdvice(failures_, proxyFailed_ ? proxyName_ : QString()));
    running_ = false;
    emit statusMessage(progressText(), false);
    emit finished(std::exchange(body_, {}), failure, error);
}

QString ListDownload::failureAdvice(const std::vector<AttemptFailure>& failures,
                                    const QString& proxy) {
    if (!proxy.isEmpty())
        return QStringLiteral(
                   "The proxy %1 could not be used. Check the proxy address, port, user name "
                   "and password under \"Configure\", or empty the proxy address to connect "
                   "directly; then press Refresh (F5).")
            .arg(proxy);
    QStringList servers;
    for (const AttemptFailure& failure : failures) {
        const QUrl url(failure.address);
        const QString host =
            url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
        servers.append(QStringLiteral("%1 (%2)").arg(host.isEmpty() ? failure.address : host,
                                                     shortenedText(failure.reason)));
    }
    const QString which =
        servers.size() == 1
            ? QStringLiteral("the list server %1").arg(servers.first())
            : QStringLiteral("the list servers %1 and %2")
                  .arg(servers.mid(0, servers.size() - 1).join(QStringLiteral(", ")),
                       servers.last());
    return QStringLiteral("The station list could not be fetched from %1. Check that this "
                          "computer is online, then press Refresh (F5) to try again; when the list "
                          "servers are down, try again later.")
        .arg(which);
}

} // namespace tunemark
