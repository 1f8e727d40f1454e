#pragma once

#include "options.h"
#include "site.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <list>

class QTcpServer;

namespace tunemark::server {

class HttpConnection;

// A small HTTP/1.0 and 1.1 responder on plain QTcpServer sockets rather than QHttpServer: the
// fault modes need bytes a well-behaved server never sends (no Content-Length, a body cut off
// in the middle, a body trickling out), and every answer closes its connection, which keeps
// the body's end well defined for all of them.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(Site& site, HttpFaults faults, ServerLimits limits, QObject* parent = nullptr);

    // Listens on the address; the port actually used, or 0 with `error` set.
    quint16 listen(const QHostAddress& address, quint16 port, QString& error);

private:
    struct Open {
        HttpConnection* connection;
        QByteArray source;
    };

    void accept(QTcpServer* server);
    bool makeRoom();

    Site& site_;
    HttpFaults faults_;
    ServerLimits limits_;
    std::list<Open> open_; // oldest first
    QHash<QByteArray, int> perSource_;
};

} // namespace tunemark::server
