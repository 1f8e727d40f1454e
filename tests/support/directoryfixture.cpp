/*
 * Answers HTTP requests from canned data, inside the event loop of the test's own thread. Each
 * accepted socket calls serve() when bytes arrive; serve() waits for a complete head, records the
 * request, chooses the answer by path and closes the connection. The test sets the answers
 * beforehand and reads the recorded requests afterwards through requests() or count(). Nothing is
 * answered unless the event loop runs.
 */
#include "support/directoryfixture.h"

#include "stationaudio.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace tunemark::test {

DirectoryFixture::DirectoryFixture(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool DirectoryFixture::listen(const QHostAddress& address) {
    return server_.listen(address, 0);
}

QByteArray DirectoryFixture::base() const {
    return "http://" + server_.serverAddress().toString().toLatin1() + ':' +
           QByteArray::number(server_.serverPort());
}

// A prefix can cover many targets: "/json/url/" counts the clicks for all stations together.
int DirectoryFixture::count(const QByteArray& prefix) const {
    int n = 0;
    for (const Request& r : requests_)
        n += r.target.startsWith(prefix) ? 1 : 0;
    return n;
}

void DirectoryFixture::serve(QTcpSocket* socket) {
    // One request per connection; the head is small and arrives whole on loopback.
    const QByteArray head = socket->peek(64 * 1024);
    // peek() leaves an incomplete head in the buffer, so the next readyRead sees it from its
    // start. The property stops bytes that arrive later from setting off a second answer.
    if (!head.contains("\r\n\r\n") || socket->property("served").toBool())
        return;
    socket->setProperty("served", true);
    socket->readAll();
    const QList<QByteArray> lines = head.split('\n');
    // "GET /yp.xml HTTP/1.0" gives "/yp.xml" at index 1; value() gives an empty target for a
    // malformed line instead of failing.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request{requestLine.value(1), {}};
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed();
    }
    requests_.append(request);
    // The host is a dummy, needed only so that QUrl can split path and query.
    const QUrl url(QString::fromLatin1("http://x" + request.target));
    QByteArray type = "application/json";
    QByteArray body;
    if (url.path() == QLatin1String("/json/stations/search")) {
        // Decoded before the lookup: tag=hip%20hop finds the entry for "hip hop". A search without
        // a tag looks up the empty key, and a tag with no entry gets an empty list.
        const QByteArray tag =
            QUrlQuery(url).queryItemValue(QStringLiteral("tag"), QUrl::FullyDecoded).toUtf8();
        body = byTag_.value(tag, "[]");
    } else if (url.path().startsWith(QLatin1String("/json/url/"))) {
        body = R"({"ok":true,"message":"retrieved station url"})";
    } else if (url.path() == QLatin1String("/yp.xml")) {
        type = "text/xml";
        body = yp_;
    } else if (url.path().startsWith(QLatin1String("/stream/"))) {
        // Twelve seconds of the sample stations' sound, then the connection ends.
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\n\r\n");
        // The WAV header goes out once, before the repeated sound. No Content-Length is sent, so
        // the closing connection marks the end.
        socket->write(server::endlessWavHeader());
        for (int i = 0; i < 3; ++i)
            socket->write(server::stationLoop());
        // Closes only after the bytes still queued have been written.
        socket->disconnectFromHost();
        return;
    } else {
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    socket->write("HTTP/1.0 200 OK\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace tunemark::test
