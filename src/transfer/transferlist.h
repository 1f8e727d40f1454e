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
// in a short time has the rest dropped, with one notice for the transcript. So that a flood
// cannot hide a real offer, a member the person is not talking with has one offer at a time
// among those waiting, and such offers are shown up to a number; others are set aside, kept
// out of the list and counted ("12 offers from 10 members set aside"), until the person asks
// to see them. An offer from someone the person talks with is never set aside.
class TransferList final : public QObject {
    Q_OBJECT
public:
    // Offers kept from one member within offerPeriodMs; more are dropped.
    static constexpr int offersPerMember = 3;
    static constexpr std::uint32_t offerPeriodMs = 60 * 1000;
    // Offers shown waiting from one member the person is not talking with; more are set aside.
    static constexpr int waitingPerStranger = 1;
    // Offers shown waiting from such members altogether; more are set aside.
    static constexpr int maxWaitingFromStrangers = 20;
    // Offers kept set aside at most; beyond, the oldest goes, so the newest always reach the
    // person.
    static constexpr int maxSetAside = 200;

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

    // Oldest first; offers set aside are not among them.
    const QList<Transfer*>& transfers() const { return transfers_; }
    // Offers set aside, and from how many members.
    int setAsideCount() const { return int(setAside_.size()); }
    int setAsideMembers() const;
    // "12 offers from 10 members set aside: show them"; empty when none are.
    QString setAsideText() const;
    // Adds the offers set aside to the list, oldest first.
    void showSetAside();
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
    // Offers were set aside, or shown, or went: setAsideCount() and setAsideText() changed.
    void setAsideChanged();

private:
    void privateMessage(int type, const QString& sender, const QString& text);
    // Whether an offer from this member may be kept; says once when it may not.
    bool admitOffer(const QString& sender);
    // Whether a kept offer from this member goes among those waiting, or is set aside.
    bool showsAtOnce(const QString& sender) const;
    void setAside(Transfer* transfer);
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
    QList<Transfer*> setAside_; // children, oldest first
};

} // namespace tunemark
