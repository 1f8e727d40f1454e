#include "httpserver.h"

#include "httpconnection.h"
#include "log.h"
#include "sourcelimit.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace tunemark::server {

HttpServer::HttpServer(Site& site, HttpFaults faults, ServerLimits limits, QObject* parent)
    : QObject(parent), site_(site), faults_(std::move(faults)), limits_(limits),
      budget_(limits.timePerAddressMs) {}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port, QString& error) {
    return listenOn(address, port, nullptr, error);
}

quint16 HttpServer::listenStation(const QHostAddress& address, quint16 port,
                                  const CatalogueStation& station, QString& error) {
    return listenOn(address, port, &station, error);
}

quint16 HttpServer::listenOn(const QHostAddress& address, quint16 port,
                             const CatalogueStation* station, QString& error) {
    auto owned = std::make_unique<QTcpServer>();
    if (!owned->listen(address, port)) {
        error = owned->errorString();
        return 0;
    }
    QTcpServer* server = owned.release();
    server->setParent(this);
    connect(server, &QTcpServer::newConnection, this,
            [this, server, station] { accept(server, station); });
    return server->serverPort();
}

// When every slot is taken, the connection that has waited longest for its request head goes:
// a client with a real request sends it at once, so idle connections opened to fill the
// server (slowloris) are the ones that lose, rather than every new client. Failing that, the
// reader that has taken nothing of its answer for longest goes, once it has stalled for a
// while: clients that fetch a document and then hardly read it must not lock others out until
// their write time-out.
bool HttpServer::makeRoom() {
    for (const Open& o : open_) {
        if (o.connection->waitingForHead()) {
            o.connection->evict(); // removes itself from open_ through finished()
            return true;
        }
    }
    HttpConnection* stalled = nullptr;
    qint64 longest = HttpConnection::StalledAfterMs - 1;
    for (const Open& o : open_) {
        if (const qint64 ms = o.connection->stalledMs(); ms > longest) {
            longest = ms;
            stalled = o.connection;
        }
    }
    if (!stalled)
        return false;
    stalled->evict();
    return true;
}

void HttpServer::accept(QTcpServer* server, const CatalogueStation* station) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const QByteArray source = sourceKey(socket->peerAddress());
        const char* refusal = nullptr;
        if (perSource_.value(source) >= limits_.maxConnectionsPerAddress)
            refusal = "too many connections from this address";
        else if (int(open_.size()) >= limits_.maxConnections && !makeRoom())
            refusal = "too many connections";
        if (refusal) {
            logLine(QStringLiteral("http %1 %2, closed")
                        .arg(socket->peerAddress().toString(), QLatin1String(refusal)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++perSource_[source];
        auto* connection =
            new HttpConnection(socket, site_, faults_, limits_, budget_, source, station, this);
        const auto entry = open_.insert(open_.end(), Open{connection, source});
        connect(connection, &HttpConnection::finished, this, [this, connection, entry] {
            if (--perSource_[entry->source] <= 0)
                perSource_.remove(entry->source);
            open_.erase(entry);
            connection->deleteLater();
        });
    }
}

} // namespace tunemark::server
