/*
 * Holds the channel's members in two structures that must agree: a hash from folded nickname to
 * details, and a sorted list of those keys that gives the rows. Listed members come and go through
 * insertRow and removeRow, which update both and tell the views. Rows are found by binary search
 * on rank and shown name, so a listed member's modes or name may change only by taking the row out
 * and putting it back. Members beyond maxListed are just a number, shown as one last row. After
 * the server announces other ranks, reorder has to run before rows are looked up again.
 */
#include "chat/channelmembers.h"

#include "chat/ircmessage.h"

#include <algorithm>

namespace tunemark {

ChannelMembers::ChannelMembers(const ServerCapabilities& capabilities, QObject* parent)
    : QAbstractListModel(parent), capabilities_(capabilities) {}

int ChannelMembers::rowCount(const QModelIndex& parent) const {
    // The count row exists only while unlisted_ is above 0: 10000 listed and 5 unlisted give 10001
    // rows. A valid parent gets 0 because a list has no children.
    return parent.isValid() ? 0 : int(order_.size()) + (unlisted_ > 0 ? 1 : 0);
}

Qt::ItemFlags ChannelMembers::flags(const QModelIndex& index) const {
    // Enabled but not selectable, so the count row cannot be picked as if it were a member.
    if (index.isValid() && index.row() == order_.size())
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return QAbstractListModel::flags(index);
}

QVariant ChannelMembers::data(const QModelIndex& index, int role) const {
    // A row equal to order_.size() is let through, since that is the count row handled next.
    if (!index.isValid() || index.row() > order_.size())
        return {};
    if (index.row() == order_.size()) {
        if (role == Qt::DisplayRole && unlisted_ > 0)
            return QStringLiteral("and %1 more").arg(unlisted_);
        return {};
    }
    const Member& member = members_[order_[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
        return entryOf(member);
    case NicknameRole:
        return member.shown;
    case AwayRole:
        return member.away;
    case Qt::ToolTipRole: {
        QStringList lines;
        if (member.away)
            lines.append(member.awayReason.isEmpty()
                             ? QStringLiteral("Away")
                             : QStringLiteral("Away: ") + member.awayReason);
        if (!member.account.isEmpty())
            lines.append(QStringLiteral("Logged in as ") + shownText(member.account));
        // An invalid QVariant means no tooltip at all.
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelMembers::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NicknameRole, "nickname");
    return names;
}

QStringList ChannelMembers::entries() const {
    QStringList result;
    result.reserve(order_.size());
    for (const QByteArray& key : order_)
        result.append(entryOf(members_[key]));
    return result;
}

// Also false for a member who is only counted, as no name is kept for those.
bool ChannelMembers::contains(QByteArrayView nickname) const {
    return members_.contains(capabilities_.fold(nickname));
}

std::optional<QString> ChannelMembers::prefixes(QByteArrayView nickname) const {
    const auto it = members_.constFind(capabilities_.fold(nickname));
    if (it == members_.constEnd())
        return std::nullopt;
    const QString entry = entryOf(*it);
    // The entry is the symbols followed by the shown name, so cutting off the name's length leaves
    // the symbols: "@+dj" less 2 characters is "@+".
    return entry.left(entry.size() - it->shown.size());
}

QByteArray ChannelMembers::nicknameOfEntry(const QString& entry) const {
    for (const Member& member : members_) {
        // endsWith is the cheap test that spares building the full entry for most members. The
        // hash is keyed by nickname, not by shown text, so this has to walk through the members.
        if (entry.endsWith(member.shown) && entryOf(member) == entry)
            return member.nick;
    }
    return {};
}

QByteArray ChannelMembers::spelling(QByteArrayView nickname) const {
    const auto it = members_.constFind(capabilities_.fold(nickname));
    // A nickname that is not listed comes back as it was given.
    return it == members_.constEnd() ? nickname.toByteArray() : it->nick;
}

QByteArray ChannelMembers::host(QByteArrayView nickname) const {
    const auto it = members_.constFind(capabilities_.fold(nickname));
    return it == members_.constEnd() ? QByteArray() : it->host;
}

void ChannelMembers::setHost(QByteArrayView nickname, const QByteArray& host) {
    // An empty host means nothing was shown this time, so it does not erase one already known. No
    // signal is needed, as data() does not show the host.
    if (host.isEmpty())
        return;
    if (const auto it = members_.find(capabilities_.fold(nickname)); it != members_.end())
        it->host = host;
}

bool ChannelMembers::setAway(QByteArrayView nickname, bool away, const QString& reason) {
    const auto it = members_.find(capabilities_.fold(nickname));
    // A new reason while still away counts as a change, because the tooltip shows it.
    if (it == members_.end() || (it->away == away && it->awayReason == reason))
        return false;
    it->away = away;
    it->awayReason = away ? reason : QString();
    // Away state plays no part in the sort, so the binary search still finds the row after the
    // change.
    const QModelIndex changed = index(int(position(it.key())));
    emit dataChanged(changed, changed, {AwayRole, Qt::ToolTipRole});
    return true;
}

bool ChannelMembers::isAway(QByteArrayView nickname) const {
    const auto it = members_.constFind(capabilities_.fold(nickname));
    return it != members_.constEnd() && it->away;
}

void ChannelMembers::setAccount(QByteArrayView nickname, const QByteArray& account) {
    const auto it = members_.find(capabilities_.fold(nickname));
    if (it == members_.end() || it->account == account)
        return;
    it->account = account;
    const QModelIndex changed = index(int(position(it.key())));
    // The account appears only in the tooltip, so no other role is announced.
    emit dataChanged(changed, changed, {Qt::ToolTipRole});
}

QByteArray ChannelMembers::account(QByteArrayView nickname) const {
    const auto it = members_.constFind(capabilities_.fold(nickname));
    return it == members_.constEnd() ? QByteArray() : it->account;
}

// Walks the server's ranks from the highest, so the order of the member's own mode letters does
// not matter: with rank modes "ov" and symbols "@+", a member with "vo" is shown as "@+dj". Built
// on each call, so there is no stored text to refresh when the ranks change.
QString ChannelMembers::entryOf(const Member& member) const {
    QString symbols;
    const QByteArray& modes = capabilities_.rankModes();
    for (qsizetype rank = 0; rank < modes.size(); ++rank) {
        if (member.modes.contains(modes[rank]) && rank < capabilities_.rankSymbols().size())
            symbols.append(QLatin1Char(capabilities_.rankSymbols()[rank]));
    }
    return symbols + member.shown;
}

// A lower number is a higher rank. With rank modes "ov", 'o' gives 0, 'v' gives 1 and no rank
// gives 2, which sorts after both. Letters the server did not announce as ranks are ignored.
qsizetype ChannelMembers::rankOf(const Member& member) const {
    qsizetype best = capabilities_.rankModes().size();
    for (const char mode : member.modes) {
        const qsizetype rank = capabilities_.rankOfMode(mode);
        if (rank >= 0)
            best = std::min(best, rank);
    }
    return best;
}

bool ChannelMembers::before(const QByteArray& a, const QByteArray& b) const {
    const Member& x = members_[a];
    const Member& y = members_[b];
    const qsizetype rx = rankOf(x);
    const qsizetype ry = rankOf(y);
    if (rx != ry)
        return rx < ry;
    const int byName = x.shown.compare(y.shown, Qt::CaseInsensitive);
    // Names that differ only in case, or that are shown alike, are settled by the key, which is
    // unique. Without this tie-break two members could rank as equal and position() could return
    // the wrong one's row.
    return byName != 0 ? byName < 0 : a < b;
}

// Needs order_ sorted by the current ranks and the key's details already in members_, because
// before() reads them there.
qsizetype ChannelMembers::position(const QByteArray& key) const {
    const auto at =
        std::lower_bound(order_.cbegin(), order_.cend(), key,
                         [this](const QByteArray& a, const QByteArray& b) { return before(a, b); });
    return at - order_.cbegin();
}

void ChannelMembers::insertRow(const QByteArray& key, Member member) {
    // The details go in first: position() compares them, and views may ask for the new row as soon
    // as endInsertRows runs.
    members_.insert(key, std::move(member));
    const qsizetype row = position(key);
    beginInsertRows({}, int(row), int(row));
    order_.insert(row, key);
    endInsertRows();
}

void ChannelMembers::removeRow(qsizetype row) {
    beginRemoveRows({}, int(row), int(row));
    // The key is copied out because the list gives it up here. The details go last, so every key
    // still in order_ has its entry in the hash.
    const QByteArray key = order_.takeAt(row);
    endRemoveRows();
    members_.remove(key);
}

// Going from 0 to a count makes the last row appear, going back to 0 removes it, and any other
// change only alters its text. The views must be told which of these happened.
void ChannelMembers::setUnlisted(qsizetype count) {
    if (count == unlisted_)
        return;
    const int row = int(order_.size());
    if (unlisted_ == 0) {
        beginInsertRows({}, row, row);
        unlisted_ = count;
        endInsertRows();
    } else if (count == 0) {
        beginRemoveRows({}, row, row);
        unlisted_ = 0;
        endRemoveRows();
    } else {
        unlisted_ = count;
        emit dataChanged(index(row), index(row));
    }
}

bool ChannelMembers::add(const QByteArray& nickname, const QByteArray& modes) {
    const QByteArray key = capabilities_.fold(nickname);
    if (const auto it = members_.find(key); it != members_.end()) {
        if (it->modes == modes)
            return false;
        // A full copy, since removeRow destroys the entry the iterator points to. Host, away state
        // and account thus survive the move to the new rank's place.
        Member member = *it;
        member.modes = modes;
        removeRow(position(key));
        insertRow(key, std::move(member));
        return false;
    }
    // A full list only raises the count and the nickname is not kept; "and 5 more" becomes "and 6
    // more".
    if (order_.size() >= maxListed) {
        setUnlisted(unlisted_ + 1);
        return true;
    }
    insertRow(key, Member{nickname, modes, shownNickname(nickname), {}});
    return true;
}

bool ChannelMembers::remove(QByteArrayView nickname) {
    const QByteArray key = capabilities_.fold(nickname);
    if (!members_.contains(key)) {
        // The server tells of members leaving only when they were in: one counted, unnamed.
        if (unlisted_ == 0)
            return false;
        setUnlisted(unlisted_ - 1);
        return true;
    }
    // The freed place is not filled from the counted members, whose names are unknown; the next
    // new member takes it.
    removeRow(position(key));
    return true;
}

bool ChannelMembers::rename(QByteArrayView from, const QByteArray& to) {
    const QByteArray key = capabilities_.fold(from);
    const auto it = members_.constFind(key);
    // Nothing changes for a member who is only counted, as there is no row to rename.
    if (it == members_.constEnd())
        return false;
    const QByteArray modes = it->modes;
    const QByteArray host = it->host;
    // Copied before removeRow, after which the iterator must not be used.
    const Member was = *it;
    removeRow(position(key));
    const QByteArray newKey = capabilities_.fold(to);
    // The new name may still belong to another listed member, whose row has to go or the key would
    // stand in order_ twice. When only the case changes both keys are equal, and the row is
    // already gone by now.
    if (members_.contains(newKey))
        removeRow(position(newKey));
    insertRow(newKey, Member{to, modes, shownNickname(to), host});
    // A new name is still the same person, away or logged in as before.
    Member& renamed = members_[newKey];
    renamed.away = was.away;
    renamed.awayReason = was.awayReason;
    renamed.account = was.account;
    return true;
}

bool ChannelMembers::setRank(QByteArrayView nickname, char mode, bool on) {
    const auto it = members_.constFind(capabilities_.fold(nickname));
    if (it == members_.constEnd())
        return false;
    // Changed on a copy, because the sort depends on the modes; add() below moves the row with the
    // new ones.
    QByteArray modes = it->modes;
    if (on && !modes.contains(mode))
        modes.append(mode);
    else if (!on)
        modes.replace(QByteArray(1, mode), QByteArray());
    // Setting a rank already held, or clearing one not held, ends here without moving the row.
    if (modes == it->modes)
        return false;
    const QByteArray nick = it->nick; // add() replaces the entry it refers to
    add(nick, modes);
    return true;
}

void ChannelMembers::clear() {
    // With nothing to clear, the views are spared a model reset, which would drop their selection
    // and scroll position.
    if (order_.isEmpty() && unlisted_ == 0)
        return;
    beginResetModel();
    order_.clear();
    members_.clear();
    unlisted_ = 0;
    endResetModel();
}

void ChannelMembers::reorder() {
    beginResetModel();
    // The old order may no longer be sorted under the new ranks, so the whole list is sorted
    // afresh instead of moving rows by binary search.
    std::sort(order_.begin(), order_.end(),
              [this](const QByteArray& a, const QByteArray& b) { return before(a, b); });
    endResetModel();
}

} // namespace tunemark
