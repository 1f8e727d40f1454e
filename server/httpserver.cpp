#include "httpserver.h"

#include "httpconnection.h"
#include "log.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace tunemark::server {
namespace {
// Beyond this many open connections new ones are closed at once, so a flood cannot exhaust
// the process's file descriptors.
constexpr int MaxOpenConnections = 500;
} // namespace

HttpServer::HttpServer(Site& site, HttpFaults faults, QObject* parent)
    : QObject(parent), site_(site), faults_(std::move(faults)) {}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port, QString& error) {
    auto owned = std::make_unique<QTcpServer>();
    if (!owned->listen(address, port)) {
        error = owned->errorString();
        return 0;
    }
    QTcpServer* server = owned.release();
    server->setParent(this);
    connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    return server->serverPort();
}

void HttpServer::accept(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (open_ >= MaxOpenConnections) {
            logLine(QStringLiteral("http %1 too many connections, closed")
                        .arg(socket->peerAddress().toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        auto* connection = new HttpConnection(socket, site_, faults_, this);
        connect(connection, &HttpConnection::finished, this, [this, connection] {
            --open_;
            connection->deleteLater();
        });
    }
}

} // namespace tunemark::server
