// The small window of one file transfer, sending or receiving: what moves, how far it is, and
// the question before a running transfer is dropped.
#pragma once

#include "transfer/transferoffer.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tunemark {

class DccReceiver;
class DccSender;

class TransferWindow final : public QWidget {
    Q_OBJECT
public:
    // The peer as the member list shows it (with its "@" mark, if any).
    explicit TransferWindow(const QString& peerName, QWidget* parent = nullptr);
    ~TransferWindow() override;

    // Asks for the file to send, opens it and listens. True when there is something to offer
    // (fileName, fileSize and port then say what); otherwise the window has been through its
    // close path (a cancelled choice) or has ended after saying why.
    bool beginSending();
    // Asks whether to accept, asks where to save, then connects to the sender.
    void beginReceiving(const TransferOffer& offer);

    // The close path: while the transfer has not finished the person is asked first; false when
    // they said No, and then nothing changes. Otherwise the window hides, stops its transfer
    // and is deleted later.
    bool requestClose();
    // Says why there is nothing to transfer, and closes without asking.
    void abandon(const QString& message);

    // Over and off the count of open transfers.
    bool isFinished() const { return finished_; }
    QString peerName() const { return peerName_; }
    QString fileName() const { return fileName_; }
    qint64 fileSize() const { return fileSize_; }
    quint16 port() const { return port_; }

    DccSender* dccSender() const { return sender_.get(); }
    DccReceiver* dccReceiver() const { return receiver_.get(); }
    QString fileText() const;
    QString statusText() const;
    QString amountText() const;
    QString timeText() const;
    QString closeButtonText() const;
    QProgressBar& progressBar() const { return *progress_; }
    QPushButton& closeButton() const { return *closeButton_; }

    // Shortest gap between two refreshes of the figures while data flows.
    static constexpr int displayInterval = 100;

signals:
    // Once, when the window becomes finished: one open transfer fewer.
    void ended();
    // The close path hid the window; it is deleted later.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setFileLabel(const QString& path);
    void onConnected();
    void onProgress();
    void onSendingDone();
    void onReceivingDone();
    void onSenderClosed();
    void onFailed(const QString& reason);
    void finish(const QString& status);
    void markFinished();
    void showProgress();
    qint64 bytesDone() const;
    std::uint32_t startTick() const;

    QString peerName_;
    QString fileName_;
    qint64 fileSize_ = 0;
    quint16 port_ = 0;
    bool finished_ = false;
    bool closing_ = false;
    std::uint32_t lastTimeUpdate_ = 0;
    std::unique_ptr<DccSender> sender_;
    std::unique_ptr<DccReceiver> receiver_;
    QTimer displayTimer_;
    bool displayPending_ = false;

    QLabel* fileLabel_;
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* speed_;
    QLabel* time_;
    QPushButton* closeButton_;
};

} // namespace tunemark
