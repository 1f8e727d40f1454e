// The members of the channel we are in, as a list model: each shown with the rank symbols the
// server announced (all of them, highest first, "@+dj"), the list sorted by rank and then by
// nickname without regard to case, the way IRC clients list a channel.
#pragma once

#include "chat/servercapabilities.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tunemark {

class ChannelMembers final : public QAbstractListModel {
    Q_OBJECT
public:
    // Members listed by name at most; those beyond are only counted, in a last row ("and
    // 990000 more") that cannot be selected. A channel of a million costs what 10,000 do.
    static constexpr qsizetype maxListed = 10000;

    enum Role {
        NicknameRole = Qt::UserRole + 1, // the nickname alone
        AwayRole,                        // true while the member is away
    };

    // The capabilities belong to the connection and outlive the model.
    explicit ChannelMembers(const ServerCapabilities& capabilities, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The entries as shown, in order (the members listed by name; not the count row).
    QStringList entries() const;
    // Members in the channel beyond those listed.
    qsizetype unlistedCount() const { return unlisted_; }
    bool contains(QByteArrayView nickname) const;
    // The member's rank symbols, highest first ("" for none); nothing when not a member.
    std::optional<QString> prefixes(QByteArrayView nickname) const;
    // The nickname behind an entry as shown (rank symbols and all); empty when no member is
    // shown so. Shown names write unseen characters out, so they are not the nickname's bytes.
    QByteArray nicknameOfEntry(const QString& entry) const;
    // The nickname as the member spells it (the server compares without case).
    QByteArray spelling(QByteArrayView nickname) const;
    // The host the server shows for a member (from their join, a names reply that carries it,
    // or a message of theirs); empty when it has shown none or the nickname is not a member.
    QByteArray host(QByteArrayView nickname) const;
    // Remembers the host the server showed for a member; nothing for a nickname not here.
    void setHost(QByteArrayView nickname, const QByteArray& host);

    // Away (with the reason given) or back; true when that changed for a member.
    bool setAway(QByteArrayView nickname, bool away, const QString& reason = QString());
    bool isAway(QByteArrayView nickname) const;
    // The services account a member is logged in to (empty for none), as the server tells.
    void setAccount(QByteArrayView nickname, const QByteArray& account);
    QByteArray account(QByteArrayView nickname) const;

    // Adds a member with its rank modes, or gives one already here those modes. True when the
    // member is new (and then only counted when the list is full).
    bool add(const QByteArray& nickname, const QByteArray& modes);
    bool remove(QByteArrayView nickname);
    bool rename(QByteArrayView from, const QByteArray& to);
    // Sets or clears one rank mode; true when the member's ranks changed.
    bool setRank(QByteArrayView nickname, char mode, bool on);
    void clear();
    // The server announced other ranks: symbols and order are worked out again.
    void reorder();

private:
    struct Member {
        QByteArray nick;
        QByteArray modes; // rank mode letters
        QString shown;    // the nickname for display
        QByteArray host;  // as the server shows it; empty until it does
        bool away = false;
        QString awayReason{};
        QByteArray account{};
    };

    QString entryOf(const Member& member) const;
    qsizetype rankOf(const Member& member) const;
    bool before(const QByteArray& a, const QByteArray& b) const;
    // Where a member of that key is, or belongs.
    qsizetype position(const QByteArray& key) const;
    void insertRow(const QByteArray& key, Member member);
    void removeRow(qsizetype row);
    void setUnlisted(qsizetype count);

    const ServerCapabilities& capabilities_;
    QHash<QByteArray, Member> members_; // by folded nickname
    QList<QByteArray> order_;           // folded nicknames, in the order shown
    qsizetype unlisted_ = 0;
};

} // namespace tunemark
