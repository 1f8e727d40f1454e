#pragma once

#include "options.h"
#include "site.h"

#include <QHostAddress>
#include <QObject>

class QTcpServer;

namespace tunemark::server {

// A small HTTP/1.0 and 1.1 responder on plain QTcpServer sockets rather than QHttpServer: the
// fault modes need bytes a well-behaved server never sends (no Content-Length, a body cut off
// in the middle, a body trickling out), and every answer closes its connection, which keeps
// the body's end well defined for all of them.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(Site& site, HttpFaults faults, QObject* parent = nullptr);

    // Listens on the address; the port actually used, or 0 with `error` set.
    quint16 listen(const QHostAddress& address, quint16 port, QString& error);

private:
    void accept(QTcpServer* server);

    Site& site_;
    HttpFaults faults_;
    int open_ = 0;
};

} // namespace tunemark::server
