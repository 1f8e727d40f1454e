/*
 * Fetches the station list over HTTP for the directory engine. getServerList runs download, moves
 * on to the fallback address if no whole document came, and gives the body to parseList. download
 * blocks its caller in an EventWait while the reply's signals feed the body, the byte count and
 * the gauge. receivedBytes_ is both the running count and part of the status text, so a shown text
 * has to be withdrawn before the count changes.
 */
#include "query/customhttpquery.h"

#include "model/netutils.h"
#include "model/progressgauge.h"
#include "platform/eventwait.h"
#include "platform/seams.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tunemark {
namespace {

// Errors that mean the transfer itself broke off, as opposed to an answer that arrived whole
// with an error status.
bool transferBroken(QNetworkReply::NetworkError error) {
    // Relies on the numeric order of Qt's error codes: connection and proxy errors lie below
    // ContentAccessDenied. A 404 lies above it, so its body passes this test.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

} // namespace

ListDownloadBase::ListDownloadBase(QueryHost& host, QString dataFolder)
    : StationDirectoryBase(host, std::move(dataFolder)),
      client_(std::make_unique<QNetworkAccessManager>()) {
    // Without an explicit NoProxy the manager would follow the proxy set for the whole
    // application.
    client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

ListDownloadBase::~ListDownloadBase() = default;

// An empty host switches the proxy off. proxyInUse_ also reaches the workers through runPass,
// where it turns on the limit for failed echoes.
void ListDownloadBase::setProxy(const QByteArray& host, const QByteArray& port,
                                const QByteArray& password, const QByteArray& user) {
    proxyInUse_ = !host.isEmpty();
    if (!proxyInUse_) {
        client_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    // Clamping comes before the narrowing cast, which would otherwise wrap: 70000 becomes 65535
    // and not 4464.
    const auto portNumber = static_cast<quint16>(std::clamp(intOr(port, 0), 0, 65535));
    client_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLocal8Bit(host),
                                    portNumber, QString::fromLocal8Bit(user),
                                    QString::fromLocal8Bit(password)));
}

QString ListDownloadBase::progressText() const {
    return QStringLiteral("Getting Server List (%1)").arg(receivedBytes_);
}

void ListDownloadBase::getServerList(StationList& list) {
    receivedBytes_ = 0;
    host_.setStatus(progressText(), true);
    Attempt attempt;
    for (;;) {
        attempt = download();
        if (attempt.document)
            break;
        // The fallback replaces address_, so this test fails the next time round and the loop
        // ends. The replacement outlasts the call, so a later refresh begins with the fallback.
        if (!fallbackAddress_.isEmpty() && fallbackAddress_ != address_) {
            address_ = fallbackAddress_;
            continue;
        }
        userInterface().showMessage(
            MessageKind::Error, QStringLiteral("Error"),
            QStringLiteral("GET Failed !\r\n%1 %2").arg(attempt.status).arg(attempt.reason));
        break;
    }
    // Emptied on failure too, so the caller never goes on with entries from before.
    list.clear();
    if (attempt.document)
        parseList(list, attempt.body);
    host_.setStatus(progressText(), false);
}

// One GET of address_. The result counts as a document only if the transfer ended by itself,
// stayed within the size limit, matched any announced length and brought at least one byte.
ListDownloadBase::Attempt ListDownloadBase::download() {
    // Bytes of an attempt that broke off count for nothing; the next one starts the count anew.
    if (receivedBytes_ != 0) {
        host_.setStatus(progressText(), false);
        receivedBytes_ = 0;
        host_.setStatus(progressText(), true);
    }
    Attempt attempt;
    QNetworkRequest request{QUrl(address_)};
    // The gauge counts body bytes against the announced length, so ask for the body as is.
    request.setRawHeader("Accept-Encoding", "identity");
    bool headersSeen = false;
    bool tooLarge = false;
    bool timedOut = false;
    EventWait wait(PollMs);
    const std::uint32_t start = tickNow();
    std::unique_ptr<QNetworkReply> reply(client_->get(request));
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        headersSeen = true;
        headersArrived(*reply);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray block = reply->readAll();
        if (block.isEmpty())
            return;
        attempt.body.append(block);
        dataArrived(block.size());
        // Checked after each block, so an endless or oversized answer is stopped while it arrives
        // and not once it is complete.
        if (attempt.body.size() > documentLimit_) {
            tooLarge = true;
            wait.wake();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [&] { wait.wake(); });

    const WaitResult result = wait.until([&] {
        if (reply->isFinished() || tooLarge || abortRequested() ||
            applicationEnding_.load(std::memory_order_relaxed))
            return true;
        const std::uint32_t spent = ticksSince(start);
        // Both limits count from the start of the request. The arrival of headers switches to the
        // other limit but does not restart the clock.
        const std::uint32_t limit = headersSeen ? BodyLimitMs : HeaderLimitMs;
        timedOut = spent > limit;
        return timedOut;
    });
    if (result == WaitResult::ApplicationEnding)
        applicationEnding_.store(true, std::memory_order_relaxed);
    // Has to be read before abort(), which itself makes the reply finished.
    const bool cutShort = !reply->isFinished();
    if (cutShort)
        reply->abort();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    attempt.status = status.isValid() ? status.toInt() : 0;
    attempt.reason = attempt.status != 0
                         ? reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
                         : reply->errorString();
    bool whole = !cutShort && !tooLarge && !transferBroken(reply->error());
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // If 5000 bytes were announced and 4200 arrived, the body is rejected. Without an announced
    // length this check is skipped.
    if (whole && announced.isValid() && announced.toLongLong() != attempt.body.size())
        whole = false;
    // A body that broke off is not the station list; parsing its remains could give a cut
    // address or name as though the list said so.
    attempt.document = whole && !attempt.body.isEmpty();
    if (!attempt.document && !attempt.body.isEmpty()) {
        // The server may have sent 200 before the body broke off. Status 0 with a reason of our
        // own keeps the error box from reporting a success code.
        attempt.status = 0;
        attempt.reason = tooLarge   ? QStringLiteral("Document too large")
                         : timedOut ? QStringLiteral("Time limit exceeded")
                                    : QStringLiteral("Incomplete document");
        attempt.body.clear();
    } else if (timedOut) {
        attempt.reason = QStringLiteral("Time limit exceeded");
    }
    // The handlers hold references to locals of this function, so they must not run once it is
    // being left.
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
    return attempt;
}

void ListDownloadBase::headersArrived(QNetworkReply& reply) {
    bool found = false;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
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
    // The gauge counts in units of 1024 bytes: 20480 bytes give a maximum of 20. An unknown or
    // tiny length still gives 1, so the range is never empty. The gauge is null when no refresh
    // has begun.
    if (gauge_)
        gauge_->setMaximum(intMax(roundByTenths(contentLength_ / 1024.0L), 1));
}

void ListDownloadBase::dataArrived(qint64 length) {
    host_.setStatus(progressText(), false);
    // Adds in 64 bits and stops at INT32_MAX, so a very long transfer cannot turn the count
    // negative.
    receivedBytes_ = static_cast<std::int32_t>(
        std::min<qint64>(static_cast<qint64>(receivedBytes_) + length, INT32_MAX));
    host_.setStatus(progressText(), true);
    if (gauge_)
        gauge_->setPosition(roundByTenths(receivedBytes_ / 1024.0L));
}

} // namespace tunemark
