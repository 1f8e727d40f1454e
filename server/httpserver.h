#pragma once

#include "options.h"
#include "site.h"
#include "sourcelimit.h"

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
    // Listens at a station's own address and port, where every GET is that station's audio
    // stream. The station must outlive the server. Its connections count against the same
    // limits as every other.
    quint16 listenStation(const QHostAddress& address, quint16 port,
                          const CatalogueStation& station, QString& error);

    // Connections the kernel keeps waiting for us to take (the system may allow fewer).
    static constexpr int ListenBacklog = 4096;

private:
    struct Open {
        HttpConnection* connection;
        QByteArray source;
        bool counted; // against its source's connection limit
    };

    quint16 listenOn(const QHostAddress& address, quint16 port, const CatalogueStation* station,
                     QString& error);
    void accept(QTcpServer* server, const CatalogueStation* station);
    bool makeRoom();
    void logRefusal(const QHostAddress& peer, const char* reason);

    Site& site_;
    HttpFaults faults_;
    ServerLimits limits_;
    SourceTimeBudget budget_;
    std::list<Open> open_; // oldest first
    QHash<QByteArray, int> perSource_;
    qint64 refusalLoggedMs_ = 0;
    int refusalsUnlogged_ = 0;
};

} // namespace tunemark::server
