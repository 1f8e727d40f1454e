// The receiving end of a direct file transfer: connects to the sender, has what arrives written
// to the file and acknowledges the running total of what the file holds.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>

class QTcpSocket;

namespace tunemark {

class FileWriter;

class DccReceiver final : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Done, Failed, Closed };
    Q_ENUM(State)

    explicit DccReceiver(QObject* parent = nullptr);
    ~DccReceiver() override;

    // Creates the file and connects to the sender. A file already at the path is replaced by a
    // new one, so another name of the old file, or what a link at the path pointed to, keeps
    // what it held. False, with errorString(), when the file cannot be created. A connection
    // that cannot be made leaves the state at Connecting: the sender may still be about to
    // listen.
    bool start(const QString& path, const QHostAddress& host, quint16 port, qint64 size);
    // Stops at once: connection and file closed, what was written stays, no further signals.
    void close();

    State state() const { return state_; }
    QString errorString() const { return error_; }
    qint64 fileSize() const { return size_; }
    // What the file holds; acknowledged to the sender as it grows.
    qint64 bytesReceived() const { return received_; }
    std::uint32_t startTick() const { return startTick_; }

signals:
    void connected();
    void progressed();
    void finished();
    // The sender closed the connection before the whole file had arrived.
    void senderClosed();
    // Writing to the file failed (disk full): the transfer stops, what was written stays.
    void failed(const QString& reason);

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onWritten(qint64 total);
    void onWriteFailed(const QString& reason, qint64 total);
    void senderGone();
    void acknowledge(qint64 total);
    void end(State state);

    FileWriter* file_ = nullptr; // a child, from start() to the end
    QTcpSocket* socket_ = nullptr;
    State state_ = State::Idle;
    QString error_;
    qint64 size_ = 0;
    qint64 arrived_ = 0;  // read from the connection and handed to the file
    qint64 received_ = 0; // in the file
    qint64 acknowledged_ = 0;
    bool senderClosed_ = false;
    std::uint32_t startTick_ = 0;
};

} // namespace tunemark
