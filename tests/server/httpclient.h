#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

// Small clients for the server tests: one GET through QNetworkAccessManager as the program
// makes it, and one raw exchange for requests no well-behaved client sends.
namespace tunemark::test {

struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool hasContentLength = false;
    qint64 contentLength = -1;
    qint64 headersAfterMs = -1; // from the request to the response head
    qint64 elapsedMs = 0;       // from the request to the end
    bool timedOut = false;
};

HttpResult httpGet(const QString& url, int timeoutMs = 15000);

// Connects, sends the bytes, and reads until the server closes (or the time runs out).
QByteArray rawExchange(const QString& host, quint16 port, const QByteArray& request,
                       int timeoutMs = 10000);

} // namespace tunemark::test
