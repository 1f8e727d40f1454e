#include "httpconnection.h"

#include "log.h"
#include "requesthead.h"
#include "stationaudio.h"
#include "yprequest.h"

#include <QTcpSocket>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_WIN
#include <winsock2.h>
#define SHUT_WR SD_SEND
#else
#include <sys/socket.h>
#endif

namespace tunemark::server {
namespace {

// Catalogue text in a header line: a control character there could end the line early.
QByteArray headerValue(QByteArray text) {
    for (char& c : text) {
        if (uchar(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return text.trimmed();
}

// What follows "?" in the target, up to a fragment.
QByteArray queryOf(const QByteArray& target) {
    const qsizetype start = target.indexOf('?');
    if (start < 0)
        return {};
    const qsizetype end = target.indexOf('#', start);
    return target.mid(start + 1, end < 0 ? -1 : end - start - 1);
}

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HttpConnection::Meter::Meter(HttpConnection& connection)
    : connection_(connection), sharedNs_(connection.site_.sharedWorkNs()) {
    clock_.start();
}

HttpConnection::Meter::~Meter() {
    const qint64 shared = connection_.site_.sharedWorkNs() - sharedNs_;
    connection_.budget_.charge(connection_.source_, clock_.nsecsElapsed() - shared, nowNs());
}

HttpConnection::HttpConnection(QTcpSocket* socket, Site& site, const HttpFaults& faults,
                               const ServerLimits& limits, SourceTimeBudget& budget,
                               QByteArray source, const CatalogueStation* station, QObject* parent)
    : QObject(parent), socket_(socket), site_(site), faults_(faults), limits_(limits),
      budget_(budget), source_(std::move(source)), station_(station) {
    socket_->setParent(this);
    // What a client has not taken waits in the kernel, outside our own memory and limits; its
    // own buffer grows to megabytes on loopback, so it is kept to a write chunk (the kernel
    // doubles it for its bookkeeping).
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(WriteChunkBytes));
    connect(socket_, &QTcpSocket::readyRead, this,
            &HttpConnection::metered<&HttpConnection::readHead>);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::done);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            done();
    });
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { fail(408); });
    timer_.start(limits_.headTimeoutMs);
    // Restarted whenever the client takes bytes of the answer; a client that stops reading
    // would otherwise hold the connection and its buffers for as long as it likes.
    writeTimer_.setSingleShot(true);
    connect(&writeTimer_, &QTimer::timeout, this, [this] {
        if (streaming_) {
            logLine(QStringLiteral("stream %1 write timed out after %2 bytes")
                        .arg(streamPeer_)
                        .arg(streamed_ - socket_->bytesToWrite()));
            reset();
            return;
        }
        logLine(QStringLiteral("http %1:%2 write timed out after %3 of %4 bytes")
                    .arg(socket_->peerAddress().toString())
                    .arg(socket_->peerPort())
                    .arg(sent_ - socket_->bytesToWrite())
                    .arg(bodyLimit_));
        reset();
    });
    resumeTimer_.setSingleShot(true);
    connect(&resumeTimer_, &QTimer::timeout, this, &HttpConnection::metered<&HttpConnection::pump>);
    connect(socket_, &QTcpSocket::bytesWritten, this,
            &HttpConnection::metered<&HttpConnection::written>);
}

void HttpConnection::evict() {
    logLine(QStringLiteral("http %1:%2 closed to make room")
                .arg(socket_->peerAddress().toString())
                .arg(socket_->peerPort()));
    reset();
}

qint64 HttpConnection::stalledMs() const {
    if (done_ || !progress_.isValid() || !writeTimer_.isActive())
        return 0;
    return progress_.elapsed();
}

