#pragma once

#include "options.h"
#include "sourcelimit.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

namespace tunemark::server {

// The message server: answers "MOTD|..." requests with the reply file and records requests,
// usage reports ("TIME|...") and anything else it receives. Nothing it keeps decides what a
// request gets, only how often a sender gets anything, so any number of copies can serve the
// same clients.
class MotdServer : public QObject {
    Q_OBJECT
public:
    MotdServer(QString replyPath, QString logPath, qint64 logMaxBytes, MotdFaults faults,
               QObject* parent = nullptr);

    // Binds to the address; the port actually used, or 0 with `error` set.
    quint16 bind(const QHostAddress& address, quint16 port, QString& error);

    // A sender may draw ReplyBurst replies at once, then one every ReplyRefillMs; all senders
    // together GlobalRepliesPerSecond. Spoofed senders can therefore aim at most that many
    // replies a second at anyone, however many addresses they claim.
    static constexpr int ReplyBurst = 5;
    static constexpr int ReplyRefillMs = 12000;
    static constexpr int GlobalRepliesPerSecond = 200;
    // Log lines per sender: LogBurst at once, then one a second; the rest are counted.
    static constexpr int LogBurst = 20;
    static constexpr int LogRefillMs = 1000;
    // Time one turn of the event loop may spend on datagrams, so a flood cannot starve the web
    // side; the rest wait for the next turn.
    static constexpr int TurnBudgetMs = 10;

private:
    void receive(QUdpSocket* socket);
    // False when the sender is over its log rate and nothing was written.
    bool record(const QString& kind, const QHostAddress& peer, quint16 port,
                QByteArrayView datagram, qint64 size);
    void appendToLog(const QByteArray& line);
    void reply(QUdpSocket* socket, const QHostAddress& peer, quint16 port, bool logged);

    QString replyPath_;
    QString logPath_;
    qint64 logMaxBytes_;
    MotdFaults faults_;
    QElapsedTimer clock_;
    SourceRateLimit replies_{ReplyBurst, ReplyRefillMs};
    SourceRateLimit allReplies_{GlobalRepliesPerSecond, 1000 / GlobalRepliesPerSecond, 1};
    SourceRateLimit logLines_{LogBurst, LogRefillMs};
    qint64 unlogged_ = 0;
};

} // namespace tunemark::server
