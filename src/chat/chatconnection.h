#pragma once

#include "chat/ircmessage.h"
#include "chat/reconnectbackoff.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

class QSslSocket;

// The chat control: one connection to an IRC server and at most one channel on it. Everything is
// asynchronous: operations start work and return, progress arrives as signals, which fire only on
// a real change. Text is UTF-8 on the wire; received bytes that are not valid UTF-8 are read as
// Windows-1252.
namespace tunemark {

class ChatConnection final : public QObject {
    Q_OBJECT
public:
    enum class State {
        Disconnected = 0,
        Connecting = 1, // waiting out the back-off, looking up the host, dialling, TLS
        Connected = 2,  // the socket is up, nothing sent yet
        LoggingIn = 3,  // NICK and USER sent, waiting for the welcome
        Registered = 4, // the welcome (001) arrived: only now can channels be entered
    };
    Q_ENUM(State)

    // A join under way still reads NotInChannel: a refused join is reported as an error and
    // changes nothing, so whoever re-enters on NotInChannel cannot spin.
    enum class ChannelState { NotInChannel = 0, InChannel = 2, Leaving = 3 };
    Q_ENUM(ChannelState)

    enum MessageType {
        Normal = 0,  // PRIVMSG
        Notice = 1,  // NOTICE
        Action = 32, // CTCP ACTION inside PRIVMSG ("/me")
        Ctcp = 2048, // any other CTCP; the text is the body without the \x01 framing
    };
    Q_ENUM(MessageType)

    // Channel ranks from the server's PREFIX modes (q a o h v). A rank the server announces
    // beyond those counts as Admin when it ranks above o.
    enum MemberFlag {
        Voice = 0x10,
        HalfOperator = 0x20,
        Admin = 0x40,
        Operator = 0x100,
        Owner = 0x400,
    };
    Q_DECLARE_FLAGS(MemberFlags, MemberFlag)
    Q_FLAG(MemberFlags)
    // Any of these makes a member an operator of the channel.
    static constexpr int operatorFlags = Admin | Operator | Owner;

    // Codes of errorOccurred. Server error replies (400 to 599) keep their number, except the
    // nickname refusals, which all become NicknameRefused.
    enum ErrorCode {
        NetworkError = 3001, // the socket failed: refused, lost, no such host
        BadServerAddress = 3002,
        TlsError = 3003,        // certificate or handshake failure on ircs://
        NicknameRefused = 3104, // 432, 433, 436, 437, or a nickname we will not send
    };
    Q_ENUM(ErrorCode)

    explicit ChatConnection(QObject* parent = nullptr);
    ~ChatConnection() override;

    // Starts an attempt from Disconnected; false, with errorOccurred, when the address or the
    // nickname is unusable, and false without a word in any other state. The server is
    // "host:port" (port 6667 when left out), or "ircs://host:port" (6697) for TLS with the
    // certificate verified. After attempts that failed, the dial waits out the back-off while
    // the state already reads Connecting.
    bool connectToServer(const QString& server, const QString& nickname);
    // Registered: QUIT, and Disconnected once the server has closed. Earlier: as cancel().
    void disconnectFromServer();
    // Drops an attempt (or the connection) at once; Disconnected is signalled before it returns.
    void cancel();

    State state() const { return state_; }
    // The nickname asked for, then the one the server confirmed in its welcome.
    QString nickname() const;
    // Our end of the connection to the server (null when there is none): the address other
    // members can reach us at, which direct file transfers offer.
    QHostAddress localAddress() const;

    // Registered and not in a channel: sends the join and returns true (also when the same
    // join is already under way); the channel state changes when the server confirms. The
    // name is the program's; what goes on the wire is channelWireName(name).
    bool enterChannel(const QString& name);
    // In a channel: Leaving, then NotInChannel when the server confirms. During a join: the
    // join is dropped (if the server confirms it anyway, the channel is left at once).
    bool leaveChannel();
    ChannelState channelState() const { return channelState_; }
    // The name given to enterChannel for the channel we are in; empty outside one.
    QString channelName() const { return channel_; }

    // Into the channel we are in. Normal and Notice lines longer than one IRC line go as
    // several; a Ctcp body that does not fit is refused. CR, LF and NUL become blanks, and so
    // does \x01 in Normal and Notice text, so a typed line can never pass for a CTCP offer.
    bool sendMessage(MessageType type, const QString& text);
    // The same to each of the nicknames; nothing is sent when any of them is not sendable.
    bool sendPrivateMessage(MessageType type, const QString& text, const QStringList& nicknames);

    // The channel's members, sorted without regard to case, and a member's ranks; nothing for
    // a nickname that is not in the channel.
    QStringList members() const;
    std::optional<MemberFlags> memberFlags(const QString& nickname) const;
    // The host the server shows for a member (from their join, a names reply that carries it,
    // or a message of theirs); empty when it has shown none.
    QString memberHost(const QString& nickname) const;