// A plain close leaves what the client has not taken in the kernel, which keeps trying to
// deliver it for minutes after we let go; a reset (a zero linger time) drops it at once.
void HttpConnection::reset() {
#ifndef Q_OS_WIN
    if (const qintptr fd = socket_->socketDescriptor(); fd >= 0) {
        const linger now{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
#endif
    socket_->abort();
    done();
}

void HttpConnection::readHead() {
    if (answered_) {
        socket_->readAll(); // a request body or pipelined requests: not ours to answer
        return;
    }
    if (bodyStart_ >= 0) {
        // A form for the directory: read up to its announced length.
        buffer_.append(socket_->read(bodyStart_ + bodyLength_ - buffer_.size()));
        if (buffer_.size() >= bodyStart_ + bodyLength_)
            handleForm();
        return;
    }
    buffer_.append(socket_->read(MaxHeadBytes + 1 - buffer_.size()));
    qsizetype end = buffer_.indexOf("\r\n\r\n");
    qsizetype endLength = 4;
    if (const qsizetype bare = buffer_.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        endLength = 2;
    }
    if (end >= 0) {
        handle(buffer_.first(end), end + endLength);
        return;
    }
    if (buffer_.size() > MaxHeadBytes) {
        target_ = buffer_;
        fail(buffer_.contains('\n') ? 431 : 414);
    }
}

void HttpConnection::handle(const QByteArray& head, qsizetype headBytes) {
    RequestHead request = parseRequestHead(head);
    method_ = std::move(request.method);
    target_ = std::move(request.target);
    http10_ = request.http10;
    icyMetadata_ = request.icyMetadata;
    if (request.status != 0) {
        fail(request.status);
        return;
    }
    headOnly_ = method_ == "HEAD";
    if (station_) {
        timer_.stop();
        answered_ = true;
        if (method_ == "POST")
            fail(405);
        else
            stream();
        return;
    }
    // Behind a balancer every request shares the balancer's address: its health checks must
    // still get through when the clients it forwards have used up that address's time.
    if (const int wait = budget_.waitSeconds(source_, nowNs());
        wait > 0 && request.path != Site::HealthPath) {
        refuse(wait);
        return;
    }
    if (request.path == Site::YpPath) {
        if (method_ != "POST") {
            answerForm(queryOf(target_));
            return;
        }
        if (request.contentLength > MaxYpFormBytes) {
            fail(413);
            return;
        }
        // The head's time limit holds for the body too.
        bodyStart_ = headBytes;
        bodyLength_ = qsizetype(request.contentLength);
        if (buffer_.size() >= bodyStart_ + bodyLength_)
            handleForm();
        else
            readHead();
        return;
    }
    timer_.stop();
    answered_ = true;
    if (method_ == "POST") {
        fail(405);
        return;
    }
    const bool faulty = request.path.startsWith(faults_.pathPrefix);
    Reply reply = faulty && faults_.status ? Reply{faults_.status,
                                                   "text/html; charset=utf-8",
                                                   htmlPage(QByteArray::number(faults_.status) +
                                                                ' ' + reasonPhrase(faults_.status),
                                                            "The server was told to fail."),
                                                   {}}
                                           : site_.get(request.path, queryOf(target_));
    answer(std::move(reply), faulty);
}

void HttpConnection::handleForm() {
    answerForm(buffer_.sliced(bodyStart_, bodyLength_));
}

void HttpConnection::answerForm(const QByteArray& form) {
    timer_.stop();
    answered_ = true;
    bodyStart_ = -1;
    // An add may wait for the stream it names to be asked; the answer comes then.
    site_.yp(form, socket_->peerAddress(), this, [this](Reply reply) {
        if (!done_)
            answer(std::move(reply), false);
    });
}

void HttpConnection::fail(int status) {
    answered_ = true;
    timer_.stop();
    Reply reply{status,
                "text/html; charset=utf-8",
                htmlPage(QByteArray::number(status) + ' ' + reasonPhrase(status),
                         "The request could not be answered."),
                {}};
    answer(std::move(reply), false);
}

// A source past its share of the server's time is told when to come back; its request costs
// no more than this answer.
void HttpConnection::refuse(int waitSeconds) {
    timer_.stop();
    answered_ = true;
    bodyStart_ = -1;
    Reply reply{429, "text/html; charset=utf-8",
                htmlPage("429 Too Many Requests",
                         "This address has used its share of the server for now. Please try "
                         "again in a few seconds."),
                "Retry-After: " + QByteArray::number(waitSeconds) + "\r\n"};
    answer(std::move(reply), false);
}

void HttpConnection::answer(Reply reply, bool faulty) {
    const bool noLength = faulty && faults_.noContentLength;
    head_ = (http10_ ? "HTTP/1.0 " : "HTTP/1.1 ") + QByteArray::number(reply.status) + ' ' +
            reasonPhrase(reply.status) +
            "\r\nServer: tunemark-server\r\nContent-Type: " + reply.contentType + "\r\n";
    bodySize_ = reply.results ? reply.results->size() : reply.body.size();
    if (!noLength)
        head_ += "Content-Length: " + QByteArray::number(bodySize_) + "\r\n";
    if (reply.status == 405)
        head_ += "Allow: GET, HEAD\r\n";
    head_ += reply.headers;
    head_ += "Connection: close\r\n\r\n";
    body_ = headOnly_ ? QByteArray() : std::move(reply.body);
    results_ = headOnly_ ? nullptr : std::move(reply.results);
    const qsizetype sending = headOnly_ ? 0 : bodySize_;
    bodyLimit_ = faulty && faults_.closeMidBody ? sending / 2 : sending;

    QStringList notes;
    if (faulty && faults_.delayMs)
        notes << QStringLiteral("delay %1 ms").arg(faults_.delayMs);
    if (noLength)
        notes << QStringLiteral("no length");
    if (faulty && faults_.bytesPerSecond)
        notes << QStringLiteral("slow %1 B/s").arg(faults_.bytesPerSecond);
    if (faulty && faults_.closeMidBody)
        notes << QStringLiteral("closed after %1 bytes").arg(bodyLimit_);
    log(reply.status, notes.join(QStringLiteral(", ")));

    chunk_ = faulty && faults_.bytesPerSecond ? std::max(1, faults_.bytesPerSecond / 10) : 0;
    timer_.disconnect();
    if (faulty && faults_.delayMs) {
        connect(&timer_, &QTimer::timeout, this, &HttpConnection::metered<&HttpConnection::send>);
        timer_.start(faults_.delayMs);
    } else {
        send();
    }
}

void HttpConnection::stream() {
    const Station& station = station_->station;
    head_ = (http10_ ? "HTTP/1.0" : "HTTP/1.1") +
            QByteArray(" 200 OK\r\nServer: tunemark-server\r\nContent-Type: audio/wav\r\n") +
            "icy-name: " + headerValue(station.name) +
            "\r\nicy-genre: " + headerValue(station_->genres.join(' ')) + "\r\n";
    if (!headerValue(station.url).isEmpty())
        head_ += "icy-url: " + headerValue(station.url) + "\r\n";
    head_ += "icy-br: " + QByteArray::number(StreamBytesPerSecond * 8 / 1000) + "\r\n";
    if (icyMetadata_)
        head_ += "icy-metaint: " + QByteArray::number(StreamMetaInterval) + "\r\n";
    head_ += "icy-pub: 0\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    body_.clear();
    log(200, headOnly_ ? QString() : QStringLiteral("stream"));
    progress_.start();
    writeTimer_.start(limits_.writeTimeoutMs);
    socket_->write(head_);
    if (headOnly_) {
        finishWriting();
        return;
    }
    // The socket's buffer is small (see the constructor): a listener who stops reading holds
    // a few seconds of audio in the kernel, not megabytes, and meets the write time-out soon.
    const QByteArray wavHeader = endlessWavHeader();
    socket_->write(wavHeader);
    // The interval counts every byte of the body, the WAV header included.
    untilMetadata_ = StreamMetaInterval - wavHeader.size();
    streaming_ = true;
    // The socket forgets its peer once it is gone; the last log line still names it.
    streamPeer_ =
        socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
    streamClock_.start();
    timer_.disconnect();
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::pumpStream);
    timer_.start(StreamTickMs);
    pumpStream();
}

// Hands the socket what real time allows, never more than a chunk at once: the loop is shared,
// so a connection holds only what waits in its socket.
void HttpConnection::pumpStream() {
    const QByteArray& loop = stationLoop();
    const qint64 due = StreamLeadBytes + streamClock_.elapsed() * StreamBytesPerSecond / 1000;
    while (streamed_ < due && socket_->bytesToWrite() < WriteChunkBytes) {
        if (icyMetadata_ && untilMetadata_ == 0)
            writeMetadata();
        qint64 n = std::min({due - streamed_, qint64(loop.size() - loopPosition_),
                             qint64(WriteChunkBytes - socket_->bytesToWrite())});
        if (icyMetadata_)
            n = std::min(n, untilMetadata_);
        socket_->write(loop.constData() + loopPosition_, n);
        streamed_ += n;
        untilMetadata_ -= n;
        loopPosition_ = (loopPosition_ + n) % loop.size();
    }
}

// The title of the repetition the next audio byte belongs to, once per repetition; the empty
// block in between.
void HttpConnection::writeMetadata() {
    const qint64 repetition = streamed_ / stationLoop().size();
    QByteArray title;
    if (repetition != announcedRepetition_) {
        announcedRepetition_ = repetition;
        title = tuneTitle(repetition);
    }
    socket_->write(icyMetadataBlock(title));
    untilMetadata_ = StreamMetaInterval;
}

void HttpConnection::send() {
    progress_.start();
    writeTimer_.start(limits_.writeTimeoutMs);
    socket_->write(head_);
    if (chunk_ == 0) {
        pumping_ = true;
        pump();
        return;
    }
    // Chunks of a tenth of the rate, each after the time the rate allows for it.
    timer_.disconnect();
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::sendChunk);
    timer_.start(std::max(1, int(1000 * chunk_ / faults_.bytesPerSecond)));
}

