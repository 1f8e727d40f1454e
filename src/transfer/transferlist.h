// The file transfers of a chat session: offers to members, offers from them, and the count of
// those still open for the quit question.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace tunemark {

class ChatSession;
class Transfer;

// Owns every transfer until it is removed. Offers that arrive become transfers in the state
// Offered, which wait for the person's answer without asking anything themselves: whatever
// another member sends, nothing here opens a dialog. A member who sends more than a few offers
// in a short time, or unanswered offers piling up, make further offers go unseen, with one
// notice for the transcript.
class TransferList final : public QObject {
    Q_OBJECT
public:
    // Offers kept from one member within offerPeriodMs; more are dropped.
    static constexpr int offersPerMember = 3;
    static constexpr std::uint32_t offerPeriodMs = 60 * 1000;
    // Offers waiting for an answer at most; more are dropped until some are answered.
    static constexpr int maxUnansweredOffers = 20;

    explicit TransferList(ChatSession& chat, QObject* parent = nullptr);
    ~TransferList() override;

    // Offers the file at path to the member shown as peerName (rank marks such as "@" are not
    // part of the nickname the offer goes to): the transfer listens on the chat connection's
    // own address, for the address the chat server shows for the member when it shows one,
    // and the offer goes out. Null, with errorString(), when there is nobody to offer to, the
    // chat is not connected over IPv4, or the file cannot be offered.
    Transfer* offerFile(const QString& peerName, const QString& path);
    QString errorString() const { return error_; }

    // Takes a transfer off the list and deletes it: declines an offer, stops a running
    // transfer (keeping what was received), or forgets one that is over.
    void remove(Transfer* transfer);

    // Oldest first.
    const QList<Transfer*>& transfers() const { return transfers_; }
    // Transfers waiting for a connection or moving a file.
    int openTransfers() const;
    // "You have 2 DCC transfers open, are you sure you want to quit?"
    static QString quitQuestion(int count);

    // The host the chat server shows for a nickname (empty when it shows none). Unset: none.
    void setPeerHostSource(std::function<QString(const QString& nickname)> source) {
        peerHostSource_ = std::move(source);
    }
    // How long an offer of ours waits for the receiver.
    void setAcceptTimeout(int milliseconds) { acceptTimeoutMs_ = milliseconds; }

signals:
    void transferAdded(tunemark::Transfer* transfer);
    // Just before the transfer is deleted.
    void transferRemoved(tunemark::Transfer* transfer);
    void openTransfersChanged(int count);
    // A line for the chat transcript: offers are being dropped.
    void notice(const QString& text);

private:
    void privateMessage(int type, const QString& sender, const QString& text);
    // Whether an offer from this member may be shown; says once when it may not.
    bool admitOffer(const QString& sender);
    void add(Transfer* transfer);
    void startListening(Transfer* transfer, const QString& nickname,
                        const QList<QHostAddress>& allowedPeers);

    ChatSession& chat_;
    QList<Transfer*> transfers_; // children
    QString error_;
    std::function<QString(const QString&)> peerHostSource_;
    int acceptTimeoutMs_;
    int lastOpenCount_ = 0;
    // Recent offers by member (case-folded nickname): their ticks, and whether the member has
    // been told about dropped ones.
    struct RecentOffers {
        QList<std::uint32_t> ticks;
        bool noticed = false;
    };
    QHash<QString, RecentOffers> recentOffers_;
    bool pileNoticed_ = false;
};

} // namespace tunemark
