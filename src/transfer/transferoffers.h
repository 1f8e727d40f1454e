// File transfers started from the chat: offers to a member (the send-file button) and offers
// from one (private CTCP messages), each run in a transfer window, and the count of those still
// open for the quit question.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace tunemark {

class ChatConnection;
class TransferWindow;

class TransferOffers final : public QObject {
    Q_OBJECT
public:
    // Windows open as top-level windows owned by windowParent (which may be null).
    TransferOffers(ChatConnection& chat, QWidget* windowParent, QObject* parent = nullptr);
    ~TransferOffers() override;

    // Offers a file to the member shown as peerName (rank marks such as "@" are not part of
    // the nickname the offer goes to). Nothing without a name or a registered chat connection;
    // otherwise the window that was opened (it may already be closing).
    TransferWindow* sendFile(const QString& peerName);

    // Windows created and not yet finished.
    int openTransfers() const { return openTransfers_; }
    // "You have 2 DCC transfers open, are you sure you want to quit?"
    static QString quitQuestion(int count);
    // Windows not yet closed, oldest first.
    QList<TransferWindow*> windows() const;

    // The address offers carry: the local end of the chat connection, which is the address a
    // peer on that network can reach (the host name's first address is often 127.0.1.1).
    std::optional<QHostAddress> offerAddress() const;

signals:
    void openTransfersChanged(int count);
    void windowOpened(tunemark::TransferWindow* window);

private:
    void privateMessage(int type, const QString& sender, const QString& text);
    TransferWindow* openWindow(const QString& peerName);

    ChatConnection& chat_;
    QPointer<QWidget> windowParent_;
    QList<QPointer<TransferWindow>> windows_;
    int openTransfers_ = 0;
};

} // namespace tunemark
