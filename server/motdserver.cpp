#include "motdserver.h"

#include "log.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace tunemark::server {

MotdServer::MotdServer(QString replyPath, QString logPath, MotdFaults faults, QObject* parent)
    : QObject(parent), replyPath_(std::move(replyPath)), logPath_(std::move(logPath)),
      faults_(faults) {}

quint16 MotdServer::bind(const QHostAddress& address, quint16 port, QString& error) {
    auto owned = std::make_unique<QUdpSocket>();
    if (!owned->bind(address, port)) {
        error = owned->errorString();
        return 0;
    }
    QUdpSocket* socket = owned.release();
    socket->setParent(this);
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { receive(socket); });
    return socket->localPort();
}

void MotdServer::receive(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QByteArray data = datagram.data();
        const QHostAddress peer = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        if (data.startsWith("MOTD|")) {
            record(QStringLiteral("MOTD"), peer, port, data);
            if (!faults_.silent)
                reply(socket, peer, port);
        } else if (data.startsWith("TIME|")) {
            record(QStringLiteral("TIME"), peer, port, data);
        } else {
            record(QStringLiteral("REJECTED"), peer, port, data);
        }
    }
}

// One line per datagram in the log file, and the same line on standard output.
void MotdServer::record(const QString& kind, const QHostAddress& peer, quint16 port,
                        const QByteArray& datagram) {
    const QString line =
        QStringLiteral("%1 %2:%3 %4 %5")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), peer.toString())
            .arg(port)
            .arg(kind, printable(datagram, 2000));
    logLine(QStringLiteral("udp ") + line);
    QFile log(logPath_);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line.toUtf8() + '\n');
    else
        logLine(QStringLiteral("udp cannot append to %1: %2").arg(logPath_, log.errorString()));
}

void MotdServer::reply(QUdpSocket* socket, const QHostAddress& peer, quint16 port) {
    // Read for every request, so the message can be changed while the server runs.
    QFile file(replyPath_);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(
            QStringLiteral("udp cannot read %1: %2; no reply").arg(replyPath_, file.errorString()));
        return;
    }
    const QByteArray text = file.readAll();
    const int copies = faults_.twice ? 2 : 1;
    auto send = [socket = QPointer<QUdpSocket>(socket), peer, port, text, copies] {
        for (int i = 0; socket && i < copies; ++i)
            socket->writeDatagram(text, peer, port);
        logLine(QStringLiteral("udp reply of %1 bytes to %2:%3%4")
                    .arg(text.size())
                    .arg(peer.toString())
                    .arg(port)
                    .arg(copies > 1 ? QStringLiteral(", twice") : QString()));
    };
    if (faults_.delayMs > 0)
        QTimer::singleShot(faults_.delayMs, this, send);
    else
        send();
}

} // namespace tunemark::server
