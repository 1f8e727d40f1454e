#include "motdserver.h"

#include "log.h"
#include "motdrequest.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace tunemark::server {
namespace {
// Bytes of a datagram shown in a log line; a request is far shorter, and the size is noted.
constexpr qsizetype LoggedBytes = 300;
} // namespace

MotdServer::MotdServer(QString replyPath, QString logPath, qint64 logMaxBytes, MotdFaults faults,
                       QObject* parent)
    : QObject(parent), replyPath_(std::move(replyPath)), logPath_(std::move(logPath)),
      logMaxBytes_(logMaxBytes), faults_(faults) {
    clock_.start();
}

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
    // The socket announces datagrams once per read: a notification whose handler reads nothing
    // leaves it silent for good. So every notification reads, and nothing else does (a timer
    // that read the rest could empty the queue under a notification already on its way). The
    // turn ends when the queue is empty or its time is up; what is left is announced again,
    // since the last read re-armed the notification.
    QElapsedTimer turn;
    turn.start();
    for (int handled = 0; socket->hasPendingDatagrams(); ++handled) {
        if (handled > 0 && handled % 16 == 0 && turn.elapsed() >= TurnBudgetMs)
            break;
        const qint64 size = socket->pendingDatagramSize();
        // Only what is shown or classified is copied out of the kernel.
        const QNetworkDatagram datagram =
            socket->receiveDatagram(std::min<qint64>(size, MaxRequestBytes + 1));
        if (!datagram.isValid())
            continue;
        const QByteArray data = datagram.data();
        const QHostAddress peer = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        switch (size > MaxRequestBytes ? DatagramKind::Rejected : classifyDatagram(data)) {
        case DatagramKind::MotdRequest:
            if (const bool logged = record(QStringLiteral("MOTD"), peer, port, data, size);
                !faults_.silent)
                reply(socket, peer, port, logged);
            break;
        case DatagramKind::UsageReport:
            record(QStringLiteral("TIME"), peer, port, data, size);
            break;
        case DatagramKind::Rejected:
            record(QStringLiteral("REJECTED"), peer, port, data, size);
            break;
        }
    }
}

// One line per datagram in the log file, and the same line on standard output.
bool MotdServer::record(const QString& kind, const QHostAddress& peer, quint16 port,
                        QByteArrayView datagram, qint64 size) {
    if (!logLines_.take(sourceKey(peer), clock_.elapsed())) {
        ++unlogged_;
        return false;
    }
    QString shown = printable(datagram, LoggedBytes);
    if (size > datagram.size() && size > LoggedBytes)
        shown = printable(datagram.first(std::min<qsizetype>(datagram.size(), LoggedBytes)),
                          LoggedBytes) +
                QStringLiteral("...(%1 bytes)").arg(size);
    QString line =
        QStringLiteral("%1 %2:%3 %4 %5")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), peer.toString())
            .arg(port)
            .arg(kind, shown);
    if (unlogged_ > 0) {
        line = QStringLiteral("%1 (%2 earlier datagrams over the log rate not recorded)")
                   .arg(line)
                   .arg(unlogged_);
        unlogged_ = 0;
    }
    logLine(QStringLiteral("udp ") + line);
    appendToLog(line.toUtf8() + '\n');
    return true;
}

void MotdServer::appendToLog(const QByteArray& line) {
    QFile log(logPath_);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        logLine(QStringLiteral("udp cannot append to %1: %2").arg(logPath_, log.errorString()));
        return;
    }
    if (logMaxBytes_ > 0 && log.size() > 0 && log.size() + line.size() > logMaxBytes_) {
        // One older file is kept, so the log never takes more than twice the limit.
        log.close();
        const QString older = logPath_ + QStringLiteral(".1");
        QFile::remove(older);
        if (!QFile::rename(logPath_, older)) {
            logLine(QStringLiteral("udp cannot move %1 to %2").arg(logPath_, older));
            return;
        }
        logLine(QStringLiteral("udp log moved to %1").arg(older));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            logLine(QStringLiteral("udp cannot append to %1: %2").arg(logPath_, log.errorString()));
            return;
        }
    }
    log.write(line);
}

void MotdServer::reply(QUdpSocket* socket, const QHostAddress& peer, quint16 port, bool logged) {
    const qint64 now = clock_.elapsed();
    if (!replies_.take(sourceKey(peer), now) || !allReplies_.take({}, now)) {
        if (logged)
            logLine(QStringLiteral("udp no reply to %1:%2: over the reply rate")
                        .arg(peer.toString())
                        .arg(port));
        return;
    }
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
