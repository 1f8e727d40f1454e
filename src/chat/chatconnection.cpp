#include "chat/chatconnection.h"

#include "chat/channelname.h"
#include "model/netutils.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

namespace tunemark {

namespace {

// The user name sent in USER; servers show it as ~tunemark when they cannot check it.
constexpr QByteArrayView userName = "tunemark";

// A server relays our line with ":nick!user@host " in front, which must fit in its 512 bytes
// too; the host is the longest part (63 bytes as InspIRCd announces HOSTLEN), the user name is
// cut at 10 and gains a '~'.
constexpr qsizetype relayPrefixReserve = 1 + 1 + 11 + 1 + 63 + 1;

// A socket read buffer bounds what a flooding server can make us hold.
constexpr qint64 socketReadBufferSize = 64 * 1024;
// Lines handled before the window gets its turn again.
constexpr int linesPerTurn = 100;

constexpr std::chrono::seconds quitGrace(3);

bool isJoinRefusal(int numeric) {
    switch (numeric) {
    case 403: // no such channel (also: not a valid name on ngircd)
    case 405: // too many channels
    case 437: // channel temporarily unavailable
    case 471: // full
    case 473: // invite only
    case 474: // banned
    case 475: // bad key
    case 476: // bad channel mask
    case 477: // needs a registered nickname
    case 479: // illegal name (InspIRCd)
    case 489: // needs TLS
        return true;
    default:
        return false;
    }
}

bool isNicknameRefusal(int numeric) {
    return numeric == 431 || numeric == 432 || numeric == 433 || numeric == 436 || numeric == 437;
}

// Cuts UTF-8 text into pieces of at most limit bytes without splitting a character.
QList<QByteArrayView> utf8Pieces(QByteArrayView text, qsizetype limit) {
    QList<QByteArrayView> pieces;
    while (text.size() > limit) {
        qsizetype cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == 0)
            cut = limit;
        pieces.append(text.first(cut));
        text = text.sliced(cut);
    }
    pieces.append(text);
    return pieces;
}

QByteArray withoutCtcpMarks(QByteArrayView text) {
    QByteArray result = sanitizeText(text);
    result.replace('\x01', ' ');
    return result;
}

} // namespace

ChatConnection::ChatConnection(QObject* parent)
    : QObject(parent), sslConfiguration_(QSslConfiguration::defaultConfiguration()) {
    dialTimer_.setSingleShot(true);
    connect(&dialTimer_, &QTimer::timeout, this, &ChatConnection::dial);
    quitTimer_.setSingleShot(true);
    connect(&quitTimer_, &QTimer::timeout, this, [this] { finish(false); });
}

ChatConnection::~ChatConnection() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

QString ChatConnection::nickname() const {
    return displayText(nickname_);
}

QHostAddress ChatConnection::localAddress() const {
    return socket_ ? socket_->localAddress() : QHostAddress();
}

void ChatConnection::setRetryDelays(std::chrono::milliseconds first,
                                    std::chrono::milliseconds longest) {
    backoff_ = ReconnectBackoff(first, longest);
}

void ChatConnection::setSslConfiguration(const QSslConfiguration& configuration) {
    sslConfiguration_ = configuration;
}

void ChatConnection::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

