#include "transfer/dccreceiver.h"

#include "platform/seams.h"

#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>

namespace tunemark {
namespace {

constexpr qint64 blockSize = 512;
// Up to what the sender keeps queued, so one read and one write take all that arrived.
constexpr qint64 readSize = 512 * 1024;

} // namespace

DccReceiver::DccReceiver(QObject* parent) : QObject(parent) {}

DccReceiver::~DccReceiver() {
    close();
}

bool DccReceiver::start(const QString& path, const QHostAddress& host, quint16 port, qint64 size) {
    if (state_ != State::Idle)
        return false;
    file_.setFileName(path);
    // A file already at the path gives way to a new one rather than being cut to nothing in
    // place: cutting a large file waits for its pages still being written out, and ext4 then
    // flushes the file rewritten in place as it closes, which together take longer than the
    // whole transfer over loopback. A new file also leaves alone what a symbolic link there
    // pointed to and any other name of the old file. Where it cannot be removed, it is cut.
    QFile::remove(path);
    // Unbuffered, so a full disk shows in the result of the write that hit it rather than in a
    // later flush, after the bytes were already counted.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error_ = file_.errorString();
        return false;
    }
    size_ = size;
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &DccReceiver::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &DccReceiver::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &DccReceiver::onDisconnected);
    state_ = State::Connecting;
    socket_->connectToHost(host, port);
    return true;
}

void DccReceiver::onConnected() {
    received_ = 0;
    acknowledged_ = 0;
    startTick_ = tickNow();
    state_ = State::Connected;
    emit connected();
}

void DccReceiver::onReadyRead() {
    if (state_ != State::Connected)
        return;
    bool moved = false;
    while (socket_->bytesAvailable() > 0 && received_ < size_) {
        buffer_.resize(std::min(readSize, size_ - received_));
        const qint64 got = socket_->read(buffer_.data(), buffer_.size());
        if (got <= 0)
            break;
        if (file_.write(buffer_.constData(), got) != got) {
            error_ = file_.errorString();
            end(State::Failed);
            if (moved)
                emit progressed();
            emit failed(error_);
            return;
        }
        received_ += got;
        moved = true;
    }
    // Anything beyond the announced size is not part of the file.
    if (received_ == size_)
        socket_->readAll();
    if (!moved)
        return;
    emit progressed();

    if (received_ == size_) {
        acknowledge(received_);
        end(State::Done);
        emit finished();
        return;
    }
    // The total at the last multiple of 512 reached: one acknowledgement per read instead of
    // one per block, and a sender that sends ahead never waits on a total it cannot match.
    const qint64 aligned = received_ - received_ % blockSize;
    if (aligned > acknowledged_)
        acknowledge(aligned);
}

void DccReceiver::acknowledge(qint64 total) {
    acknowledged_ = total;
    char ack[4];
    // Totals beyond 4 GiB go modulo 2^32, which is what senders expect.
    qToBigEndian<quint32>(quint32(total), ack);
    socket_->write(ack, sizeof ack);
}

void DccReceiver::onDisconnected() {
    if (state_ != State::Connected)
        return;
    onReadyRead(); // the last bytes may have come with the close
    if (state_ != State::Connected)
        return;
    end(State::Failed);
    emit senderClosed();
}

void DccReceiver::end(State state) {
    state_ = state;
    if (socket_) {
        socket_->disconnect(this);
        // Leaves once the final acknowledgement has gone out.
        socket_->disconnectFromHost();
        QTcpSocket* socket = socket_;
        socket_ = nullptr;
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        else
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    file_.close();
}

void DccReceiver::close() {
    if (state_ == State::Closed)
        return;
    if (socket_ && state_ != State::Done)
        socket_->abort();
    end(State::Closed);
}

} // namespace tunemark
