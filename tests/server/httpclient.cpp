/*
 * Turns Qt's event-driven network classes into blocking calls, so a test can send a request and
 * look at the outcome on the next line. httpGet runs a local event loop until the reply ends or a
 * timer fires, while rawExchange polls its socket in short waits.
 */
#include "httpclient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

namespace tunemark::test {

HttpResult httpGet(const QString& url, int timeoutMs) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    HttpResult result;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        // The signal can come more than once for a reply; -1 means no head yet, so the first time
        // is kept.
        if (result.headersAfterMs < 0)
            result.headersAfterMs = clock.elapsed();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, [&] {
        result.timedOut = true;
        loop.quit();
    });
    // A reply that has already finished sends no further signal, and the loop would then run until
    // the timer.
    if (!reply->isFinished())
        loop.exec();
    result.elapsedMs = clock.elapsed();
    // Aborting comes before the error is read, so a timed-out reply reports the cancelled
    // operation.
    if (result.timedOut)
        reply->abort();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->rawHeader("Content-Type");
    result.hasContentLength = reply->hasRawHeader("Content-Length");
    if (result.hasContentLength)
        result.contentLength = reply->rawHeader("Content-Length").toLongLong();
    return result;
}

QByteArray rawExchange(const QString& host, quint16 port, const QByteArray& request,
                       int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // Connecting had its own timeoutMs, so the whole call can take about twice that.
    while (clock.elapsed() < timeoutMs) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        if (socket.waitForReadyRead(100))
            received.append(socket.readAll());
        if (socket.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    received.append(socket.readAll());
    return received;
}

} // namespace tunemark::test
