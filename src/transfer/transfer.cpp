/*
 * Puts one state, one set of byte counts and one status line over either a sending or a receiving
 * connection. A sending transfer begins in Waiting and goes through openFile() and then listen();
 * a receiving one begins in Offered and goes through accept(). The direction never changes, so at
 * most one of sender_ and receiver_ exists, and the counters ask whichever is there. Signals from
 * that object are turned into state changes, which setState() announces.
 */
#include "transfer/transfer.h"

#include "transfer/dccreceiver.h"
#include "transfer/dccsender.h"
#include "transfer/transferprogress.h"

namespace tunemark {

Transfer::Transfer(const QString& peerName, const TransferOffer& offer, QObject* parent)
    : QObject(parent), direction_(Direction::Receiving), state_(State::Offered),
      peerName_(peerName), fileName_(shownFileName(offer.fileName)), fileSize_(offer.size),
      port_(offer.port), offer_(offer) {}

Transfer::Transfer(const QString& peerName, QObject* parent)
    : QObject(parent), direction_(Direction::Sending), state_(State::Waiting), peerName_(peerName) {
}

Transfer::~Transfer() {
    stop();
}

qint64 Transfer::bytesDone() const {
    if (sender_)
        return sender_->bytesSent();
    return receiver_ ? receiver_->bytesReceived() : 0;
}

qint64 Transfer::bytesConfirmed() const {
    if (sender_)
        return sender_->bytesAcknowledged();
    return receiver_ ? receiver_->bytesReceived() : 0;
}

std::uint32_t Transfer::startTick() const {
    if (sender_)
        return sender_->startTick();
    return receiver_ ? receiver_->startTick() : 0;
}

QString Transfer::statusText() const {
    switch (state_) {
    case State::Offered:
        // arg() applies only to the last literal, so a %1 inside a peer or file name stays as it
        // is.
        return peerName_ + QStringLiteral(" wants to send you ") + fileName_ +
               QStringLiteral(" (%1 bytes)").arg(fileSize_);
    case State::Waiting:
        if (!turnedAway_.isNull()) {
            return QStringLiteral(" Waiting for Connection (turned away %1)")
                .arg(turnedAway_.toString());
        }
        return QStringLiteral(" Waiting for Connection");
    case State::Connected:
        return QStringLiteral("Connected");
    case State::Done:
        return direction_ == Direction::Sending ? QStringLiteral("Done Sending")
                                                : QStringLiteral("Done Receiving");
    case State::Failed:
        break;
    }
    // Without a connection there is no progress worth giving, so only the reason appears.
    if (!everConnected_) {
        // A receiver behind another address than the server shows would otherwise never
        // learn why nothing came.
        return QStringLiteral("Failed: ") + failure_ +
               (turnedAway_.isNull()
                    ? QString()
                    : QStringLiteral(" (turned away %1)").arg(turnedAway_.toString()));
    }
    const qint64 confirmed = bytesConfirmed();
    // The reason is appended after the substitutions, so percent signs in it are left alone. With
    // nothing confirmed the text reads "Failed at 0 of 4096 bytes (0%): " and the reason.
    return QStringLiteral("Failed at %1 of %2 bytes (%3%): ")
               .arg(confirmed)
               .arg(fileSize_)
               .arg(confirmed == 0 ? 0 : transferPercent(confirmed, fileSize_)) +
           failure_;
}

// On failure the state stays Waiting and sender_ is cleared, so another path can be tried.
bool Transfer::openFile(const QString& path) {
    if (direction_ != Direction::Sending || sender_)
        return false;
    fileName_ = path;
    sender_ = std::make_unique<DccSender>();
    if (!sender_->open(path)) {
        failure_ = QStringLiteral("Cannot send %1: %2").arg(path, sender_->errorString());
        sender_.reset();
        return false;
    }
    fileSize_ = sender_->fileSize();
    // The sender finishes only on an acknowledgement, and with no bytes to send none would come.
    if (fileSize_ == 0) {
        failure_ = QStringLiteral("%1 is empty; there is nothing to send.").arg(path);
        sender_.reset();
        return false;
    }
    return true;
}

bool Transfer::listen(const QHostAddress& address, const QList<QHostAddress>& allowedPeers,
                      int timeoutMs) {
    if (!sender_ || state_ != State::Waiting)
        return false;
    // Peers, timeout and connections are set before listening, because the sender starts its timer
    // as soon as it listens.
    sender_->setAllowedPeers(allowedPeers);
    sender_->setAcceptTimeout(timeoutMs);
    connect(sender_.get(), &DccSender::connected, this, [this] {
        // This stays true after a later failure, which is how statusText() knows to report
        // progress.
        everConnected_ = true;
        setState(State::Connected);
    });
    connect(sender_.get(), &DccSender::progressed, this, &Transfer::progressed);
    connect(sender_.get(), &DccSender::finished, this, [this] { setState(State::Done); });
    connect(sender_.get(), &DccSender::failed, this, &Transfer::onFailed);
    connect(sender_.get(), &DccSender::refused, this, [this](const QHostAddress& from) {
        // The state remains Waiting, so setState() would stay silent; the changed status line is
        // announced directly.
        turnedAway_ = from;
        emit statusChanged();
    });
    if (!sender_->listen(address)) {
        fail(sender_->errorString());
        return false;
    }
    port_ = sender_->port();
    return true;
}

bool Transfer::accept(const QString& path) {
    if (direction_ != Direction::Receiving || state_ != State::Offered)
        return false;
    savePath_ = path;
    receiver_ = std::make_unique<DccReceiver>();
    connect(receiver_.get(), &DccReceiver::connected, this, [this] {
        everConnected_ = true;
        setState(State::Connected);
    });
    connect(receiver_.get(), &DccReceiver::progressed, this, &Transfer::progressed);
    connect(receiver_.get(), &DccReceiver::finished, this, [this] { setState(State::Done); });
    connect(receiver_.get(), &DccReceiver::failed, this, &Transfer::onFailed);
    connect(receiver_.get(), &DccReceiver::senderClosed, this,
            [this] { onFailed(QStringLiteral("Sender closed file transfer")); });
    if (!receiver_->start(path, QHostAddress(quint32(offer_.address)), offer_.port, offer_.size)) {
        fail(QStringLiteral("cannot create %1: %2").arg(path, receiver_->errorString()));
        return false;
    }
    // Success means only that the file exists and connecting has begun. No timeout runs on this
    // side, so without a connection the transfer waits until fail() ends it.
    setState(State::Waiting);
    return true;
}

// The connection object has already closed itself before signalling, so unlike fail() this need
// not call stop().
void Transfer::onFailed(const QString& reason) {
    if (isOver())
        return;
    failure_ = reason;
    setState(State::Failed);
}

void Transfer::fail(const QString& reason) {
    if (isOver())
        return;
    stop();
    // The reason is stored before the state changes, since slots on statusChanged may read it at
    // once.
    failure_ = reason;
    setState(State::Failed);
}

// The state is left alone and the closed object is kept, so its byte counts can still be read.
// Repeated calls do nothing more.
void Transfer::stop() {
    if (sender_)
        sender_->close();
    if (receiver_)
        receiver_->close();
}

void Transfer::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    emit statusChanged();
}

} // namespace tunemark