bool ChatConnection::connectToServer(const QString& server, const QString& nickname) {
    if (state_ != State::Disconnected)
        return false;

    QString address = server.trimmed();
    bool tls = false;
    if (address.startsWith(QLatin1String("ircs://"), Qt::CaseInsensitive)) {
        tls = true;
        address = address.mid(7);
    } else if (address.startsWith(QLatin1String("irc://"), Qt::CaseInsensitive)) {
        address = address.mid(6);
    }
    const QUrl url(QStringLiteral("irc://") + address, QUrl::StrictMode);
    const int port = url.port(tls ? 6697 : 6667);
    if (!url.isValid() || url.host().isEmpty() || port <= 0 || !url.path().isEmpty() ||
        !url.userInfo().isEmpty()) {
        emit errorOccurred(BadServerAddress,
                           QStringLiteral("Not a chat server address: %1").arg(server));
        return false;
    }
    const QByteArray nick = nickname.toUtf8();
    if (!isSendableNickname(nick)) {
        emit errorOccurred(NicknameRefused,
                           QStringLiteral("Nickname not allowed: %1").arg(nickname));
        return false;
    }

    host_ = url.host().toUtf8();
    port_ = quint16(port);
    tls_ = tls;
    nickname_ = nick;
    quitting_ = false;
    prefixModes_ = "ov";
    prefixSymbols_ = "@+";
    channelModeGroups_ = {"b", "k", "l", "imnpst"};
    channelTypes_ = "#&";
    caseMapping_ = CaseMapping::Rfc1459;

    setState(State::Connecting);
    // A slot of stateChanged may have cancelled already.
    if (state_ != State::Connecting)
        return true;
    const auto delay = backoff_.nextDelay();
    if (delay > std::chrono::milliseconds::zero()) {
        emit attemptDelayed(int(delay.count()));
        dialTimer_.start(delay);
    } else {
        dial();
    }
    return true;
}

void ChatConnection::dial() {
    if (state_ != State::Connecting || socket_)
        return;
    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(socketReadBufferSize);
    connect(socket_, &QAbstractSocket::readyRead, this, &ChatConnection::onSocketReadyRead);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &ChatConnection::onSocketError);
    connect(socket_, &QAbstractSocket::disconnected, this, &ChatConnection::onSocketDisconnected);
    if (tls_) {
        socket_->setSslConfiguration(sslConfiguration_);
        connect(socket_, &QSslSocket::encrypted, this, &ChatConnection::onSocketConnected);
        connect(socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            QStringList texts;
            for (const QSslError& error : errors)
                texts.append(error.errorString());
            emit errorOccurred(TlsError, texts.join(QLatin1String("; ")));
            finish(true);
        });
        socket_->connectToHostEncrypted(QString::fromUtf8(host_), port_);
    } else {
        connect(socket_, &QAbstractSocket::connected, this, &ChatConnection::onSocketConnected);
        socket_->connectToHost(QString::fromUtf8(host_), port_);
    }
}

void ChatConnection::onSocketConnected() {
    setState(State::Connected);
    if (state_ != State::Connected)
        return;
    sendLine(buildLine("NICK", {nickname_}));
    sendLine(buildLine("USER", {userName, "0", "*", "Tunemark"}));
    setState(State::LoggingIn);
}

void ChatConnection::onSocketError() {
    // The server's last words (an ERROR line, say) still count, even when it hung up at once.
    handleIncoming(std::numeric_limits<int>::max());
    if (!socket_)
        return;
    // After our QUIT, however the server closes is fine.
    if (!quitting_) {
        const bool tlsFailure = socket_->error() == QAbstractSocket::SslHandshakeFailedError;
        emit errorOccurred(tlsFailure ? TlsError : NetworkError, socket_->errorString());
    }
    finish(state_ != State::Registered);
}

void ChatConnection::onSocketDisconnected() {
    handleIncoming(std::numeric_limits<int>::max());
    if (socket_ == nullptr)
        return;
    finish(state_ != State::Registered);
}

void ChatConnection::disconnectFromServer() {
    if (state_ != State::Registered) {
        cancel();
        return;
    }
    if (quitting_)
        return;
    quitting_ = true;
    sendLine(buildLine("QUIT", {""}));
    socket_->disconnectFromHost();
    if (socket_ && state_ != State::Disconnected)
        quitTimer_.start(quitGrace);
}

void ChatConnection::cancel() {
    finish(false);
}