void HttpConnection::writeBody(qsizetype n) {
    if (results_)
        socket_->write(results_->take(n));
    else
        socket_->write(body_.constData() + sent_, n);
    sent_ += n;
}

// Hands what the socket holds to the kernel now rather than on a later turn, so the copy is
// part of the work metered for this connection; true when the kernel took some and there is
// room for more.
bool HttpConnection::flushNow() {
    const qint64 before = socket_->bytesToWrite();
    flushing_ = true;
    socket_->flush();
    flushing_ = false;
    const qint64 after = socket_->bytesToWrite();
    if (after < before) {
        progress_.start();
        writeTimer_.start(limits_.writeTimeoutMs);
    }
    return !done_ && after < before && after < WriteChunkBytes;
}

// A few chunks of the body at most, whatever the size of the answer and however fast the
// client reads, so every other connection gets its turn soon. What is left in the socket when
// the turn ends is flushed by the socket itself, whose bytesWritten brings the next turn.
void HttpConnection::pump() {
    // A source that owes time gets none until it is back within its share, whatever it asked
    // for earlier: answers started while it had time left wait.
    if (budget_.waitSeconds(source_, nowNs()) > 0) {
        progress_.start();
        writeTimer_.start(limits_.writeTimeoutMs);
        resumeTimer_.start(ResumeAfterMs);
        return;
    }
    for (int flushes = 0; !done_; ++flushes) {
        while (sent_ < bodyLimit_ && socket_->bytesToWrite() < WriteChunkBytes)
            writeBody(std::min(WriteChunkBytes, bodyLimit_ - sent_));
        if (flushes == FlushesPerTurn || !flushNow() || sent_ >= bodyLimit_)
            break;
    }
    if (!done_ && sent_ >= bodyLimit_) {
        pumping_ = false;
        finishWriting();
    }
}

