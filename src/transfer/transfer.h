// One file transfer with another chat user, either way: who and what, how far it got, and how
// it ended, for a list of transfers to show.
#pragma once

#include "transfer/transferoffer.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace tunemark {

class DccReceiver;
class DccSender;

class Transfer final : public QObject {
    Q_OBJECT
public:
    enum class Direction { Sending, Receiving };
    Q_ENUM(Direction)
    enum class State {
        Offered,   // an offer from someone that the person has not answered
        Waiting,   // sending: listening for the receiver; receiving: connecting to the sender
        Connected, // the file is moving
        Done,
        Failed,
    };
    Q_ENUM(State)

    // An offer that arrived from peerName; nothing happens until accept().
    Transfer(const QString& peerName, const TransferOffer& offer, QObject* parent = nullptr);
    // A file for peerName (as the member list shows it). Nothing happens until openFile().
    explicit Transfer(const QString& peerName, QObject* parent = nullptr);
    ~Transfer() override;

    Direction direction() const { return direction_; }
    State state() const { return state_; }
    // Waiting or connected: what the quit question counts.
    bool isOpen() const { return state_ == State::Waiting || state_ == State::Connected; }
    bool isOver() const { return state_ == State::Done || state_ == State::Failed; }

    QString peerName() const { return peerName_; }
    // Sending: the full path; receiving: the name offered, as shownFileName shows it.
    QString fileName() const { return fileName_; }
    // Receiving: where the file goes, once accepted.
    QString savePath() const { return savePath_; }
    qint64 fileSize() const { return fileSize_; }
    quint16 port() const { return port_; }
    // Receiving: the offer as it arrived.
    const TransferOffer& offer() const { return offer_; }
    // Sending: bytes handed to the connection; receiving: bytes written to the file.
    qint64 bytesDone() const;
    // Bytes the other side is known to have: acknowledged when sending, written when receiving.
    // What a failed transfer is worth: bytes sent ahead of the acknowledgements may never have
    // arrived.
    qint64 bytesConfirmed() const;
    // Tick count when the connection was made.
    std::uint32_t startTick() const;
    // Why it failed, as a phrase ("the receiver closed the connection").
    QString failure() const { return failure_; }
    // Sending: the last address a connection was turned away from (null when none was).
    QHostAddress turnedAway() const { return turnedAway_; }
    // What the status line says: " Waiting for Connection" (and who was turned away),
    // "Connected", "Done Sending", "Done Receiving", or "Failed", how far it got and why.
    QString statusText() const;

    // Sending, first step: opens the file and takes its size. False, with failure(), when it
    // cannot be read or is empty (every receiver ignores an offer of nothing).
    bool openFile(const QString& path);
    // Sending, second step: listens on the address the offer names, for the peers allowed
    // (empty: the first to connect), giving up after timeoutMs. False, with failure() and the
    // state Failed, when no port could be had.
    bool listen(const QHostAddress& address, const QList<QHostAddress>& allowedPeers,
                int timeoutMs);
    // Receiving: creates the file at path and connects to the sender. False, with failure()
    // and the state Failed, when the file cannot be created.
    bool accept(const QString& path);
    // Ends the transfer as failed with this reason (the offer could not be sent).
    void fail(const QString& reason);
    // Stops at once: connection and file closed, what was received stays, no further signals.
    void stop();

    DccSender* dccSender() const { return sender_.get(); }
    DccReceiver* dccReceiver() const { return receiver_.get(); }

signals:
    // The state or what the status line says changed.
    void statusChanged();
    void progressed();

private:
    void setState(State state);
    void onFailed(const QString& reason);

    Direction direction_;
    State state_;
    QString peerName_;
    QString fileName_;
    QString savePath_;
    qint64 fileSize_ = 0;
    quint16 port_ = 0;
    TransferOffer offer_;
    QString failure_;
    bool everConnected_ = false;
    QHostAddress turnedAway_;
    std::unique_ptr<DccSender> sender_;
    std::unique_ptr<DccReceiver> receiver_;
};

} // namespace tunemark