void ChatConnection::finish(bool attemptFailed) {
    dialTimer_.stop();
    quitTimer_.stop();
    if (socket_) {
        QSslSocket* socket = socket_;
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (attemptFailed && state_ != State::Disconnected)
        backoff_.attemptFailed();
    readBuffer_.clear();
    incoming_.clear();
    incomingPos_ = 0;
    discardingLine_ = false;
    quitting_ = false;

    const bool wasInChannel = channelState_ != ChannelState::NotInChannel;
    const State was = state_;
    // Both states change before either is signalled, so a slot of the channel state already
    // sees that there is no connection to enter a channel on.
    clearChannel();
    state_ = State::Disconnected;
    if (wasInChannel)
        emit channelStateChanged(ChannelState::NotInChannel);
    if (was != State::Disconnected && state_ == State::Disconnected)
        emit stateChanged(State::Disconnected);
}

void ChatConnection::clearChannel() {
    channelState_ = ChannelState::NotInChannel;
    channel_.clear();
    channelWire_.clear();
    pendingChannel_.clear();
    pendingWire_.clear();
    members_.clear();
}

bool ChatConnection::sendLine(const std::optional<QByteArray>& line) {
    if (!line || !socket_)
        return false;
    socket_->write(*line + "\r\n");
    return true;
}

void ChatConnection::onSocketReadyRead() {
    handleIncoming(linesPerTurn);
}

void ChatConnection::handleIncoming(int maxLines) {
    // A burst of lines is handled in slices with a return to the event loop between them, so a
    // flooding server cannot freeze the window; the rest waits in the socket, whose bounded read
    // buffer then holds the server back.
    int handled = 0;
    const QPointer<QSslSocket> socket = socket_;
    while (socket && socket == socket_) {
        if (incomingPos_ >= incoming_.size()) {
            incomingPos_ = 0;
            incoming_ =
                socket->bytesAvailable() > 0 ? socket->read(socketReadBufferSize) : QByteArray();
            if (incoming_.isEmpty())
                return;
        }
        const qsizetype end = incoming_.indexOf('\n', incomingPos_);
        const QByteArrayView piece = QByteArrayView(incoming_).sliced(
            incomingPos_, (end < 0 ? incoming_.size() : end) - incomingPos_);
        incomingPos_ = end < 0 ? incoming_.size() : end + 1;
        if (!discardingLine_) {
            readBuffer_.append(piece.first(std::min(
                piece.size(), std::max<qsizetype>(0, maxIrcLineLength - readBuffer_.size()))));
            if (readBuffer_.size() >= maxIrcLineLength && piece.size() > 0 && end < 0) {
                // A line without end: keep what parseLine would keep, skip to the next one.
                discardingLine_ = true;
            }
        }
        if (end < 0)
            continue;
        const QByteArray line = std::exchange(readBuffer_, QByteArray());
        discardingLine_ = false;
        handleMessage(parseLine(line));
        if (++handled >= maxLines && socket && socket == socket_) {
            if (!resumeScheduled_) {
                resumeScheduled_ = true;
                QTimer::singleShot(0, this, [this] {
                    resumeScheduled_ = false;
                    onSocketReadyRead();
                });
            }
            return;
        }
    }
}

bool ChatConnection::isMe(QByteArrayView nick) const {
    return !nick.isEmpty() && fold(nick) == fold(nickname_);
}

bool ChatConnection::isChannelName(QByteArrayView target) const {
    return !target.isEmpty() && channelTypes_.contains(target[0]);
}

bool ChatConnection::isOurChannel(QByteArrayView wireName) const {
    return !channelWire_.isEmpty() && fold(wireName) == channelWire_;
}

QString ChatConnection::displayChannel(QByteArrayView wireName) const {
    const QByteArray folded = fold(wireName);
    if (!channelWire_.isEmpty() && folded == channelWire_)
        return channel_;
    if (!pendingWire_.isEmpty() && folded == pendingWire_)
        return pendingChannel_;
    if (const auto name = channelProgramName(wireName))
        return displayText(*name);
    return displayText(wireName);
}

QString ChatConnection::describeParams(const IrcMessage& message, qsizetype first) const {
    QStringList parts;
    for (qsizetype i = first; i < message.params.size(); ++i) {
        const QByteArray& param = message.params[i];
        const bool last = i == message.params.size() - 1;
        parts.append(!(last && message.hasTrailing) && isChannelName(param) ? displayChannel(param)
                                                                            : displayText(param));
    }
    return parts.join(QLatin1Char(' '));
}

void ChatConnection::handleMessage(const IrcMessage& message) {
    if (!message.isValid())
        return;
    rememberHost(message); // before a rename moves the member
    const QByteArray& command = message.command;
    if (command == "PING") {
        sendLine(buildLine("PONG", {message.param(0)}));
        emit serverTextMessage(QStringLiteral("PING ") + describeParams(message, 0));
    } else if (command == "JOIN") {
        handleJoin(message);
    } else if (command == "PART") {
        handlePart(message);
    } else if (command == "KICK") {
        handleKick(message);
    } else if (command == "QUIT") {
        handleQuit(message);
    } else if (command == "NICK") {
        handleNick(message);
    } else if (command == "MODE") {
        handleMode(message);
    } else if (command == "PRIVMSG" || command == "NOTICE") {
        handleText(message);
    } else if (message.numeric() >= 0) {
        handleReply(message);
    } else {
        // PONG, ERROR, TOPIC, INVITE, WALLOPS, ...
        QString text = displayText(command) + QLatin1Char(' ') + describeParams(message, 0);
        if (!message.nick.isEmpty())
            text.prepend(displayText(message.nick) + QLatin1Char(' '));
        emit serverTextMessage(text.trimmed());
    }
    rememberHost(message); // after a join adds the member
}

void ChatConnection::rememberHost(const IrcMessage& message) {
    if (message.nick.isEmpty() || message.host.isEmpty())
        return;
    const auto it = members_.find(fold(message.nick));
    if (it != members_.end())
        it->host = message.host;
}

void ChatConnection::handleReply(const IrcMessage& message) {
    const int numeric = message.numeric();
    switch (numeric) {
    case 1:
        if (!message.param(0).isEmpty())
            nickname_ = message.param(0);
        backoff_.succeeded();
        if (state_ == State::LoggingIn)
            setState(State::Registered);
        break;
    case 5:
        handleIsupport(message);
        break;
    case 353:
        handleNames(message);
        return;
    case 366:
        return;
    default:
        break;
    }
    // Replies name us first; the rest is what a person wants to read.
    const QString description = describeParams(message, 1);
    if (isNicknameRefusal(numeric)) {
        emit errorOccurred(NicknameRefused, description);
    } else if (numeric >= 400 && numeric < 600 && numeric != 422) {
        // 422 above only says that the server has no message of the day.
        if (isJoinRefusal(numeric) && !pendingWire_.isEmpty() &&
            fold(message.param(1)) == pendingWire_) {
            pendingWire_.clear();
            pendingChannel_.clear();
        }
        emit errorOccurred(numeric, description);
    } else {
        emit serverTextMessage(description);
    }
}

void ChatConnection::handleIsupport(const IrcMessage& message) {
    // 005 nick TOKEN=value ... :are supported by this server
    const qsizetype end = message.hasTrailing ? message.params.size() - 1 : message.params.size();
    for (qsizetype i = 1; i < end; ++i) {
        const QByteArray& token = message.params[i];
        const qsizetype equals = token.indexOf('=');
        const QByteArray key = equals < 0 ? token : token.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : token.mid(equals + 1);
        if (key == "PREFIX") {
            // (qaohv)~&@%+
            const qsizetype close = value.indexOf(')');
            if (value.startsWith('(') && close > 0 && value.size() - close - 1 == close - 1) {
                prefixModes_ = value.mid(1, close - 1);
                prefixSymbols_ = value.mid(close + 1);
            }
        } else if (key == "CHANMODES") {
            QList<QByteArray> groups = value.split(',');
            while (groups.size() < 4)
                groups.append(QByteArray());
            channelModeGroups_ = groups;
        } else if (key == "CHANTYPES" && !value.isEmpty()) {
            channelTypes_ = value;
        } else if (key == "CASEMAPPING") {
            caseMapping_ = caseMappingFromToken(value);
        }
    }
}

ChatConnection::MemberFlags ChatConnection::flagsOf(const Member& member) const {
    MemberFlags flags;
    const qsizetype operatorRank = prefixModes_.indexOf('o');
    for (const char mode : member.modes) {
        switch (mode) {
        case 'q':
            flags |= Owner;
            break;
        case 'a':
            flags |= Admin;
            break;
        case 'o':
            flags |= Operator;
            break;
        case 'h':
            flags |= HalfOperator;
            break;
        case 'v':
            flags |= Voice;
            break;
        default:
            if (const qsizetype rank = prefixModes_.indexOf(mode); rank >= 0 && rank < operatorRank)
                flags |= Admin;
            break;
        }
    }
    return flags;
}

void ChatConnection::addMember(const QByteArray& entry, bool announce) {
    // Entries of a names reply carry their ranks as symbols in front ("@+nick"), and may carry
    // !user@host behind.
    Member member;
    qsizetype start = 0;
    while (start < entry.size()) {
        const qsizetype rank = prefixSymbols_.indexOf(entry[start]);
        if (rank < 0 || rank >= prefixModes_.size())
            break;
        if (!member.modes.contains(prefixModes_[rank]))
            member.modes.append(prefixModes_[rank]);
        ++start;
    }
    member.nick = entry.mid(start);
    const qsizetype bang = member.nick.indexOf('!');
    if (bang >= 0) {
        const qsizetype at = member.nick.indexOf('@', bang);
        if (at >= 0)
            member.host = member.nick.mid(at + 1);
        member.nick.truncate(bang);
    }
    if (member.nick.isEmpty())
        return;
    const QByteArray key = fold(member.nick);
    const auto existing = members_.constFind(key);
    if (existing != members_.constEnd()) {
        if (!member.host.isEmpty())
            members_[key].host = member.host;
        if (existing->modes != member.modes) {
            members_[key].modes = member.modes;
            emit memberFlagsChanged(displayText(member.nick), flagsOf(member));
        }
        return;
    }
    members_.insert(key, member);
    if (announce)
        emit memberJoined(displayText(member.nick));
}

void ChatConnection::removeMember(QByteArrayView nick) {
    const auto it = members_.find(fold(nick));
    if (it == members_.end())
        return;
    const QByteArray name = it->nick;
    members_.erase(it);
    emit memberLeft(displayText(name));
}

void ChatConnection::handleNames(const IrcMessage& message) {
    // 353 nick <type> channel :names
    if (!isOurChannel(message.param(2)) || channelState_ != ChannelState::InChannel)
        return;
    const QList<QByteArray> entries = message.trailing().split(' ');
    for (const QByteArray& entry : entries) {
        if (!entry.isEmpty())
            addMember(entry, true);
        if (channelState_ != ChannelState::InChannel)
            return;
    }
}

void ChatConnection::handleJoin(const IrcMessage& message) {
    const QByteArray wire = message.param(0);
    if (isMe(message.nick)) {
        if (!pendingWire_.isEmpty() && fold(wire) == pendingWire_ &&
            channelState_ == ChannelState::NotInChannel) {
            channel_ = std::exchange(pendingChannel_, QString());
            channelWire_ = std::exchange(pendingWire_, QByteArray());
            members_.clear();
            channelState_ = ChannelState::InChannel;
            emit channelStateChanged(ChannelState::InChannel);
        } else if (!isOurChannel(wire)) {
            // A join we gave up on (or never asked for): we stay in one channel only.
            sendLine(buildLine("PART", {wire}));
        }
        return;
    }
    if (isOurChannel(wire) && channelState_ == ChannelState::InChannel)
        addMember(message.nick, true);
}

void ChatConnection::handlePart(const IrcMessage& message) {
    if (!isOurChannel(message.param(0)))
        return;
    if (isMe(message.nick)) {
        clearChannel();
        emit channelStateChanged(ChannelState::NotInChannel);
        return;
    }
    removeMember(message.nick);
}

void ChatConnection::handleKick(const IrcMessage& message) {
    if (!isOurChannel(message.param(0)))
        return;
    const QByteArray kicked = message.param(1);
    const auto it = members_.constFind(fold(kicked));
    const QByteArray kickedName = it != members_.constEnd() ? it->nick : kicked;
    emit memberKicked(displayText(kickedName), displayText(message.nick),
                      displayText(message.param(2)));
    // A slot may have ended the connection meanwhile.
    if (!isOurChannel(message.param(0)))
        return;
    if (isMe(kicked)) {
        clearChannel();
        emit channelStateChanged(ChannelState::NotInChannel);
        return;
    }
    removeMember(kicked);
}

void ChatConnection::handleQuit(const IrcMessage& message) {
    if (channelState_ != ChannelState::NotInChannel && !isMe(message.nick))
        removeMember(message.nick);
}

void ChatConnection::handleNick(const IrcMessage& message) {
    const QByteArray newNick = message.param(0);
    if (newNick.isEmpty())
        return;
    const bool me = isMe(message.nick);
    if (me)
        nickname_ = newNick;
    const auto it = members_.find(fold(message.nick));
    if (it == members_.end())
        return;
    Member member = *it;
    members_.erase(it);
    const QByteArray oldNick = std::exchange(member.nick, newNick);
    members_.insert(fold(newNick), member);
    emit memberRenamed(displayText(oldNick), displayText(newNick));
}

void ChatConnection::handleMode(const IrcMessage& message) {
    const QByteArray target = message.param(0);
    if (!isChannelName(target)) {
        emit serverTextMessage(QStringLiteral("MODE ") + describeParams(message, 0));
        return;
    }
    if (!isOurChannel(target))
        return;
    // Walks the mode string the way the server announced it: rank modes and list modes always
    // take an argument, the key and limit modes only when set (CHANMODES' third group).
    const QByteArray modes = message.param(1);
    qsizetype argument = 2;
    bool adding = true;
    for (const char mode : modes) {
        if (mode == '+' || mode == '-') {
            adding = mode == '+';
            continue;
        }
        const bool rank = prefixModes_.contains(mode);
        const bool takesArgument = rank || channelModeGroups_.value(0).contains(mode) ||
                                   channelModeGroups_.value(1).contains(mode) ||
                                   (adding && channelModeGroups_.value(2).contains(mode));
        if (!takesArgument)
            continue;
        const QByteArray nick = message.param(argument++);
        if (!rank)
            continue;
        const auto it = members_.find(fold(nick));
        if (it == members_.end())
            continue;
        QByteArray updated = it->modes;
        if (adding && !updated.contains(mode))
            updated.append(mode);
        else if (!adding)
            updated.replace(QByteArray(1, mode), QByteArray());
        if (updated == it->modes)
            continue;
        it->modes = updated;
        const Member member = *it;
        emit memberFlagsChanged(displayText(member.nick), flagsOf(member));
        if (channelState_ == ChannelState::NotInChannel)
            return;
    }
}

void ChatConnection::handleText(const IrcMessage& message) {
    QByteArray target = message.param(0);
    const QByteArray text = message.param(1);
    // From the server itself, or before we have a name: server text.
    if (message.nick.isEmpty() || state_ != State::Registered) {
        emit serverTextMessage(displayText(text));
        return;
    }
    const bool notice = message.command == "NOTICE";
    MessageType type = notice ? Notice : Normal;
    QByteArray body = text;
    if (isCtcp(text)) {
        body = ctcpBody(text).toByteArray();
        if (!notice && ctcpCommand(body) == "ACTION") {
            type = Action;
            body = ctcpArgument(body).toByteArray();
        } else {
            type = Ctcp;
        }
    }
    // "@#channel": a message to the channel's operators only.
    while (!target.isEmpty() && prefixSymbols_.contains(target[0]) && target.size() > 1 &&
           isChannelName(target.mid(1)))
        target.remove(0, 1);
    const QString sender = displayText(message.nick);
    if (isChannelName(target)) {
        if (isOurChannel(target) && channelState_ != ChannelState::NotInChannel)
            emit messageReceived(type, sender, displayText(body));
    } else if (isMe(target)) {
        emit privateMessageReceived(type, sender, displayText(body));
    }
}

bool ChatConnection::enterChannel(const QString& name) {
    if (state_ != State::Registered)
        return false;
    if (channelState_ != ChannelState::NotInChannel)
        return channelState_ == ChannelState::InChannel && name == channel_;
    if (!pendingWire_.isEmpty() && name == pendingChannel_)
        return true;
    const QByteArray wire = channelWireName(name.toUtf8());
    if (!sendLine(buildLine("JOIN", {wire})))
        return false;
    pendingChannel_ = name;
    pendingWire_ = fold(wire);
    return true;
}

bool ChatConnection::leaveChannel() {
    if (state_ != State::Registered)
        return false;
    if (channelState_ == ChannelState::NotInChannel) {
        if (pendingWire_.isEmpty())
            return false;
        pendingWire_.clear();
        pendingChannel_.clear();
        return true;
    }
    if (channelState_ == ChannelState::Leaving)
        return true;
    if (!sendLine(buildLine("PART", {channelWire_})))
        return false;
    channelState_ = ChannelState::Leaving;
    emit channelStateChanged(ChannelState::Leaving);
    return true;
}

bool ChatConnection::sendText(QByteArrayView command, QByteArrayView target, MessageType type,
                              QByteArrayView text) {
    const qsizetype room = maxOutgoingLineLength - relayPrefixReserve - nickname_.size() -
                           command.size() - target.size() - 3;
    switch (type) {
    case Normal:
    case Notice: {
        const QByteArray clean = withoutCtcpMarks(text);
        for (const QByteArrayView piece : utf8Pieces(clean, room)) {
            if (!sendLine(buildLine(command, {target, piece})))
                return false;
        }
        return true;
    }
    case Action: {
        const QByteArray clean = sanitizeText(text);
        for (const QByteArrayView piece : utf8Pieces(clean, room - 9)) {
            if (!sendLine(buildLine(command, {target, ctcpFrame("ACTION " + piece.toByteArray())})))
                return false;
        }
        return true;
    }
    case Ctcp: {
        const QByteArray framed = ctcpFrame(text);
        if (framed.size() > room)
            return false;
        return sendLine(buildLine(command, {target, framed}));
    }
    }
    return false;
}

bool ChatConnection::sendMessage(MessageType type, const QString& text) {
    if (state_ != State::Registered || channelState_ != ChannelState::InChannel)
        return false;
    const QByteArray command = type == Notice ? "NOTICE" : "PRIVMSG";
    const QByteArray wire = channelWireName(channel_.toUtf8());
    return sendText(command, wire, type, text.toUtf8());
}

bool ChatConnection::sendPrivateMessage(MessageType type, const QString& text,
                                        const QStringList& nicknames) {
    if (state_ != State::Registered || nicknames.isEmpty())
        return false;
    QList<QByteArray> targets;
    for (const QString& nickname : nicknames) {
        targets.append(nickname.toUtf8());
        if (!isSendableNickname(targets.constLast()))
            return false;
    }
    const QByteArray command = type == Notice ? "NOTICE" : "PRIVMSG";
    const QByteArray bytes = text.toUtf8();
    bool sent = true;
    for (const QByteArray& target : targets)
        sent = sendText(command, target, type, bytes) && sent;
    return sent;
}

QStringList ChatConnection::members() const {
    QStringList names;
    names.reserve(members_.size());
    for (const Member& member : members_)
        names.append(displayText(member.nick));
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

std::optional<ChatConnection::MemberFlags>
ChatConnection::memberFlags(const QString& nickname) const {
    const auto it = members_.constFind(fold(nickname.toUtf8()));
    if (it == members_.constEnd())
        return std::nullopt;
    return flagsOf(*it);
}

QString ChatConnection::memberHost(const QString& nickname) const {
    const auto it = members_.constFind(fold(nickname.toUtf8()));
    return it == members_.constEnd() ? QString() : QString::fromUtf8(it->host);
}

} // namespace tunemark