void HttpConnection::written() {
    if (done_ || flushing_)
        return;
    progress_.start();
    writeTimer_.start(limits_.writeTimeoutMs);
    if (streaming_)
        pumpStream();
    else if (pumping_)
        pump();
    else if (finishing_)
        finishWriting();
}

void HttpConnection::sendChunk() {
    writeBody(std::min(chunk_, bodyLimit_ - sent_));
    if (sent_ >= bodyLimit_) {
        timer_.stop();
        finishWriting();
    }
}

void HttpConnection::finishWriting() {
    if (socket_->bytesToWrite() > 0) {
        finishing_ = true;
        return;
    }
    finishing_ = false;
    writeTimer_.stop();
    // Closing outright while request bytes are still unread makes the kernel send a reset,
    // which can destroy the answer before the client reads it (a huge request line answered
    // early is the usual case). So only our sending side closes; the client's close, or a
    // short grace time, ends the connection.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    emit answerSent();
    timer_.disconnect();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        socket_->abort();
        done();
    });
    timer_.start(LingerMs);
}

void HttpConnection::done() {
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    writeTimer_.stop();
    resumeTimer_.stop();
    if (streaming_)
        logLine(QStringLiteral("stream %1 ended after %2 bytes")
                    .arg(streamPeer_)
                    .arg(streamed_ - socket_->bytesToWrite()));
    emit finished();
}

void HttpConnection::log(int status, const QString& note) {
    const QString request =
        method_.isEmpty() ? printable(target_, 200)
                          : printable(method_, 20) + QLatin1Char(' ') + printable(target_, 200);
    QString line = QStringLiteral("http %1:%2 from %3:%4 \"%5\" %6 %7 bytes")
                       .arg(socket_->localAddress().toString())
                       .arg(socket_->localPort())
                       .arg(socket_->peerAddress().toString())
                       .arg(socket_->peerPort())
                       .arg(request)
                       .arg(status)
                       .arg(headOnly_ ? 0 : bodySize_);
    if (!note.isEmpty())
        line += QStringLiteral(" (") + note + QLatin1Char(')');
    logLine(line);
}

} // namespace tunemark::server
