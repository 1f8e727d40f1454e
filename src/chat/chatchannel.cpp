/*
 * Follows one IRC channel from the request to enter it until it is left, and turns server lines
 * into signals for the person. join() only stores pending names; handleJoin moves them to the
 * current names once the server confirms, and forget() empties both sets. ChatConnection hands
 * lines to handleMessage, which passes them through dispatch to a handler, while channel text
 * arrives through deliver. Incoming channel names are matched in folded form against wire_, which
 * stays set until our departure is confirmed or the connection ends. Slots may leave or disconnect
 * while a signal runs, so the handlers check again before they go on.
 */
#include "chat/chatchannel.h"

#include "chat/channelname.h"

#include <utility>

namespace tunemark {

ChatChannel::ChatChannel(ChatConnection& connection)
    : QObject(&connection), connection_(connection), members_(connection.capabilities(), this) {}

QByteArray ChatChannel::fold(QByteArrayView text) const {
    return connection_.capabilities().fold(text);
}

bool ChatChannel::isOurs(QByteArrayView wireName) const {
    // wire_ is empty outside a channel, and without the first test an empty name from the server
    // would match it. During Leaving it is still set, so the confirming PART is recognised.
    return !wire_.isEmpty() && fold(wireName) == wire_;
}

void ChatChannel::setState(State state) {
    if (state_ == state)
        return;
    // Stored before the signal, so a slot that asks state() already gets the new value.
    state_ = state;
    emit stateChanged(state);
}

bool ChatChannel::join(const QString& name) {
    if (connection_.state() != ChatConnection::State::Registered)
        return false;
    if (state_ != State::NotInChannel)
        return state_ == State::InChannel && name == name_;
    // Asking for another name instead sends a second JOIN and overwrites the pending one. If the
    // server then confirms the first, handleJoin finds no match and parts from it.
    if (!pendingWire_.isEmpty() && name == pendingName_)
        return true;
    const QByteArray wire =
        channelWireName(name.toUtf8(), connection_.capabilities().channelLength());
    // The pending fields change only after the line was accepted for sending, so a failed call
    // leaves an earlier pending join as it was.
    if (!connection_.sendCommand("JOIN", {wire}))
        return false;
    pendingName_ = name;
    // Kept twice: folded to compare with the server's answer, and as sent for wireName(), which
    // must keep the letter case.
    pendingWire_ = fold(wire);
    pendingSentWire_ = wire;
    return true;
}

bool ChatChannel::leave() {
    if (connection_.state() != ChatConnection::State::Registered)
        return false;
    if (state_ == State::NotInChannel) {
        if (pendingWire_.isEmpty())
            return false;
        // Nothing is sent and no signal follows, as the state never left NotInChannel. With
        // pendingWire_ empty, a late confirmation no longer matches in handleJoin and is answered
        // with a PART.
        pendingWire_.clear();
        pendingSentWire_.clear();
        pendingName_.clear();
        return true;
    }
    if (state_ == State::Leaving)
        return true;
    if (!connection_.sendCommand("PART", {wire_}))
        return false;
    // The list empties at once, but the names stay until the server confirms. Joins and names
    // replies that still arrive are ignored, because they need InChannel.
    members_.clear();
    setState(State::Leaving);
    return true;
}

bool ChatChannel::say(ChatConnection::MessageType type, const QString& text) {
    if (connection_.state() != ChatConnection::State::Registered || state_ != State::InChannel)
        return false;
    // wire_ is folded, so the spelling to send is built again from name_.
    const QByteArray wire =
        channelWireName(name_.toUtf8(), connection_.capabilities().channelLength());
    return connection_.sendText(wire, type, text.toUtf8());
}

bool ChatChannel::dropRefusedJoin(QByteArrayView wireName) {
    // A refusal of an earlier join that another has replaced does not match, and the newer one
    // stays pending.
    if (pendingWire_.isEmpty() || fold(wireName) != pendingWire_)
        return false;
    pendingWire_.clear();
    pendingSentWire_.clear();
    pendingName_.clear();
    return true;
}

void ChatChannel::forget() {
    // Set directly because setState would signal. Callers emit stateChanged themselves, after all
    // fields are empty, so no slot sees half of the old channel.
    state_ = State::NotInChannel;
    name_.clear();
    wire_.clear();
    sentWire_.clear();
    pendingName_.clear();
    pendingWire_.clear();
    pendingSentWire_.clear();
    members_.clear();
}

bool ChatChannel::handleMessage(const IrcMessage& message) {
    // The host a member's lines carry, before a rename moves the member and after a join adds
    // them: a file offered to them is sent only to that address.
    members_.setHost(message.nick, message.host);
    const bool concerned = dispatch(message);
    members_.setHost(message.nick, message.host);
    return concerned;
}

// True ends the connection's work on the line, even when a PART or TOPIC names another channel;
// false lets it go on, perhaps to be shown as server text. A MODE on our own nickname is no
// channel's and goes back that way.
bool ChatChannel::dispatch(const IrcMessage& message) {
    const QByteArray& command = message.command;
    if (command == "JOIN") {
        handleJoin(message);
    } else if (command == "PART") {
        handlePart(message);
    } else if (command == "KICK") {
        handleKick(message);
    } else if (command == "QUIT") {
        handleQuit(message);
    } else if (command == "NICK") {
        handleNick(message);
    } else if (command == "MODE" && connection_.capabilities().isChannelName(message.param(0))) {
        handleMode(message);
    } else if (command == "TOPIC") {
        if (isOurs(message.param(0)) && state_ == State::InChannel)
            emit topicChanged(shownNickname(message.nick), shownText(message.param(1)));
    } else if (command == "332") { // the topic, on entering
        if (isOurs(message.param(1)) && state_ == State::InChannel)
            emit topicChanged(QString(), shownText(message.param(2)));
    } else if (command == "333") { // who set it and when (seconds since 1970)
        bool ok = false;
        const qint64 seconds = message.param(3).toLongLong(&ok);
        QByteArray setter = message.param(2);
        // "dj!user@host" becomes "dj"; a setter without '!' stays whole.
        setter.truncate(setter.indexOf('!') < 0 ? setter.size() : setter.indexOf('!'));
        // A time that is no number converts to 0 and would read as 1970, hence the test of ok.
        if (ok && isOurs(message.param(1)) && state_ == State::InChannel)
            emit topicSetAt(shownNickname(setter), QDateTime::fromSecsSinceEpoch(seconds));
    } else if (command == "331") { // no topic
        return isOurs(message.param(1));
    } else if (command == "AWAY") {
        // A member went away (with a reason) or came back (without one).
        members_.setAway(message.nick, !message.params.isEmpty(), shownText(message.param(0)));
    } else if (command == "ACCOUNT") {
        // A member logged in to an account, or out ("*").
        const QByteArray account = message.param(0);
        members_.setAccount(message.nick, account == "*" ? QByteArray() : account);
    } else if (command == "352") {
        // WHO: me channel user host server nick flags :hops real name; "G" is gone (away).
        if (!isOurs(message.param(1)) || state_ != State::InChannel)
            return false;
        const QByteArray nick = message.param(5);
        const bool away = message.param(6).startsWith('G');
        // WHO gives no reason for being away, so a member whose flag already agrees is left alone,
        // along with any reason an AWAY line gave.
        if (away != members_.isAway(nick))
            members_.setAway(nick, away);
        members_.setHost(nick, message.param(3));
    } else if (command == "315") { // end of WHO
        return isOurs(message.param(1));
    } else if (command == "353") {
        handleNames(message);
    } else if (command == "366") {
        return true;
    } else {
        return false;
    }
    return true;
}

void ChatChannel::handleJoin(const IrcMessage& message) {
    const QByteArray wire = message.param(0);
    if (connection_.isOwnNickname(message.nick)) {
        if (!pendingWire_.isEmpty() && fold(wire) == pendingWire_ &&
            state_ == State::NotInChannel) {
            // The names move over before setState, so slots of stateChanged can already read
            // name() and wireName(). We are not added as a member here; the names reply lists us
            // too.
            name_ = std::exchange(pendingName_, QString());
            wire_ = std::exchange(pendingWire_, QByteArray());
            sentWire_ = std::exchange(pendingSentWire_, QByteArray());
            members_.clear();
            // A slot may leave or disconnect during this call, which is why the state is tested
            // again before WHO is sent.
            setState(State::InChannel);
            // Who is away already; from here on the server says when it changes.
            if (state_ == State::InChannel && connection_.hasCapability("away-notify"))
                connection_.sendCommand("WHO", {wire});
        } else if (!isOurs(wire)) {
            // A join we gave up on (or never asked for): we stay in one channel only.
            connection_.sendCommand("PART", {wire});
        }
        return;
    }
    // Newcomers start without ranks; a later MODE line brings them.
    if (isOurs(wire) && state_ == State::InChannel && members_.add(message.nick, {}))
        emit memberJoined(shownNickname(message.nick));
}

void ChatChannel::handlePart(const IrcMessage& message) {
    if (!isOurs(message.param(0)))
        return;
    if (connection_.isOwnNickname(message.nick)) {
        // This serves both a confirmed leave() and a PART the server made for us. forget() has
        // already set the state, so setState would see no change and stay silent; the signal is
        // emitted directly.
        forget();
        emit stateChanged(State::NotInChannel);
        return;
    }
    // Looked up before remove() takes the member off the list.
    const QByteArray nick = members_.spelling(message.nick);
    if (members_.remove(message.nick))
        emit memberParted(shownNickname(nick), shownText(message.param(1)));
}

void ChatChannel::handleKick(const IrcMessage& message) {
    if (!isOurs(message.param(0)))
        return;
    const QByteArray kicked = message.param(1);
    emit memberKicked(shownNickname(members_.spelling(kicked)), shownNickname(message.nick),
                      shownText(message.param(2)));
    // A slot may have ended the connection meanwhile.
    if (!isOurs(message.param(0)))
        return;
    // wire_ outlives leave(), so if a slot has just left the channel, our own kick still completes
    // the departure here.
    if (connection_.isOwnNickname(kicked)) {
        forget();
        emit stateChanged(State::NotInChannel);
        return;
    }
    members_.remove(kicked);
}

void ChatChannel::handleQuit(const IrcMessage& message) {
    // QUIT names no channel, so the member list decides whether it concerns us. Our own is left to
    // the connection, whose finish() calls forget().
    if (state_ == State::NotInChannel || connection_.isOwnNickname(message.nick))
        return;
    const QByteArray nick = members_.spelling(message.nick);
    if (members_.remove(message.nick))
        emit memberQuit(shownNickname(nick), shownText(message.param(0)));
}

void ChatChannel::handleNick(const IrcMessage& message) {
    const QByteArray newNick = message.param(0);
    if (newNick.isEmpty() || state_ == State::NotInChannel)
        return;
    const QByteArray oldNick = members_.spelling(message.nick);
    if (members_.rename(message.nick, newNick))
        emit memberRenamed(shownNickname(oldNick), shownNickname(newNick));
}

void ChatChannel::handleMode(const IrcMessage& message) {
    if (!isOurs(message.param(0)) || state_ != State::InChannel)
        return;
    // Walks the mode string the way the server announced it: rank modes and list modes always
    // take an argument, the key and limit modes only when set.
    const ServerCapabilities& capabilities = connection_.capabilities();
    const QByteArray modes = message.param(1);
    // Arguments start after the channel and the mode string. For "+o-v dj guest", 'o' takes param
    // 2 and gives dj the rank, then 'v' takes param 3 and removes it from guest.
    qsizetype argument = 2;
    bool adding = true;
    for (const char mode : modes) {
        if (mode == '+' || mode == '-') {
            adding = mode == '+';
            continue;
        }
        if (!capabilities.modeTakesArgument(mode, adding))
            continue;
        // The argument is used up before the rank test, so that in "+bo mask dj" the ban's mask is
        // skipped and 'o' still gets dj.
        const QByteArray nick = message.param(argument++);
        if (capabilities.rankOfMode(mode) >= 0)
            members_.setRank(nick, mode, adding);
    }
    QStringList words;
    for (qsizetype i = 1; i < message.params.size(); ++i)
        words.append(shownText(message.params[i]));
    // A change made by a server carries no nickname, so its host name is shown as the setter.
    emit modeChanged(message.nick.isEmpty() ? shownText(message.host) : shownNickname(message.nick),
                     words.join(QLatin1Char(' ')));
}

void ChatChannel::handleNames(const IrcMessage& message) {
    // 353 nick <type> channel :names
    if (!isOurs(message.param(2)) || state_ != State::InChannel)
        return;
    const QList<QByteArray> entries = message.trailing().split(' ');
    for (const QByteArray& entry : entries) {
        // Split yields empty entries for doubled or trailing blanks.
        if (!entry.isEmpty())
            addFromNames(entry);
        // Once the channel is left or forgotten, the rest must not refill the cleared list.
        if (state_ != State::InChannel)
            return;
    }
}

void ChatChannel::addFromNames(const QByteArray& entry) {
    // Entries carry their ranks as symbols in front ("@+nick", all of them when the server
    // speaks multi-prefix), and may carry !user@host behind.
    const ServerCapabilities& capabilities = connection_.capabilities();
    // With the usual ranks, "@+nick!user@host" gives modes "ov" and start 2; the remainder is then
    // cut into nick "nick" and host "host".
    QByteArray modes;
    qsizetype start = 0;
    while (start < entry.size()) {
        const qsizetype rank = capabilities.rankOfSymbol(entry[start]);
        if (rank < 0 || rank >= capabilities.rankModes().size())
            break;
        // A symbol that appears twice counts once.
        if (!modes.contains(capabilities.rankModes()[rank]))
            modes.append(capabilities.rankModes()[rank]);
        ++start;
    }
    QByteArray nick = entry.mid(start);
    QByteArray host;
    if (const qsizetype bang = nick.indexOf('!'); bang >= 0) {
        if (const qsizetype at = nick.indexOf('@', bang); at >= 0)
            host = nick.mid(at + 1);
        nick.truncate(bang);
    }
    // An entry of nothing but rank symbols names nobody.
    if (nick.isEmpty())
        return;
    members_.add(nick, modes);
    members_.setHost(nick, host);
}

void ChatChannel::deliver(ChatConnection::MessageType type, QByteArrayView sender,
                          QByteArrayView target, QByteArrayView text) {
    // Text that arrives between our PART and its confirmation is still passed on.
    if (!isOurs(target) || state_ == State::NotInChannel)
        return;
    // Our own line as the server relayed it (echo-message).
    if (connection_.isOwnNickname(sender))
        emit ownMessageEchoed(type, shownText(text));
    else
        emit messageReceived(type, shownNickname(sender), shownText(text));
}

} // namespace tunemark
