#pragma once

#include "options.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

namespace tunemark::server {

// The message server: answers "MOTD|..." requests with the reply file and records requests,
// usage reports ("TIME|...") and anything else it receives. It keeps no state between
// datagrams, so any number of copies can serve the same clients.
class MotdServer : public QObject {
    Q_OBJECT
public:
    MotdServer(QString replyPath, QString logPath, MotdFaults faults, QObject* parent = nullptr);

    // Binds to the address; the port actually used, or 0 with `error` set.
    quint16 bind(const QHostAddress& address, quint16 port, QString& error);

private:
    void receive(QUdpSocket* socket);
    void record(const QString& kind, const QHostAddress& peer, quint16 port,
                const QByteArray& datagram);
    void reply(QUdpSocket* socket, const QHostAddress& peer, quint16 port);

    QString replyPath_;
    QString logPath_;
    MotdFaults faults_;
};

} // namespace tunemark::server
