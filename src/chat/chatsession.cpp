#include "chat/chatsession.h"

#include "model/settingsstore.h"
#include "platform/seams.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tunemark {

namespace {

const QString homeChannel = QStringLiteral("#tunemark");

bool lessWithoutCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

ChatSession::ChatSession(QObject* parent)
    : QObject(parent), connection_(new ChatConnection(this)),
      nicknameSource_([] { return readSetting("playername"); }) {
    connect(connection_, &ChatConnection::stateChanged, this, &ChatSession::onStateChanged);
    connect(connection_, &ChatConnection::channelStateChanged, this,
            &ChatSession::onChannelStateChanged);
    connect(connection_, &ChatConnection::errorOccurred, this, &ChatSession::onError);
    connect(connection_, &ChatConnection::messageReceived, this, &ChatSession::onMessage);
    connect(connection_, &ChatConnection::privateMessageReceived, this,
            &ChatSession::onPrivateMessage);
    connect(connection_, &ChatConnection::serverTextMessage, this,
            [this](const QString& text) { addLine(LineKind::ServerText, text); });
    connect(connection_, &ChatConnection::memberJoined, this, &ChatSession::onMemberJoined);
    connect(connection_, &ChatConnection::memberLeft, this, &ChatSession::onMemberLeft);
    connect(connection_, &ChatConnection::memberRenamed, this, &ChatSession::onMemberRenamed);
    connect(connection_, &ChatConnection::memberFlagsChanged, this,
            [this](const QString& nickname) { onMemberFlagsChanged(nickname); });
    connect(connection_, &ChatConnection::memberKicked, this,
            [this](const QString& kicked, const QString& kicker, const QString& reason) {
                addLine(LineKind::Alert, kicked + QStringLiteral(" was kicked by ") + kicker +
                                             QStringLiteral(": ") + reason);
            });
}

ChatSession::~ChatSession() {
    // No slot of ours may run while the connection goes down with us.
    connection_->disconnect(this);
}

void ChatSession::setNicknameSource(std::function<QByteArray()> source) {
    nicknameSource_ = std::move(source);
}

QString ChatSession::chooseNickname() const {
    const QString configured =
        QString::fromUtf8(nicknameSource_ ? nicknameSource_() : QByteArray());
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("Anon") + QString::number(QRandomGenerator::global()->bounded(1000));
}

void ChatSession::setConnectWanted(bool wanted) {
    if (connectWanted_ == wanted)
        return;
    connectWanted_ = wanted;
    emit connectWantedChanged(wanted);
}

void ChatSession::toggleConnection() {
    clearMembers();
    if (readSetting("chatoff") == "true") {
        addLine(LineKind::Alert, QStringLiteral("Sorry, chat is unavailable at this time"));
        return;
    }
    const QString nickname = chooseNickname();
    const QString server = QString::fromUtf8(serverSetting("chatserver"));
    switch (connection_->state()) {
    case ChatConnection::State::Disconnected:
        if (connectWanted_)
            connection_->connectToServer(server, nickname);
        break;
    case ChatConnection::State::Connecting:
    case ChatConnection::State::LoggingIn:
        // cancel() reports Disconnected before it returns, and our handler reconnects while
        // the person wants it; that is the new attempt.
        connection_->cancel();
        break;
    case ChatConnection::State::Connected:
    case ChatConnection::State::Registered:
        connection_->disconnectFromServer();
        break;
    }
}

void ChatSession::goToChannel(const QString& name) {
    if (targetChannel_ != name) {
        targetChannel_ = name;
        emit targetChannelChanged(name);
    }
    if (connection_->state() != ChatConnection::State::Registered)
        return;
    switch (connection_->channelState()) {
    case ChatConnection::ChannelState::NotInChannel:
        connection_->enterChannel(targetChannel_);
        break;
    case ChatConnection::ChannelState::InChannel:
        // The join follows once the channel state says we are out.
        if (connection_->channelName() != name) {
            clearMembers();
            connection_->leaveChannel();
        }
        break;
    case ChatConnection::ChannelState::Leaving:
        break;
    }
    setConnectWanted(true);
}

void ChatSession::followGenre(int tag, const QString& caption) {
    if (locked_)
        return;
    if (tag == 1) {
        sendChatLine(ChatConnection::Notice, QStringLiteral("Going to: Tunemark Channel"));
        goToChannel(homeChannel);
    } else {
        sendChatLine(ChatConnection::Notice, QStringLiteral("Going to: ") + caption);
        goToChannel(QLatin1Char('#') + caption);
    }
}

void ChatSession::joinHomeChannel() {
    sendChatLine(ChatConnection::Notice, QStringLiteral("Going to: Tunemark Channel"));
    goToChannel(homeChannel);
}

void ChatSession::joinStation(const QString& genreCaption, const QString& stationName,
                              const QString& address) {
    // Before a list is loaded the row holds only the grid's hint; "#" alone is no channel.
    if (address.isEmpty())
        return;
    sendChatLine(ChatConnection::Notice,
                 QStringLiteral("Going to: (") + genreCaption + QStringLiteral(") ") + stationName);
    goToChannel(QLatin1Char('#') + address);
}

void ChatSession::setLocked(bool locked) {
    setLock(lockEnabled_, lockEnabled_ && locked);
}

void ChatSession::setLock(bool enabled, bool locked) {
    if (lockEnabled_ == enabled && locked_ == locked)
        return;
    lockEnabled_ = enabled;
    locked_ = locked;
    emit lockChanged(enabled, locked);
}

void ChatSession::submitTypedLine(const QString& typed) {
    if (typed.isEmpty() || typed.startsWith(QLatin1Char('/')))
        return;
    const QString text = typed.left(maxLineLength);
    const std::uint32_t now = tickNow();
    // Signed difference of tick counts: the mute end lies ahead of now, and the counter wraps.
    const auto since = std::int32_t(now - floodTick_);
    if (!floodTickSet_ || since >= std::int32_t(burstGapMs)) {
        floodChars_ = int(text.size());
    } else if (since < 0) {
        return; // muted: dropped without a word
    } else {
        floodChars_ += int(text.size());
        if (floodChars_ > burstCharacters) {
            floodTick_ = now + muteMs;
            floodChars_ = 0;
            addLine(LineKind::Alert,
                    QStringLiteral("Flood protection activated. You cannot speak for 10 seconds"));
            return;
        }
    }
    floodTick_ = now;
    floodTickSet_ = true;
    sendChatLine(ChatConnection::Normal, text);
}

void ChatSession::sendChatLine(ChatConnection::MessageType type, const QString& text) {
    if (text == lastSentText_)
        return;
    lastSentText_ = text;
    if (connection_->state() == ChatConnection::State::Registered &&
        connection_->sendMessage(type, text))
        addLine(LineKind::OwnLine, QStringLiteral("> ") + text);
}

void ChatSession::onStateChanged(ChatConnection::State state) {
    if (state == ChatConnection::State::Registered) {
        goToChannel(targetChannel_);
    } else if (state == ChatConnection::State::Disconnected) {
        addLine(LineKind::Alert, QStringLiteral("Disconnected from Server. Press the "
                                                "connect/disconnect button to cancel reconnect "
                                                "attempt."));
        // The connection itself waits out its back-off before dialling a server that failed.
        if (connectWanted_)
            toggleConnection();
    }
}

void ChatSession::onChannelStateChanged(ChatConnection::ChannelState state) {
    if (state == ChatConnection::ChannelState::NotInChannel) {
        clearMembers();
        if (connectWanted_ && connection_->state() == ChatConnection::State::Registered)
            goToChannel(targetChannel_);
    } else if (state == ChatConnection::ChannelState::InChannel) {
        const QString name = connection_->channelName();
        addLine(LineKind::Joined, QStringLiteral("You joined ") + name);
        ownJoinTick_ = tickNow();
        if (name.contains(homeChannel))
            setLock(false, false);
        else
            setLock(true, locked_);
    }
}

void ChatSession::onError(int code, const QString& description) {
    addLine(LineKind::Alert, QStringLiteral("Chat Error (%1): ").arg(code) + description);
    if (code == ChatConnection::NicknameRefused)
        addLine(LineKind::Alert,
                QStringLiteral("Change your nickname with the configuration button"));
}

void ChatSession::onMessage(ChatConnection::MessageType type, const QString& sender,
                            const QString& text) {
    const QString line = QLatin1Char('<') + sender + QStringLiteral("> ") + text;
    if (type == ChatConnection::Normal || type == ChatConnection::Action)
        addLine(LineKind::Message, line);
    else if (type == ChatConnection::Notice && !hideJoinParts_)
        addLine(LineKind::Notice, line);
}

void ChatSession::onPrivateMessage(ChatConnection::MessageType type, const QString& sender,
                                   const QString& text) {
    // Other CTCP requests (file offers among them) are not conversation.
    if (type == ChatConnection::Ctcp)
        return;
    addLine(LineKind::Message, QLatin1Char('[') + sender + QStringLiteral("] ") + text);
}

std::optional<QString> ChatSession::memberEntry(const QString& nickname) const {
    const auto flags = connection_->memberFlags(nickname);
    if (!flags)
        return std::nullopt;
    return (int(*flags) & ChatConnection::operatorFlags) ? QLatin1Char('@') + nickname : nickname;
}

void ChatSession::insertMember(const QString& entry) {
    const auto at = std::lower_bound(members_.begin(), members_.end(), entry, lessWithoutCase);
    const int row = int(at - members_.begin());
    members_.insert(row, entry);
    emit memberInserted(row, entry);
}

int ChatSession::memberRow(const QString& nickname) const {
    for (int row = 0; row < members_.size(); ++row) {
        if (members_[row].compare(nickname, Qt::CaseInsensitive) == 0)
            return row;
    }
    const QString withMark = QLatin1Char('@') + nickname;
    for (int row = 0; row < members_.size(); ++row) {
        if (members_[row] == withMark)
            return row;
    }
    return -1;
}

void ChatSession::removeMemberRow(int row) {
    members_.removeAt(row);
    emit memberRemoved(row);
}

void ChatSession::clearMembers() {
    if (members_.isEmpty())
        return;
    members_.clear();
    emit membersCleared();
}

void ChatSession::onMemberJoined(const QString& nickname) {
    const auto entry = memberEntry(nickname);
    if (!entry)
        return;
    insertMember(*entry);
    if (ticksSince(ownJoinTick_) > joinQuietMs && !hideJoinParts_)
        addLine(LineKind::Joined, nickname + QStringLiteral(" has joined the channel"));
}

void ChatSession::onMemberLeft(const QString& nickname) {
    if (const int row = memberRow(nickname); row >= 0)
        removeMemberRow(row);
}

void ChatSession::onMemberRenamed(const QString& oldNickname, const QString& newNickname) {
    const int row = memberRow(oldNickname);
    if (row < 0)
        return;
    removeMemberRow(row);
    if (const auto entry = memberEntry(newNickname))
        insertMember(*entry);
}

void ChatSession::onMemberFlagsChanged(const QString& nickname) {
    const int row = memberRow(nickname);
    const auto entry = memberEntry(nickname);
    if (row < 0 || !entry || members_[row] == *entry)
        return;
    removeMemberRow(row);
    insertMember(*entry);
}

} // namespace tunemark
