// The sending end of a direct file transfer: listens for the receiver, streams the file's bytes
// and reads back its acknowledgements until the last one covers the whole file.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tunemark {

class DccSender final : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Listening, Connected, Done, Failed, Closed };
    Q_ENUM(State)

    // Unacknowledged bytes allowed in flight. One 512-byte block per round trip would cap a
    // 50 ms path at 10 KB/s; 512 gives exactly that lock-step.
    static constexpr qint64 defaultSendWindow = 4 * 1024 * 1024;
    static constexpr quint16 firstPort = 1024;
    static constexpr quint16 portCount = 29000; // 1024 to 30023
    static constexpr int portAttempts = 8;
    // How long the receiver has to connect before the offer is given up.
    static constexpr int defaultAcceptTimeoutMs = 5 * 60 * 1000;

    explicit DccSender(QObject* parent = nullptr);
    ~DccSender() override;

    // Opens the file for reading and listens on the local address given (the one the offer
    // names, never every interface) on a random port from 1024 to 30023, trying another port
    // when one is taken. False, with errorString(), when the file cannot be read or no port
    // could be had.
    bool start(const QString& path, const QHostAddress& listenAddress) {
        return open(path) && listen(listenAddress);
    }
    // The two halves of start(): the file (its size known from then on), then the listener.
    bool open(const QString& path);
    bool listen(const QHostAddress& address);
    // Who may take the file: connections from other addresses are refused and the listener
    // stays open for the right one. Empty (the default): the first connection, whoever makes
    // it. Either way the listener closes once one is taken. Set before start().
    void setAllowedPeers(const QList<QHostAddress>& peers) { allowedPeers_ = peers; }
    // Nobody connecting within this long ends the offer with failed(); set before start().
    void setAcceptTimeout(int milliseconds) { acceptTimeoutMs_ = milliseconds; }
    // Where start() gets the ports it tries; by default random ones from the range above.
    void setPortSource(std::function<quint16()> source) { portSource_ = std::move(source); }
    // A multiple of 512, at least 512; takes effect with the next block.
    void setSendWindow(qint64 bytes);
    // Stops at once: listener, connection and file closed, no further signals.
    void close();

    State state() const { return state_; }
    QString errorString() const { return error_; }
    quint16 port() const { return port_; }
    qint64 fileSize() const { return size_; }
    // Handed to the connection, and acknowledged by the receiver.
    qint64 bytesSent() const { return sent_; }
    qint64 bytesAcknowledged() const { return acknowledged_; }
    // Tick count when the receiver connected.
    std::uint32_t startTick() const { return startTick_; }

signals:
    void connected();
    void progressed();
    // The receiver acknowledged the whole file.
    void finished();
    // Nobody connected in time, the file could not be read, or the receiver hung up before it
    // had acknowledged everything (bytesAcknowledged() says how far it got).
    void failed(const QString& reason);
    // A connection from an address that may not take the file was turned away.
    void refused(const QHostAddress& address);

private:
    void accept();
    void pump();
    void readAcknowledgements();
    void peerClosed();
    void timedOut();
    void fail(const QString& reason);
    void end(State state);

    QFile file_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    State state_ = State::Idle;
    QString error_;
    quint16 port_ = 0;
    qint64 size_ = 0;
    qint64 sent_ = 0;
    qint64 acknowledged_ = 0;
    qint64 window_ = defaultSendWindow;
    std::uint32_t startTick_ = 0;
    QByteArray ackBuffer_;
    std::function<quint16()> portSource_;
    QList<QHostAddress> allowedPeers_;
    int acceptTimeoutMs_ = defaultAcceptTimeoutMs;
    QTimer acceptTimer_;
};

} // namespace tunemark
