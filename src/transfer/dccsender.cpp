#include "transfer/dccsender.h"

#include "platform/numbertext.h"
#include "platform/seams.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>

namespace tunemark {
namespace {

constexpr qint64 blockSize = 512;
// Bytes read from the file and handed to the socket at a time, and how much may wait in the
// socket's own buffer: enough to keep the kernel busy without holding the window in memory.
// Measured over loopback, blocks of 64 KiB cost a turn of the event loop each and took half
// as long again as 256 KiB; a megabyte at a time no longer stays in the processor's cache
// between the file, the socket and the receiver, and is slower again.
constexpr qint64 chunkSize = 256 * 1024;
constexpr qint64 maxQueued = 2 * chunkSize;

qint64 alignDown(qint64 value) {
    return value - value % blockSize;
}

} // namespace

DccSender::DccSender(QObject* parent) : QObject(parent) {
    acceptTimer_.setSingleShot(true);
    connect(&acceptTimer_, &QTimer::timeout, this, &DccSender::timedOut);
}

DccSender::~DccSender() {
    close();
}

bool DccSender::open(const QString& path) {
    if (state_ != State::Idle || file_.isOpen())
        return false;
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = file_.errorString();
        return false;
    }
    size_ = file_.size();
    return true;
}

bool DccSender::listen(const QHostAddress& listenAddress) {
    if (state_ != State::Idle || !file_.isOpen() || server_)
        return false;
    server_ = new QTcpServer(this);
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        const quint16 port =
            portSource_ ? portSource_()
                        : quint16(firstPort + QRandomGenerator::global()->bounded(portCount));
        if (server_->listen(listenAddress, port)) {
            port_ = port;
            break;
        }
        error_ = server_->errorString();
    }
    if (port_ == 0) {
        error_ = QStringLiteral("No free port for the transfer (%1)").arg(error_);
        file_.close();
        delete server_;
        server_ = nullptr;
        return false;
    }
    error_.clear();
    connect(server_, &QTcpServer::newConnection, this, &DccSender::accept);
    state_ = State::Listening;
    acceptTimer_.start(acceptTimeoutMs_);
    return true;
}

void DccSender::setSendWindow(qint64 bytes) {
    window_ = std::max(blockSize, alignDown(bytes));
}

void DccSender::accept() {
    if (state_ != State::Listening)
        return;
    QTcpSocket* incoming = nullptr;
    while ((incoming = server_->nextPendingConnection())) {
        const QHostAddress from = incoming->peerAddress();
        const bool allowed =
            allowedPeers_.isEmpty() ||
            std::any_of(allowedPeers_.cbegin(), allowedPeers_.cend(), [&](const QHostAddress& a) {
                return a.isEqual(from, QHostAddress::ConvertV4MappedToIPv4);
            });
        if (allowed)
            break;
        incoming->abort();
        incoming->deleteLater();
        emit refused(from);
    }
    if (!incoming)
        return;
    // One receiver per offer: the port closes once it has connected.
    acceptTimer_.stop();
    server_->close();
    socket_ = incoming;
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &DccSender::readAcknowledgements);
    connect(socket_, &QTcpSocket::bytesWritten, this, &DccSender::pump);
    connect(socket_, &QTcpSocket::disconnected, this, &DccSender::peerClosed);
    sent_ = 0;
    acknowledged_ = 0;
    startTick_ = tickNow();
    state_ = State::Connected;
    emit connected();
    pump();
}

void DccSender::pump() {
    if (state_ != State::Connected)
        return;
    // Stop only at multiples of 512 (or the end): a receiver that acknowledges only when its
    // total is such a multiple then always gets to one once it has read everything sent.
    const qint64 limit = std::min(size_, alignDown(acknowledged_ + window_));
    bool moved = false;
    while (sent_ < limit && socket_->bytesToWrite() < maxQueued) {
        const qint64 want = std::min(chunkSize, limit - sent_);
        // A block of its own each time: the socket keeps the array itself, not a copy.
        QByteArray block(want, Qt::Uninitialized);
        const qint64 got = file_.read(block.data(), want);
        if (got <= 0) {
            fail(got < 0 ? file_.errorString()
                         : QStringLiteral("the file ended before its announced size"));
            return;
        }
        block.truncate(got);
        socket_->write(block);
        sent_ += got;
        moved = true;
    }
    if (moved)
        emit progressed();
}

void DccSender::readAcknowledgements() {
    if (state_ != State::Connected)
        return;
    ackBuffer_ += socket_->readAll();
    const qsizetype whole = ackBuffer_.size() - ackBuffer_.size() % 4;
    if (whole == 0)
        return;
    // Only the newest total matters. It is the receiver's count modulo 2^32, so it is taken
    // as the largest count not above what was sent that has those low 32 bits: right as long
    // as less than 4 GiB is in flight.
    const std::uint32_t ack = qFromBigEndian<quint32>(ackBuffer_.constData() + whole - 4);
    ackBuffer_.remove(0, whole);
    const qint64 behind = qint64(std::uint32_t(std::uint32_t(sent_) - ack));
    acknowledged_ = std::max(acknowledged_, sent_ - behind);
    if (acknowledged_ == size_) {
        end(State::Done);
        emit finished();
        return;
    }
    pump();
}

void DccSender::peerClosed() {
    if (state_ != State::Connected)
        return;
    // The last acknowledgement may have come with the close.
    readAcknowledgements();
    if (state_ != State::Connected)
        return;
    fail(QStringLiteral("the receiver closed the connection"));
}

void DccSender::timedOut() {
    if (state_ == State::Listening)
        fail(QStringLiteral("nobody connected within %1").arg(durationText(acceptTimeoutMs_)));
}

void DccSender::fail(const QString& reason) {
    error_ = reason;
    end(State::Failed);
    emit failed(reason);
}

void DccSender::end(State state) {
    state_ = state;
    acceptTimer_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->close();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    if (server_) {
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    file_.close();
}

void DccSender::close() {
    if (state_ == State::Closed)
        return;
    end(State::Closed);
}

} // namespace tunemark