    // The back-off between failed attempts: first wait, doubling up to the longest; reset once
    // registered. 1 s and 60 s unless changed.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // Certificates and peer verification for ircs:// (the system's CA certificates unless set).
    void setSslConfiguration(const QSslConfiguration& configuration);

signals:
    void stateChanged(tunemark::ChatConnection::State state);
    void channelStateChanged(tunemark::ChatConnection::ChannelState state);
    void errorOccurred(int code, const QString& description);
    // Members of the channel we are in. The member list the server sends on entering comes as
    // one memberJoined each (ourselves included). A kick is memberKicked, then memberLeft for
    // anyone but ourselves; our own kick ends with channelStateChanged(NotInChannel).
    void memberJoined(const QString& nickname);
    void memberLeft(const QString& nickname);
    void memberKicked(const QString& kicked, const QString& kicker, const QString& reason);
    void memberRenamed(const QString& oldNickname, const QString& newNickname);
    void memberFlagsChanged(const QString& nickname, tunemark::ChatConnection::MemberFlags flags);
    void messageReceived(tunemark::ChatConnection::MessageType type, const QString& sender,
                         const QString& text);
    void privateMessageReceived(tunemark::ChatConnection::MessageType type, const QString& sender,
                                const QString& text);
    // Everything else the server says: notices from the server, PING and PONG, replies that
    // are not errors, and commands this class does not act on. Channel names in it are shown
    // as the program's names.
    void serverTextMessage(const QString& text);
    // The next dial waits this long (only signalled when it waits at all).
    void attemptDelayed(int milliseconds);

private:
    struct Member {
        QByteArray nick;
        QByteArray modes; // prefix mode letters, e.g. "ov"
        QByteArray host;  // as the server shows it; empty until it does
    };

    void setState(State state);
    void dial();
    void onSocketConnected();
    void onSocketReadyRead();
    // Splits what arrived into lines and handles up to maxLines of them, leaving the rest for
    // a later turn of the event loop.
    void handleIncoming(int maxLines);
    void onSocketError();
    void onSocketDisconnected();
    // Ends the connection: the socket goes, the channel state becomes NotInChannel and then the
    // state Disconnected, each signalled when it changes. attemptFailed feeds the back-off.
    void finish(bool attemptFailed);
    bool sendLine(const std::optional<QByteArray>& line);
    bool sendText(QByteArrayView command, QByteArrayView target, MessageType type,
                  QByteArrayView text);

    void handleMessage(const IrcMessage& message);
    void handleIsupport(const IrcMessage& message);
    void handleNames(const IrcMessage& message);
    void handleJoin(const IrcMessage& message);
    void handlePart(const IrcMessage& message);
    void handleKick(const IrcMessage& message);
    void handleQuit(const IrcMessage& message);
    void handleNick(const IrcMessage& message);
    void handleMode(const IrcMessage& message);
    void handleText(const IrcMessage& message);
    void handleReply(const IrcMessage& message);

    bool isMe(QByteArrayView nick) const;
    bool isOurChannel(QByteArrayView wireName) const;
    bool isChannelName(QByteArrayView target) const;
    void addMember(const QByteArray& entry, bool announce);
    void removeMember(QByteArrayView nick);
    void clearChannel();
    void rememberHost(const IrcMessage& message);
    MemberFlags flagsOf(const Member& member) const;
    QString displayChannel(QByteArrayView wireName) const;
    QString describeParams(const IrcMessage& message, qsizetype first) const;
    QByteArray fold(QByteArrayView text) const { return foldCase(text, caseMapping_); }

    QSslSocket* socket_ = nullptr;
    QByteArray host_;
    quint16 port_ = 0;
    bool tls_ = false;
    QSslConfiguration sslConfiguration_;
    QByteArray nickname_;
    State state_ = State::Disconnected;
    bool quitting_ = false;

    QByteArray readBuffer_; // the line being gathered
    QByteArray incoming_;   // read from the socket, not yet split into lines
    qsizetype incomingPos_ = 0;
    bool discardingLine_ = false;
    bool resumeScheduled_ = false;

    ChannelState channelState_ = ChannelState::NotInChannel;
    QString channel_;
    QByteArray channelWire_; // folded
    QString pendingChannel_;
    QByteArray pendingWire_;            // folded
    QHash<QByteArray, Member> members_; // by folded nickname

    // What the server announced in 005, with the RFC's defaults.
    QByteArray prefixModes_ = "ov";
    QByteArray prefixSymbols_ = "@+";
    QList<QByteArray> channelModeGroups_ = {"b", "k", "l", "imnpst"};
    QByteArray channelTypes_ = "#&";
    CaseMapping caseMapping_ = CaseMapping::Rfc1459;

    ReconnectBackoff backoff_;
    QTimer dialTimer_;
    QTimer quitTimer_;
};

} // namespace tunemark

Q_DECLARE_OPERATORS_FOR_FLAGS(tunemark::ChatConnection::MemberFlags)
