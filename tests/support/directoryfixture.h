#pragma once

// A small HTTP server on loopback that answers as the open directories do: Radio Browser's
// station search and click count, an Icecast directory's yp.xml, and endless WAV streams at any
// path under /stream/ for players to open.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace tunemark::test {

class DirectoryFixture final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray target; // path and query as sent
        QByteArray userAgent;
    };

    explicit DirectoryFixture(QObject* parent = nullptr);
    bool listen(const QHostAddress& address);
    quint16 port() const { return server_.serverPort(); }
    // "http://<address>:<port>"
    QByteArray base() const;

    // The answer to /json/stations/search for a tag ("" for a search without one).
    void setStationsForTag(const QByteArray& tag, const QByteArray& json) { byTag_[tag] = json; }
    void setYp(const QByteArray& xml) { yp_ = xml; }

    const QList<Request>& requests() const { return requests_; }
    // Requests whose target begins with the text.
    int count(const QByteArray& prefix) const;

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QByteArray, QByteArray> byTag_;
    QByteArray yp_;
    QList<Request> requests_;
};

} // namespace tunemark::test
