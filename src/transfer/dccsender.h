// The sending end of a direct file transfer: listens for the receiver, streams the file's bytes
// and reads back its acknowledgements until the last one covers the whole file.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>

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

    explicit DccSender(QObject* parent = nullptr);
    ~DccSender() override;

    // Opens the file for reading and listens on all local addresses on a random port from
    // 1024 to 30023, trying another port when one is taken. False, with errorString(), when the
    // file cannot be read or no port could be had.
    bool start(const QString& path);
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
    // The receiver acknowledged the whole file (complete), or closed the connection first.
    void finished(bool complete);
    void failed(const QString& reason);

private:
    void accept();
    void pump();
    void readAcknowledgements();
    void peerClosed();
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
    QByteArray block_;
    std::function<quint16()> portSource_;
};

} // namespace tunemark
