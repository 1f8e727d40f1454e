#include "chat/chatconnection.h"

#include "chat/certificatetrust.h"
#include "chat/chatchannel.h"
#include "model/netutils.h"
#include "model/singlelinetext.h"
#include "platform/numbertext.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace tunemark {

namespace {

Q_LOGGING_CATEGORY(chatLog, "tunemark.chat")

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

// What we ask a server for. Several ranks per member in the names list; the server's time on
// each line; our own lines back as the server relays them; members going away and coming back,
// logging in and out; tags on any line.
constexpr std::array<QByteArrayView, 6> wantedCapabilities{
    "multi-prefix", "server-time", "echo-message", "away-notify", "account-notify", "message-tags",
};
// A server may offer this many; the rest of a longer list is not looked at.
constexpr qsizetype maxOfferedCapabilities = 200;
// SASL sends its answer in pieces of this size.
constexpr qsizetype saslPieceSize = 400;

bool isJoinRefusal(int numeric) {
    switch (numeric) {
    case 403: // no such channel (also: not a valid name on ngircd)
    case 405: // too many channels
    case 437: // held for a while (a nickname or a channel; the target says which)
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

QString socketErrorText(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("The chat server refused the connection");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("The chat server closed the connection");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("The chat server's address could not be found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("The chat server did not answer");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("The secure connection to the chat server could not be set up");
    default:
        return QStringLiteral("The connection to the chat server failed");
    }
}

} // namespace

ChatConnection::ChatConnection(QObject* parent)
    : QObject(parent), sslConfiguration_(QSslConfiguration::defaultConfiguration()),
      channel_(new ChatChannel(*this)) {
    dialTimer_.setSingleShot(true);
    connect(&dialTimer_, &QTimer::timeout, this, &ChatConnection::dial);
    quitTimer_.setSingleShot(true);
    connect(&quitTimer_, &QTimer::timeout, this, [this] { finish(false); });
    connect(&watchdog_, &ConnectionWatchdog::registrationTimedOut, this,
            &ChatConnection::onRegistrationTimedOut);
    // Any text will do as the PING's token; the answer is whatever comes back.
    connect(&watchdog_, &ConnectionWatchdog::pingDue, this,
            [this] { sendCommand("PING", {userName}); });
    connect(&watchdog_, &ConnectionWatchdog::silenceTimedOut, this, [this] {
        fail(Error::Network,
             QStringLiteral("The chat server stopped answering (nothing came back for %1)")
                 .arg(durationText(int(watchdog_.limits().answer.count()))),
             QStringLiteral("PING unanswered"));
    });
}

ChatConnection::~ChatConnection() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

QString ChatConnection::nickname() const {
    return shownNickname(nickname_);
}

bool ChatConnection::isOwnNickname(QByteArrayView nick) const {
    return !nick.isEmpty() && capabilities_.fold(nick) == capabilities_.fold(nickname_);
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

void ChatConnection::setTrustedCertificateSource(
    std::function<QByteArray(const QString& server)> source) {
    trustedCertificateSource_ = std::move(source);
}

void ChatConnection::setAccount(const QString& name, const QByteArray& password) {
    accountName_ = name.trimmed().toUtf8();
    accountPassword_ = password;
}

bool ChatConnection::hasCapability(QByteArrayView name) const {
    return enabledCapabilities_.contains(name);
}

QString ChatConnection::serverKey() const {
    return CertificateTrust::serverKey(QString::fromUtf8(host_), port_);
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
        emit errorOccurred(Error::BadServerAddress,
                           QStringLiteral("The chat server setting \"%1\" is not a host and port")
                               .arg(shortenedText(server)));
        return false;
    }
    const QByteArray nick = nickname.toUtf8();
    if (!isSendableNickname(nick)) {
        emit errorOccurred(Error::NicknameRefused,
                           QStringLiteral("The nickname \"%1\" cannot be used in chat")
                               .arg(singleLineText(shortenedText(nickname))));
        return false;
    }

    host_ = url.host().toUtf8();
    port_ = quint16(port);
    tls_ = tls;
    certificateVerified_ = false;
    nickname_ = nick;
    quitting_ = false;
    capabilities_ = ServerCapabilities();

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
    watchdog_.startRegistering();
    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(socketReadBufferSize);
    connect(socket_, &QAbstractSocket::readyRead, this, &ChatConnection::onSocketReadyRead);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &ChatConnection::onSocketError);
    connect(socket_, &QAbstractSocket::disconnected, this, &ChatConnection::onSocketDisconnected);
    if (tls_) {
        socket_->setSslConfiguration(sslConfiguration_);
        connect(socket_, &QSslSocket::encrypted, this, &ChatConnection::onSocketConnected);
        certificateVerified_ = true;
        connect(socket_, &QSslSocket::sslErrors, this, &ChatConnection::onSslErrors);
        socket_->connectToHostEncrypted(QString::fromUtf8(host_), port_);
    } else {
        connect(socket_, &QAbstractSocket::connected, this, &ChatConnection::onSocketConnected);
        socket_->connectToHost(QString::fromUtf8(host_), port_);
    }
}

void ChatConnection::onSslErrors(const QList<QSslError>& errors) {
    const QSslCertificate certificate = socket_->peerCertificate();
    const QByteArray fingerprint =
        certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
    const QString server = serverKey();
    const QByteArray trusted =
        trustedCertificateSource_ ? trustedCertificateSource_(server) : QByteArray();
    QStringList texts;
    for (const QSslError& error : errors)
        texts.append(error.errorString());
    if (!fingerprint.isEmpty() && fingerprint == trusted) {
        // The person looked at this certificate and trusts it for this server.
        qCInfo(chatLog) << "trusted certificate let through:" << texts.join(QLatin1String("; "));
        certificateVerified_ = false;
        socket_->ignoreSslErrors(errors);
        return;
    }
    certificateProblem_ = {server, fingerprint,
                           certificateReasons(errors, QString::fromUtf8(host_))};
    QString description = QStringLiteral("The chat server's certificate was not accepted");
    if (!certificateProblem_.reasons.isEmpty())
        description +=
            QStringLiteral(": ") + certificateProblem_.reasons.join(QStringLiteral("; "));
    // Trying the same certificate again cannot help; whoever started the attempt decides.
    qCInfo(chatLog) << "connection failed:" << texts.join(QLatin1String("; "));
    emit errorOccurred(Error::Certificate, description);
    finish(false);
}

void ChatConnection::onSocketConnected() {
    setState(State::Connected);
    if (state_ != State::Connected)
        return;
    // Capabilities first: a server that knows CAP holds the registration until CAP END, one
    // that does not answers 421 and registers as usual.
    negotiating_ = true;
    sendCommand("CAP", {"LS", "302"});
    sendCommand("NICK", {nickname_});
    sendCommand("USER", {userName, "0", "*", "Tunemark"});
    setState(State::LoggingIn);
}

void ChatConnection::onRegistrationTimedOut() {
    const QString limit = durationText(int(watchdog_.limits().registration.count()));
    if (state_ == State::Connecting)
        fail(Error::Network, QStringLiteral("The chat server did not answer within %1").arg(limit),
             QStringLiteral("no connection in time"));
    else
        fail(Error::Network,
             QStringLiteral("The chat server did not let us log in within %1").arg(limit),
             QStringLiteral("no welcome in time"));
}

void ChatConnection::fail(Error error, const QString& description, const QString& logged) {
    qCInfo(chatLog) << "connection failed:" << logged;
    emit errorOccurred(error, description);
    finish(true);
}

void ChatConnection::onSocketError() {
    // The server's last words (an ERROR line, say) still count, even when it hung up at once.
    handleIncoming(std::numeric_limits<int>::max());
    if (!socket_)
        return;
    // After our QUIT, however the server closes is fine.
    if (!quitting_) {
        const QAbstractSocket::SocketError error = socket_->error();
        qCInfo(chatLog) << "socket error" << int(error) << socket_->errorString();
        emit errorOccurred(error == QAbstractSocket::SslHandshakeFailedError ? Error::Tls
                                                                             : Error::Network,
                           socketErrorText(error));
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
    sendCommand("QUIT", {""});
    socket_->disconnectFromHost();
    if (socket_ && state_ != State::Disconnected)
        quitTimer_.start(quitGrace);
}

void ChatConnection::cancel() {
    finish(false);
}

bool ChatConnection::changeNickname(const QString& nickname) {
    const QByteArray nick = nickname.toUtf8();
    if (state_ != State::Registered || !isSendableNickname(nick))
        return false;
    return sendCommand("NICK", {nick});
}

void ChatConnection::finish(bool attemptFailed) {
    dialTimer_.stop();
    quitTimer_.stop();
    watchdog_.stop();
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
    negotiating_ = false;
    offeredCapabilities_.clear();
    enabledCapabilities_.clear();
    capabilityRequests_ = 0;
    sasl_ = Sasl::Idle;
    messageTime_ = QDateTime();

    const bool wasInChannel = channel_->state() != ChatChannel::State::NotInChannel;
    const State was = state_;
    // Both states change before either is signalled, so a slot of the channel state already
    // sees that there is no connection to enter a channel on.
    channel_->forget();
    state_ = State::Disconnected;
    if (wasInChannel)
        emit channel_->stateChanged(ChatChannel::State::NotInChannel);
    if (was != State::Disconnected && state_ == State::Disconnected)
        emit stateChanged(State::Disconnected);
}

bool ChatConnection::sendCommand(QByteArrayView command, const QList<QByteArrayView>& params) {
    const std::optional<QByteArray> line = buildLine(command, params);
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
            watchdog_.heard();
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

QString ChatConnection::describeParams(const IrcMessage& message, qsizetype first) const {
    // Channel names too are shown as the server spells them: that is what people type.
    QStringList parts;
    for (qsizetype i = first; i < message.params.size(); ++i)
        parts.append(shownText(message.params[i]));
    return parts.join(QLatin1Char(' '));
}

void ChatConnection::handleMessage(const IrcMessage& message) {
    if (!message.isValid())
        return;
    // Whatever the line makes us say is stamped with the server's time while it is handled.
    messageTime_ = serverTime(message);
    const auto clearTime = qScopeGuard([this] { messageTime_ = QDateTime(); });
    const QByteArray& command = message.command;
    if (command == "AUTHENTICATE") {
        handleAuthenticate(message);
        return;
    }
    if (command == "PING") {
        sendCommand("PONG", {message.param(0)});
        return;
    }
    if (command == "NICK" && isOwnNickname(message.nick) && !message.param(0).isEmpty()) {
        // The channel renames its member first; then we answer to the new name.
        channel_->handleMessage(message);
        nickname_ = message.param(0);
        emit nicknameChanged(shownNickname(nickname_));
        return;
    }
    if (channel_->handleMessage(message))
        return;
    if (command == "PRIVMSG" || command == "NOTICE") {
        handleText(message);
    } else if (command == "CAP") {
        handleCapability(message);
    } else if (message.numeric() >= 0) {
        handleReply(message);
    } else if (command == "PONG" || command == "MODE" || command == "TAGMSG" || command == "AWAY" ||
               command == "ACCOUNT" || command == "CHGHOST") {
        // Keep-alive answers and our own user modes mean nothing to the person, nor do tags
        // alone or what members outside our channel do.
    } else if (command == "ERROR") {
        emit serverTextMessage(shownText(message.param(0)));
    } else {
        // INVITE, WALLOPS, ...
        QString text = shownText(command) + QLatin1Char(' ') + describeParams(message, 0);
        if (!message.nick.isEmpty())
            text.prepend(shownNickname(message.nick) + QLatin1Char(' '));
        emit serverTextMessage(text.trimmed());
    }
}

void ChatConnection::handleCapability(const IrcMessage& message) {
    // CAP * LS [*] :caps | CAP nick ACK :caps | CAP nick NAK :caps | CAP nick NEW/DEL :caps
    const QByteArray sub = message.param(1).toUpper();
    QList<QByteArray> listed;
    for (const QByteArray& word : message.trailing().split(' ')) {
        if (!word.isEmpty())
            listed.append(word);
    }
    if (sub == "LS" && negotiating_) {
        for (const QByteArray& capability : listed) {
            if (offeredCapabilities_.size() < maxOfferedCapabilities)
                offeredCapabilities_.append(capability);
        }
        if (message.params.size() > 3 && message.param(2) == "*")
            return; // the list goes on in the next line
        const QList<QByteArray> offered = std::exchange(offeredCapabilities_, {});
        if (!requestCapabilities(offered, true))
            endNegotiation();
    } else if (sub == "ACK") {
        --capabilityRequests_;
        for (QByteArray capability : listed) {
            const bool off = capability.startsWith('-');
            if (off)
                capability.remove(0, 1);
            enabledCapabilities_.removeAll(capability);
            if (!off)
                enabledCapabilities_.append(capability);
        }
        if (negotiating_ && sasl_ == Sasl::Idle && hasCapability("sasl") && hasAccount()) {
            sasl_ = Sasl::Started;
            sendCommand("AUTHENTICATE", {"PLAIN"});
        } else if (negotiating_ && capabilityRequests_ <= 0 && sasl_ == Sasl::Idle) {
            endNegotiation();
        }
    } else if (sub == "NAK") {
        --capabilityRequests_;
        if (negotiating_ && capabilityRequests_ <= 0 && sasl_ == Sasl::Idle)
            endNegotiation();
    } else if (sub == "NEW" && state_ == State::Registered) {
        requestCapabilities(listed, false);
    } else if (sub == "DEL") {
        for (const QByteArray& capability : listed)
            enabledCapabilities_.removeAll(capability);
    }
}

bool ChatConnection::requestCapabilities(const QList<QByteArray>& offered, bool registering) {
    QByteArray wanted;
    bool saslOffered = false;
    for (const QByteArray& capability : offered) {
        // "name=value": sasl names its mechanisms.
        const qsizetype equals = capability.indexOf('=');
        const QByteArray name = equals < 0 ? capability : capability.first(equals);
        const QByteArray value = equals < 0 ? QByteArray() : capability.sliced(equals + 1);
        bool want = std::find(wantedCapabilities.cbegin(), wantedCapabilities.cend(), name) !=
                    wantedCapabilities.cend();
        if (name == "sasl") {
            // Logging in belongs to registration, and PLAIN is the one way we know.
            saslOffered = value.isEmpty() || value.split(',').contains("PLAIN");
            want = registering && saslOffered && hasAccount();
        }
        if (want && !hasCapability(name) && !(' ' + wanted + ' ').contains(' ' + name + ' '))
            wanted += (wanted.isEmpty() ? "" : " ") + name;
    }
    if (registering && hasAccount() && !saslOffered)
        emit errorOccurred(Error::Server,
                           QStringLiteral("The chat server does not offer logging in with an "
                                          "account; connected without logging in as %1")
                               .arg(shownText(accountName_)));
    if (wanted.isEmpty() || !sendCommand("CAP", {"REQ", wanted}))
        return false;
    ++capabilityRequests_;
    return true;
}

void ChatConnection::handleAuthenticate(const IrcMessage& message) {
    if (!negotiating_ || sasl_ != Sasl::Started || message.param(0) != "+")
        return;
    // PLAIN: no separate identity to act as, the account name, the password.
    const QByteArray answer =
        (accountName_ + '\0' + accountName_ + '\0' + accountPassword_).toBase64();
    for (qsizetype at = 0; at < answer.size(); at += saslPieceSize)
        sendCommand("AUTHENTICATE", {answer.mid(at, saslPieceSize)});
    // A last piece of full size says "more follows"; an empty one ends it.
    if (answer.size() % saslPieceSize == 0)
        sendCommand("AUTHENTICATE", {"+"});
    sasl_ = Sasl::Sent;
}

void ChatConnection::endNegotiation() {
    if (!negotiating_)
        return;
    negotiating_ = false;
    sendCommand("CAP", {"END"});
}

void ChatConnection::handleReply(const IrcMessage& message) {
    const int numeric = message.numeric();
    switch (numeric) {
    case 1:
        if (!message.param(0).isEmpty() && message.param(0) != nickname_) {
            nickname_ = message.param(0);
            emit nicknameChanged(shownNickname(nickname_));
        }
        backoff_.succeeded();
        watchdog_.registered();
        negotiating_ = false;
        if (state_ == State::LoggingIn)
            setState(State::Registered);
        break;
    case 4:   // server name, version and modes
    case 324: // a channel's modes
    case 329: // when a channel was made
        return;
    case 5:
        capabilities_.apply(message);
        channel_->members().reorder();
        return;
    case 900: // logged in: "You are now logged in as ..."
    case 901: // logged out
        if (message.hasTrailing)
            emit serverTextMessage(shownText(message.trailing()));
        return;
    case 903: // logged in with SASL
    case 907: // already logged in
        if (sasl_ != Sasl::Idle) {
            sasl_ = Sasl::Idle;
            endNegotiation();
        }
        return;
    case 902: // the account is locked
    case 904: // wrong name or password
    case 905: // too long
    case 906: // aborted
        if (sasl_ == Sasl::Idle)
            return;
        qCInfo(chatLog) << "log-in refused:" << numeric << shownText(message.trailing());
        // Going on as a guest would hand the nickname to whoever the services take us for;
        // the same password would be refused again.
        emit errorOccurred(Error::AccountRefused,
                           QStringLiteral("The chat server refused the account name or password"));
        finish(false);
        return;
    case 908: // the mechanisms it takes; 904 follows
        return;
    case 421: // a server without capabilities: "unknown command"...
    case 451: // ...or "not registered" for anything before NICK and USER
        if (negotiating_ && state_ == State::LoggingIn &&
            (message.param(1) == "CAP" || numeric == 451)) {
            negotiating_ = false;
            return;
        }
        break;
    default:
        break;
    }
    if (numeric >= 400 && numeric < 600 && numeric != 422) {
        // 422 only says that the server has no message of the day.
        handleError(message);
        return;
    }
    // Replies name us first. Counts some servers put before their text ("2 :operators
    // online") are kept; where the text repeats them ("1 1 :Current local users: 1, Max: 1")
    // the text alone reads better.
    const QByteArray trailing = message.trailing();
    const bool textHasNumbers = std::any_of(trailing.cbegin(), trailing.cend(),
                                            [](char c) { return c >= '0' && c <= '9'; });
    const QString text = message.hasTrailing && (textHasNumbers || message.params.size() <= 2)
                             ? shownText(trailing)
                             : describeParams(message, 1);
    if (!text.trimmed().isEmpty())
        emit serverTextMessage(text);
}

void ChatConnection::handleError(const IrcMessage& message) {
    const int numeric = message.numeric();
    const QByteArray subject = message.param(1);
    const QString reason = shownText(message.trailing());
    qCInfo(chatLog) << "error reply" << numeric << describeParams(message, 1);
    if (isJoinRefusal(numeric) && capabilities_.isChannelName(subject)) {
        const QString name = shownText(subject);
        channel_->dropRefusedJoin(subject);
        if (numeric == 437)
            emit errorOccurred(
                Error::ChannelUnavailable,
                QStringLiteral("%1 is held by the chat server for a while (%2)").arg(name, reason));
        else
            emit errorOccurred(Error::ChannelRefused,
                               QStringLiteral("Cannot enter %1: %2").arg(name, reason));
    } else if (isNicknameRefusal(numeric)) {
        emit errorOccurred(Error::NicknameRefused,
                           QStringLiteral("The chat server refused the nickname %1: %2")
                               .arg(shownText(subject), reason));
    } else {
        emit errorOccurred(Error::Server, describeParams(message, 1));
    }
}

void ChatConnection::handleText(const IrcMessage& message) {
    QByteArray target = message.param(0);
    const QByteArray text = message.param(1);
    const bool notice = message.command == "NOTICE";
    // From the server itself, or before we have a name: server text.
    if (message.nick.isEmpty() || state_ != State::Registered) {
        if (notice)
            emit serverNotice(shownText(text));
        else
            emit serverTextMessage(shownText(text));
        return;
    }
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
    while (target.size() > 1 && capabilities_.rankOfSymbol(target[0]) >= 0 &&
           capabilities_.isChannelName(target.mid(1)))
        target.remove(0, 1);
    if (capabilities_.isChannelName(target)) {
        channel_->deliver(type, message.nick, target, body);
    } else if (isOwnNickname(target)) {
        // CTCP bodies (file offers) go on as they came, decoded only.
        emit privateMessageReceived(type, shownNickname(message.nick),
                                    type == Ctcp ? displayText(body) : shownText(body));
    }
}

bool ChatConnection::sendText(QByteArrayView target, MessageType type, QByteArrayView text) {
    const QByteArrayView command = type == Notice ? "NOTICE" : "PRIVMSG";
    const qsizetype room = maxOutgoingLineLength - relayPrefixReserve - nickname_.size() -
                           command.size() - target.size() - 3;
    switch (type) {
    case Normal:
    case Notice: {
        const QByteArray clean = withoutCtcpMarks(text);
        for (const QByteArrayView piece : utf8Pieces(clean, room)) {
            if (!sendCommand(command, {target, piece}))
                return false;
        }
        return true;
    }
    case Action: {
        const QByteArray clean = sanitizeText(text);
        for (const QByteArrayView piece : utf8Pieces(clean, room - 9)) {
            if (!sendCommand(command, {target, ctcpFrame("ACTION " + piece.toByteArray())}))
                return false;
        }
        return true;
    }
    case Ctcp: {
        const QByteArray framed = ctcpFrame(text);
        if (framed.size() > room)
            return false;
        return sendCommand(command, {target, framed});
    }
    }
    return false;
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
    const QByteArray bytes = text.toUtf8();
    bool sent = true;
    for (const QByteArray& target : targets)
        sent = sendText(target, type, bytes) && sent;
    return sent;
}

} // namespace tunemark
