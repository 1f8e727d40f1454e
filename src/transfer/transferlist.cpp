/*
 * Turns private messages into incoming transfers and files the person picks into outgoing ones. An
 * incoming offer is parsed, counted against its sender's quota, and then listed or set aside. An
 * outgoing file is opened first, then listened for, and only then offered, since the offer carries
 * the size and the port. Listed transfers pass through add(), which follows their status to keep
 * the open count current; those set aside are not followed until they are shown.
 */
#include "transfer/transferlist.h"

#include "chat/chatsession.h"
#include "chat/ircmessage.h"
#include "platform/seams.h"
#include "transfer/dccsender.h"
#include "transfer/transfer.h"
#include "transfer/transferoffer.h"

#include <QHostInfo>
#include <QPointer>
#include <QSet>

namespace tunemark {

TransferList::TransferList(ChatSession& chat, QObject* parent)
    : QObject(parent), chat_(chat), acceptTimeoutMs_(DccSender::defaultAcceptTimeoutMs) {
    connect(&chat_.connection(), &ChatConnection::privateMessageReceived, this,
            [this](ChatConnection::MessageType type, const QString& sender, const QString& text) {
                privateMessage(type, sender, text);
            });
}

TransferList::~TransferList() {
    // Transfers are children; they stop as they go, without a signal of ours.
    for (Transfer* transfer : std::exchange(transfers_, {}))
        transfer->disconnect(this);
    // This drops pointers only: the transfers set aside are children, deleted by QObject's
    // destructor once the members of this class are gone.
    setAside_.clear();
}

QString TransferList::quitQuestion(int count) {
    return QStringLiteral("You have %1 DCC transfers open, are you sure you want to quit?")
        .arg(count);
}

int TransferList::openTransfers() const {
    int open = 0;
    for (const Transfer* transfer : transfers_)
        open += transfer->isOpen() ? 1 : 0;
    return open;
}

void TransferList::add(Transfer* transfer) {
    transfer->setParent(this);
    transfers_.append(transfer);
    // Runs on every status change but signals only a new number: a transfer going from Waiting to
    // Connected stays open, so nothing is emitted.
    const auto recount = [this] {
        const int open = openTransfers();
        if (open != lastOpenCount_) {
            lastOpenCount_ = open;
            emit openTransfersChanged(open);
        }
    };
    connect(transfer, &Transfer::statusChanged, this, recount);
    emit transferAdded(transfer);
    recount();
}

// A transfer not on the list, such as one set aside, is left alone. Disconnecting comes before the
// stop so that no recount runs halfway, which is why the count is compared again at the end. The
// transfer is still alive while transferRemoved() is handled.
void TransferList::remove(Transfer* transfer) {
    if (!transfers_.removeOne(transfer))
        return;
    transfer->disconnect(this);
    transfer->stop();
    emit transferRemoved(transfer);
    delete transfer;
    if (const int open = openTransfers(); open != lastOpenCount_) {
        lastOpenCount_ = open;
        emit openTransfersChanged(open);
    }
}

Transfer* TransferList::offerFile(const QString& peerName, const QString& path) {
    error_.clear();
    // The member list shows unseen characters written out; the offer goes to the nickname.
    QString nickname = QString::fromUtf8(chat_.channel().members().nicknameOfEntry(peerName));
    // Without a nickname from the member list, leading rank marks are stripped: "@+anna" becomes
    // "anna". A name made of marks alone ends up empty and is turned down below.
    if (nickname.isEmpty()) {
        nickname = peerName;
        while (!nickname.isEmpty() && QStringLiteral("@+%&~").contains(nickname.front()))
            nickname.remove(0, 1);
    }
    ChatConnection& chat = chat_.connection();
    if (nickname.isEmpty() || chat.state() != ChatConnection::State::Registered) {
        error_ = QStringLiteral("Files can only be offered to a member of the chat.");
        return nullptr;
    }
    bool v4 = false;
    chat.localAddress().toIPv4Address(&v4); // also reads ::ffff:a.b.c.d
    if (!v4) {
        error_ = QStringLiteral("Files can only be offered over an IPv4 chat connection.");
        return nullptr;
    }
    auto* transfer = new Transfer(peerName, this);
    if (!transfer->openFile(path)) {
        error_ = transfer->failure();
        delete transfer;
        return nullptr;
    }
    // From here on a failure no longer returns null: the transfer stays on the list as failed,
    // with its reason.
    add(transfer);
    // Someone the person sends a file to is someone they talk with: their answer (a file of
    // their own) is not set aside.
    chat_.noteTalkedWith(shownNickname(nickname.toUtf8()));

    // Only the member the offer is for may take the file, where the server shows where they
    // are. A host name is looked up before anything listens, so nobody gets in meanwhile.
    const QString host = peerHostSource_ ? peerHostSource_(nickname) : QString();
    QHostAddress literal;
    if (host.isEmpty()) {
        startListening(transfer, nickname, {});
    } else if (literal.setAddress(host)) {
        startListening(transfer, nickname, {literal});
    } else {
        // The answer comes later through the event loop, when the transfer may have been removed;
        // the guard is null once it is deleted.
        QPointer<Transfer> guard(transfer);
        QHostInfo::lookupHost(host, this, [this, guard, nickname](const QHostInfo& info) {
            if (guard && transfers_.contains(guard.data()))
                startListening(guard, nickname, info.addresses());
        });
    }
    return transfer;
}

void TransferList::startListening(Transfer* transfer, const QString& nickname,
                                  const QList<QHostAddress>& allowedPeers) {
    ChatConnection& chat = chat_.connection();
    bool v4 = false;
    // Read again rather than passed in, because the connection may have changed or dropped during
    // a host lookup.
    const quint32 own = chat.localAddress().toIPv4Address(&v4);
    if (!v4) {
        transfer->fail(QStringLiteral("the chat connection was lost before the offer went out"));
        return;
    }
    // On failure listen() has already set the state and the reason.
    if (!transfer->listen(QHostAddress(own), allowedPeers, acceptTimeoutMs_))
        return;
    const QByteArray offer = buildTransferOffer(offeredFileName(transfer->fileName()), own,
                                                transfer->port(), transfer->fileSize());
    if (!chat.sendPrivateMessage(ChatConnection::Ctcp, QString::fromUtf8(offer), {nickname})) {
        // Nobody can connect to a port nobody heard of.
        transfer->fail(QStringLiteral("the offer could not be sent to %1").arg(nickname));
    }
}

// With offers at 0, 10 and 20 seconds, one at 30 is dropped with the notice. Dropped offers leave
// no tick, so at 60 seconds the first has expired and another is admitted. The notice is not
// repeated until all the member's ticks have expired and the entry is erased.
bool TransferList::admitOffer(const QString& sender) {
    // Forget what is older than the period, for every member, so the table stays as small as
    // the offers of the last minute.
    for (auto it = recentOffers_.begin(); it != recentOffers_.end();) {
        it->ticks.removeIf([](std::uint32_t tick) { return ticksSince(tick) >= offerPeriodMs; });
        if (it->ticks.isEmpty())
            it = recentOffers_.erase(it);
        else
            ++it;
    }
    RecentOffers& recent = recentOffers_[sender.toCaseFolded()];
    if (recent.ticks.size() >= offersPerMember) {
        if (!recent.noticed) {
            recent.noticed = true;
            emit notice(QStringLiteral("%1 is sending too many file offers; ignoring more from "
                                       "%1 for a minute")
                            .arg(sender));
        }
        return false;
    }
    recent.ticks.append(tickNow());
    return true;
}

// The new transfer must not be on the list yet, as the counts are of those already waiting: with
// 19 from strangers a twentieth is shown, with 20 the next is set aside. Answering or removing an
// offer frees its place.
bool TransferList::showsAtOnce(const QString& sender) const {
    if (chat_.hasTalkedWith(sender))
        return true;
    const QString folded = sender.toCaseFolded();
    int fromSender = 0;
    int fromStrangers = 0;
    for (const Transfer* transfer : transfers_) {
        if (transfer->state() != Transfer::State::Offered || chat_.hasTalkedWith(transfer->peerName()))
            continue;
        ++fromStrangers;
        fromSender += transfer->peerName().toCaseFolded() == folded ? 1 : 0;
    }
    return fromSender < waitingPerStranger && fromStrangers < maxWaitingFromStrangers;
}

void TransferList::setAside(Transfer* transfer) {
    transfer->setParent(this);
    // At the limit the oldest is deleted without transferRemoved(), since it was never announced
    // as added.
    if (setAside_.size() >= maxSetAside)
        delete setAside_.takeFirst();
    setAside_.append(transfer);
    emit setAsideChanged();
}

int TransferList::setAsideMembers() const {
    QSet<QString> members;
    // Case-folded like the quota, so "Anna" and "anna" count as one member.
    for (const Transfer* transfer : setAside_)
        members.insert(transfer->peerName().toCaseFolded());
    return int(members.size());
}

QString TransferList::setAsideText() const {
    const int offers = setAsideCount();
    if (offers == 0)
        return {};
    const int members = setAsideMembers();
    // The last word follows the offers, not the members: two offers from one member give "2 offers
    // from 1 member set aside: show them".
    return QStringLiteral("%1 %2 from %3 %4 set aside: show %5")
        .arg(offers)
        .arg(offers == 1 ? QStringLiteral("offer") : QStringLiteral("offers"))
        .arg(members)
        .arg(members == 1 ? QStringLiteral("member") : QStringLiteral("members"))
        .arg(offers == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

void TransferList::showSetAside() {
    if (setAside_.isEmpty())
        return;
    // The list is emptied first, so handlers of transferAdded() already see nothing set aside. The
    // limits for strangers are not applied here, so more than 20 may then be waiting, and further
    // strangers' offers are set aside until enough are answered.
    for (Transfer* transfer : std::exchange(setAside_, {}))
        add(transfer);
    emit setAsideChanged();
}

void TransferList::privateMessage(int type, const QString& sender, const QString& text) {
    // Offers are CTCP messages; a line someone typed cannot be one, since the chat control
    // never lets \x01 through in typed text.
    if (type != ChatConnection::Ctcp)
        return;
    const std::optional<TransferOffer> offer = parseTransferOffer(text.toUtf8());
    // Parsing comes first, so a message that is no valid offer uses up none of the sender's quota.
    if (!offer || !admitOffer(sender))
        return;
    auto* transfer = new Transfer(sender, *offer, this);
    if (showsAtOnce(sender))
        add(transfer);
    else
        setAside(transfer);
}

} // namespace tunemark
