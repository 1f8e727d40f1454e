#pragma once

#include "options.h"
#include "site.h"
#include "sourcelimit.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace tunemark::server {

// One accepted connection: reads one request head, answers it (faults included) and closes.
// At a station's address the answer is that station's endless audio stream instead, sent at
// the pace it plays until the client hangs up.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the socket. With a station, every GET is its stream. The time the
    // connection's work takes is charged to its source in the budget, and a request from a
    // source that owes time is answered 429.
    HttpConnection(QTcpSocket* socket, Site& site, const HttpFaults& faults,
                   const ServerLimits& limits, SourceTimeBudget& budget, QByteArray source,
                   const CatalogueStation* station = nullptr, QObject* parent = nullptr);

    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    static constexpr int LingerMs = 2000;
    // The answer goes to the socket this much at a time, as the client takes it, so a client
    // that reads slowly holds this much of our memory rather than a copy of the whole answer.
    static constexpr qsizetype WriteChunkBytes = 64 * 1024;
    // Chunks handed to the kernel in one turn of the event loop, at most, besides the one left
    // in the socket for its own flush.
    static constexpr int FlushesPerTurn = 2;
    // How soon an answer held back while its source owes time tries again.
    static constexpr int ResumeAfterMs = 100;
    // A stream starts with this much audio at once, as station servers do so players start
    // at once, and then keeps that far ahead of real time.
    static constexpr qint64 StreamLeadBytes = 44100;
    static constexpr int StreamTickMs = 100;

    bool waitingForHead() const { return !answered_ && !done_; }
    // How long the client has taken no byte of an answer it still owes us room for; 0 while
    // it reads, and for a connection that is not answering.
    qint64 stalledMs() const;
    // Closes the connection at once, with a reset, so nothing of it waits in the kernel; for
    // making room for a new one.
    void evict();
    // A reader that took nothing for this long may be closed to make room for a new client.
    static constexpr int StalledAfterMs = 2000;

signals:
    // The whole answer is with the kernel; the connection only waits for the client's close.
    void answerSent();
    void finished();

private:
    // Charges the time of one piece of the connection's work, less the site's shared work
    // done meanwhile, to the connection's source.
    class Meter {
    public:
        explicit Meter(HttpConnection& connection);
        ~Meter();
        Meter(const Meter&) = delete;
        Meter& operator=(const Meter&) = delete;

    private:
        HttpConnection& connection_;
        QElapsedTimer clock_;
        qint64 sharedNs_;
    };
    // Runs the member function as metered work, for connecting to a signal.
    template <void (HttpConnection::*work)()> void metered() {
        const Meter meter(*this);
        (this->*work)();
    }

    void readHead();
    void handle(const QByteArray& head, qsizetype headBytes);
    void handleForm();
    void answerForm(const QByteArray& form);
    void answer(Reply reply, bool faulty);
    void refuse(int waitSeconds);
    void writeBody(qsizetype n);
    bool flushNow();
    void stream();
    void pumpStream();
    void writeMetadata();
    void send();
    void sendChunk();
    void pump();
    void written();
    void fail(int status);
    void finishWriting();
    void done();
    void log(int status, const QString& note = {});
    void reset();

    QTcpSocket* socket_;
    Site& site_;
    const HttpFaults& faults_;
    const ServerLimits& limits_;
    SourceTimeBudget& budget_;
    const QByteArray source_;
    const CatalogueStation* station_;
    QByteArray buffer_;
    // A directory form being read: where it starts in the buffer (-1: none) and its length.
    qsizetype bodyStart_ = -1;
    qsizetype bodyLength_ = 0;
    QTimer timer_;
    QTimer writeTimer_;
    QTimer resumeTimer_;
    QElapsedTimer progress_; // since the client last took bytes of the answer
    bool answered_ = false;
    bool done_ = false;
    bool headOnly_ = false;
    bool http10_ = false;
    bool icyMetadata_ = false;
    bool pumping_ = false;
    bool finishing_ = false;
    bool flushing_ = false;
    QByteArray method_;
    QByteArray target_;

    // The answer being sent. The body shares its bytes with the site's document, or is made
    // from search results as it goes.
    QByteArray head_;
    QByteArray body_;
    std::shared_ptr<SearchResults> results_;
    qsizetype bodySize_ = 0;
    qsizetype bodyLimit_ = 0; // bytes of the body that will be sent
    qsizetype sent_ = 0;
    qsizetype chunk_ = 0;

    // The stream being sent: its bytes come from the one loop every connection shares.
    bool streaming_ = false;
    QElapsedTimer streamClock_;
    qint64 streamed_ = 0;
    qsizetype loopPosition_ = 0;
    // With titles asked for: body bytes until the next metadata block, and the repetition of
    // the loop whose title was last announced.
    qint64 untilMetadata_ = 0;
    qint64 announcedRepetition_ = -1;
    QString streamPeer_;
};

} // namespace tunemark::server
