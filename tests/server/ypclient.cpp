/*
 * Sends announcements to a directory server the way a stream server does and takes the replies
 * apart for the tests. ypAddForm builds the form for an add, ypPost wraps a form in an HTTP
 * request, and ypRaw sends the bytes over a new connection and splits what comes back. The SID
 * header of an add's reply is what later touches and removes have to carry.
 */
#include "ypclient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace tunemark::test {

// Gives the first header of that name, ignoring case, or an empty array. Trimming also drops the
// carriage return left by splitting at newlines, so "SID: 42" gives "42".
QByteArray YpReply::header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed();
    }
    return {};
}

YpReply ypRaw(const QString& host, const QByteArray& request, const QString& from) {
    QTcpSocket socket;
    // Binding before connecting sets the address the server sees as the sender.
    if (!from.isEmpty())
        socket.bind(QHostAddress(from));
    socket.connectToHost(host, 8000);
    YpReply reply;
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(request);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // The end of the reply is the server closing the connection, or 10 seconds at the latest;
    // Content-Length is not looked at.
    while (clock.elapsed() < 10000 && socket.state() != QAbstractSocket::UnconnectedState) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        if (socket.waitForReadyRead(100))
            received.append(socket.readAll());
    }
    received.append(socket.readAll());
    // Without a blank line everything received counts as head; otherwise the body starts after its
    // four bytes.
    const qsizetype end = received.indexOf("\r\n\r\n");
    reply.head = end < 0 ? received : received.first(end);
    reply.body = end < 0 ? QByteArray() : received.sliced(end + 4);
    reply.statusLine = reply.head.left(reply.head.indexOf('\r'));
    return reply;
}

YpReply ypPost(const QString& host, const QByteArray& form, const QString& from) {
    return ypRaw(host,
                 "POST /cgi-bin/yp-cgi HTTP/1.1\r\nHost: " + host.toLatin1() +
                     ":8000\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " +
                     QByteArray::number(form.size()) + "\r\n\r\n" + form,
                 from);
}

// The values are percent-encoded so that an "&" or a space in a name cannot break up the form.
QByteArray ypAddForm(const QByteArray& name, const QByteArray& genre, const QByteArray& mount,
                     int kbps) {
    return "action=add&sn=" + QUrl::toPercentEncoding(QString::fromUtf8(name)) +
           "&genre=" + QUrl::toPercentEncoding(QString::fromUtf8(genre)) +
           "&cpswd=&desc=A+test&url=http%3A%2F%2F127.0.7.9%2F&listenurl=" +
           QUrl::toPercentEncoding(QStringLiteral("http://127.0.7.9:8000") +
                                   QString::fromUtf8(mount)) +
           "&type=audio%2Fmpeg&stype=MP3&b=" + QByteArray::number(kbps);
}

} // namespace tunemark::test
