#include "httpserver.h"

#include "httpconnection.h"
#include "log.h"
#include "sourcelimit.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tunemark::server {
namespace {

// A listening socket that closes a connection from a source past its connection limit as it
// takes it from the kernel, before any socket object is made for it: a client that connects
// again and again as fast as it is refused costs little more than the kernel's own work.
class Listener final : public QTcpServer {
public:
    explicit Listener(std::function<bool(const QHostAddress&)> admits)
        : admits_(std::move(admits)) {}

protected:
    void incomingConnection(qintptr descriptor) override {
#ifdef Q_OS_UNIX
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            !admits_(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)))) {
            // A reset, so nothing of it waits in the kernel.
            const linger now{1, 0};
            ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            ::close(int(descriptor));
            return;
        }
#endif
        QTcpServer::incomingConnection(descriptor);
    }

private:
    std::function<bool(const QHostAddress&)> admits_;
};

} // namespace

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
    auto owned = std::make_unique<Listener>([this](const QHostAddress& peer) {
        if (perSource_.value(sourceKey(peer)) < limits_.maxConnectionsPerAddress)
            return true;
        logRefusal(peer, "too many connections from this address");
        return false;
    });
    // Connections wait in the kernel until the event loop takes them; with Qt's default of 50,
    // a few busy clients fill that queue, and everyone else's connect is dropped and tried
    // again only a second or more later.
    owned->setListenBacklogSize(ListenBacklog);
    if (!owned->listen(address, port)) {
        error = owned->errorString();
        return 0;
    }
    Listener* server = owned.release();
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

// One line a second at most, with how many more were refused meanwhile: a client refused again
// and again would otherwise fill the log.
void HttpServer::logRefusal(const QHostAddress& peer, const char* reason) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - refusalLoggedMs_ < 1000) {
        ++refusalsUnlogged_;
        return;
    }
    QString line = QStringLiteral("http %1 %2, closed").arg(peer.toString(), QLatin1String(reason));
    if (refusalsUnlogged_ > 0)
        line += QStringLiteral(" (and %1 more refused since)").arg(refusalsUnlogged_);
    logLine(line);
    refusalLoggedMs_ = now;
    refusalsUnlogged_ = 0;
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
            logRefusal(socket->peerAddress(), refusal);
            socket->abort();
            // At once: a refused socket left for later stays among the listening server's
            // children, and a flood of them makes every later removal from that list slower.
            delete socket;
            continue;
        }
        ++perSource_[source];
        auto* connection =
            new HttpConnection(socket, site_, faults_, limits_, budget_, source, station, this);
        const auto entry = open_.insert(open_.end(), Open{connection, source, true});
        // A connection whose answer is all sent only waits for the client's close: it no
        // longer counts against its address, or a client that closes and connects again at
        // once would be refused for the connection it just let go.
        auto release = [this, entry] {
            if (!std::exchange(entry->counted, false))
                return;
            if (--perSource_[entry->source] <= 0)
                perSource_.remove(entry->source);
        };
        connect(connection, &HttpConnection::answerSent, this, release);
        connect(connection, &HttpConnection::finished, this, [this, connection, entry, release] {
            release();
            open_.erase(entry);
            connection->deleteLater();
        });
    }
}

} // namespace tunemark::server
