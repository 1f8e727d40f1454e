#pragma once

#include "options.h"
#include "site.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace tunemark::server {

// One accepted connection: reads one request head, answers it (faults included) and closes.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the socket.
    HttpConnection(QTcpSocket* socket, Site& site, const HttpFaults& faults,
                   const ServerLimits& limits, QObject* parent = nullptr);

    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    static constexpr int LingerMs = 2000;
    // The answer goes to the socket this much at a time, as the client takes it, so a client
    // that reads slowly holds this much of our memory rather than a copy of the whole answer.
    static constexpr qsizetype WriteChunkBytes = 64 * 1024;

    bool waitingForHead() const { return !answered_ && !done_; }
    // Closes the connection at once; for making room for a new one.
    void evict();

signals:
    void finished();

private:
    void readHead();
    void handle(const QByteArray& head);
    void answer(Reply reply, bool faulty);
    void send();
    void sendChunk();
    void pump();
    void written();
    void fail(int status);
    void finishWriting();
    void done();
    void log(int status, const QString& note = {});

    QTcpSocket* socket_;
    Site& site_;
    const HttpFaults& faults_;
    const ServerLimits& limits_;
    QByteArray buffer_;
    QTimer timer_;
    QTimer writeTimer_;
    bool answered_ = false;
    bool done_ = false;
    bool headOnly_ = false;
    bool http10_ = false;
    bool pumping_ = false;
    bool finishing_ = false;
    QByteArray method_;
    QByteArray target_;

    // The answer being sent. The body shares its bytes with the site's document.
    QByteArray head_;
    QByteArray body_;
    qsizetype bodyLimit_ = 0; // bytes of the body that will be sent
    qsizetype sent_ = 0;
    qsizetype chunk_ = 0;
};

} // namespace tunemark::server
