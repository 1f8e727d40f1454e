// One transfer as a row of the transfers panel: what moves and with whom, how far it is, and
// the buttons that answer an offer or end the transfer.
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tunemark {

class Transfer;
class TransferList;

class TransferRow final : public QWidget {
    Q_OBJECT
public:
    // Shows transfer, which belongs to list and outlives the row.
    TransferRow(Transfer& transfer, TransferList& list, QWidget* parent = nullptr);
    ~TransferRow() override;

    Transfer& transfer() const { return transfer_; }

    // An offer: asks where to save (starting in transferFolder()) and starts receiving; a
    // cancelled choice leaves the offer waiting for an answer.
    void accept();
    // An offer: declined at once, and the row goes.
    void decline();
    // The close button: a transfer that is over goes; one still waiting or moving goes once the
    // person has confirmed. False when they said No, and then nothing changes.
    bool requestClose();

    QString fileText() const;
    QString statusText() const;
    QString amountText() const;
    QString timeText() const;
    QProgressBar& progressBar() const { return *progress_; }
    QPushButton& acceptButton() const { return *acceptButton_; }
    QPushButton& declineButton() const { return *declineButton_; }
    QPushButton& closeButton() const { return *closeButton_; }

    // Shortest gap between two refreshes of the figures while data flows.
    static constexpr int displayInterval = 100;

private:
    void showState();
    void onProgress();
    void showProgress();
    void setFileLabel();

    Transfer& transfer_;
    TransferList& list_;
    std::uint32_t lastTimeUpdate_ = 0;
    QTimer displayTimer_;
    bool displayPending_ = false;

    QLabel* fileLabel_;
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* speed_;
    QLabel* time_;
    QPushButton* acceptButton_;
    QPushButton* declineButton_;
    QPushButton* closeButton_;
};

} // namespace tunemark
