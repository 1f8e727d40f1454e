#include "transfer/dccreceiver.h"

#include "platform/seams.h"
#include "transfer/filewriter.h"

#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace tunemark {
namespace {

constexpr qint64 blockSize = 512;
// Read from the connection at a time: what the sender keeps queued, so one read takes what
// came in a turn of the event loop. The socket's own buffer holds as much at most.
constexpr qint64 readSize = 512 * 1024;
// Bytes read but not yet in the file. Beyond them the connection is left to fill up, which
// makes a sender faster than the disk wait.
constexpr qint64 maxUnwritten = 4 * 1024 * 1024;

} // namespace

DccReceiver::DccReceiver(QObject* parent) : QObject(parent) {}

DccReceiver::~DccReceiver() {
    close();
}

bool DccReceiver::start(const QString& path, const QHostAddress& host, quint16 port, qint64 size) {
    if (state_ != State::Idle)
        return false;
    file_ = new FileWriter(this);
    if (!file_->open(path)) {
        error_ = file_->errorString();
        delete file_;
        file_ = nullptr;
        return false;
    }
    connect(file_, &FileWriter::written, this, &DccReceiver::onWritten);
    connect(file_, &FileWriter::failed, this, &DccReceiver::onWriteFailed);
    size_ = size;
    socket_ = new QTcpSocket(this);
    socket_->setReadBufferSize(readSize);
    connect(socket_, &QTcpSocket::connected, this, &DccReceiver::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &DccReceiver::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &DccReceiver::onDisconnected);
    state_ = State::Connecting;
    socket_->connectToHost(host, port);
    return true;
}

void DccReceiver::onConnected() {
    arrived_ = 0;
    received_ = 0;
    acknowledged_ = 0;
    startTick_ = tickNow();
    state_ = State::Connected;
    emit connected();
}

void DccReceiver::onReadyRead() {
    if (state_ != State::Connected)
        return;
    while (arrived_ < size_ && arrived_ - received_ < maxUnwritten &&
           socket_->bytesAvailable() > 0) {
        QByteArray bytes = socket_->read(std::min(readSize, size_ - arrived_));
        if (bytes.isEmpty())
            break;
        arrived_ += bytes.size();
        file_->write(std::move(bytes));
    }
    // Anything beyond the announced size is not part of the file.
    if (arrived_ == size_)
        socket_->readAll();
}

void DccReceiver::onWritten(qint64 total) {
    if (state_ != State::Connected)
        return;
    received_ = total;
    emit progressed();
    if (state_ != State::Connected)
        return;
    if (received_ == size_) {
        acknowledge(received_);
        end(State::Done);
        emit finished();
        return;
    }
    // The total at the last multiple of 512 reached: one acknowledgement per write instead of
    // one per block, and a sender that sends ahead never waits on a total it cannot match.
    const qint64 aligned = received_ - received_ % blockSize;
    if (aligned > acknowledged_)
        acknowledge(aligned);
    // Reading stops while the file is behind; it goes on from here.
    onReadyRead();
    if (senderClosed_ && received_ == arrived_ && socket_->bytesAvailable() == 0)
        senderGone();
}

void DccReceiver::onWriteFailed(const QString& reason, qint64 total) {
    if (state_ != State::Connected)
        return;
    const bool moved = total > received_;
    received_ = total;
    error_ = reason;
    end(State::Failed);
    if (moved)
        emit progressed();
    emit failed(error_);
}

void DccReceiver::acknowledge(qint64 total) {
    acknowledged_ = total;
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return;
    char ack[4];
    // Totals beyond 4 GiB go modulo 2^32, which is what senders expect.
    qToBigEndian<quint32>(quint32(total), ack);
    socket_->write(ack, sizeof ack);
}

void DccReceiver::onDisconnected() {
    if (state_ != State::Connected)
        return;
    onReadyRead(); // the last bytes may have come with the close
    senderClosed_ = true;
    // What was read is still on its way to the file: the end waits for it.
    if (arrived_ < size_ && received_ == arrived_ && socket_->bytesAvailable() == 0)
        senderGone();
}

void DccReceiver::senderGone() {
    end(State::Failed);
    emit senderClosed();
}

void DccReceiver::end(State state) {
    state_ = state;
    if (file_) {
        // Its signal may be what brought us here; it goes once that is over, after the write
        // under way.
        file_->disconnect(this);
        file_->deleteLater();
        file_ = nullptr;
    }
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
}

void DccReceiver::close() {
    if (state_ == State::Closed)
        return;
    if (socket_ && state_ != State::Done)
        socket_->abort();
    end(State::Closed);
}

} // namespace tunemark
