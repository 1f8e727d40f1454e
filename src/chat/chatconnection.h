#pragma once

#include "chat/connectionwatchdog.h"
#include "chat/ircmessage.h"
#include "chat/reconnectbackoff.h"
#include "chat/servercapabilities.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QSslSocket;

// The chat control: one connection to an IRC server, the socket, the framing of lines both
// ways, registration and reconnecting, with what the server announced (ServerCapabilities) and
// the one channel we are in (ChatChannel). Everything is asynchronous: operations start work
// and return, progress arrives as signals, which fire only on a real change. Text is UTF-8 on
// the wire; received bytes that are not valid UTF-8 are read as Windows-1252.
namespace tunemark {

class ChatChannel;

class ChatConnection final : public QObject {
    Q_OBJECT
public:
    enum class State {
        Disconnected,
        Connecting, // waiting out the back-off, looking up the host, dialling, TLS
        Connected,  // the socket is up, nothing sent yet
        LoggingIn,  // NICK and USER sent, waiting for the welcome
        Registered, // the welcome (001) arrived: only now can channels be entered
    };
    Q_ENUM(State)

    enum MessageType {
        Normal, // PRIVMSG
        Notice, // NOTICE
        Action, // CTCP ACTION inside PRIVMSG ("/me")
        Ctcp,   // any other CTCP; the text is the body without the \x01 framing
    };
    Q_ENUM(MessageType)

    // What went wrong; the description that comes with it is written for the person.
    enum class Error {
        Network,            // the socket failed: refused, lost, no such host
        BadServerAddress,   // the chat server setting is not host:port
        Tls,                // the secure connection on ircs:// could not be set up
        Certificate,        // the server's certificate was not accepted: certificateProblem()
        NicknameRefused,    // in use, not allowed, or one we will not send
        AccountRefused,     // the server refused the account name or password (SASL)
        ChannelRefused,     // banned, full, invite only, a name the server will not take
        ChannelUnavailable, // the server holds the channel for a while (437)
        Server,             // any other error reply
    };
    Q_ENUM(Error)

    // A certificate an ircs:// server showed that was not accepted, for the person to judge.
    struct CertificateProblem {
        QString server;         // the server as CertificateTrust keys it, "host:port"
        QByteArray fingerprint; // SHA-256 of the server's certificate
        QStringList reasons;    // why it was not accepted, in words (certificateReasons)
    };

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
    // Registered: asks the server for another nickname, staying in the channel; nicknameChanged
    // follows when it agrees, NicknameRefused when it does not. False in any other state.
    bool changeNickname(const QString& nickname);

    State state() const { return state_; }
    // The nickname asked for, then the one the server confirmed, as shownNickname shows it.
    QString nickname() const;
    bool isOwnNickname(QByteArrayView nick) const;
    // Our end of the connection to the server (null when there is none): the address other
    // members can reach us at, which direct file transfers offer.
    QHostAddress localAddress() const;

    const ServerCapabilities& capabilities() const { return capabilities_; }
    ChatChannel& channel() { return *channel_; }
    const ChatChannel& channel() const { return *channel_; }

    // The same text to each of the nicknames; nothing is sent when any of them is not
    // sendable. CR, LF and NUL become blanks, and so does \x01 in Normal and Notice text, so a
    // typed line can never pass for a CTCP offer.
    bool sendPrivateMessage(MessageType type, const QString& text, const QStringList& nicknames);
    // Text to one target, cut into lines that fit (a Ctcp body that does not fit is refused).
    bool sendText(QByteArrayView target, MessageType type, QByteArrayView text);
    // One command as buildLine makes it; false when it cannot be sent safely or there is no
    // connection.
    bool sendCommand(QByteArrayView command, const QList<QByteArrayView>& params);

    // The back-off between failed attempts: first wait, doubling up to the longest; reset once
    // registered. 1 s and 60 s unless changed.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // How long the welcome may take, and how quiet a connection may go before we ask and how
    // long we wait for the answer; a server past either is dropped as failed (and reconnected
    // by whoever wants the chat), with an errorOccurred(Network) that says which.
    void setTimeouts(const ConnectionWatchdog::Limits& limits) { watchdog_.setLimits(limits); }
    // Certificates and peer verification for ircs:// (the system's CA certificates unless set).
    void setSslConfiguration(const QSslConfiguration& configuration);
    // Asked at each TLS dial with the server ("host:port"): the SHA-256 fingerprint of a
    // certificate the person trusts there although it cannot be verified, or nothing. Only
    // that very certificate is let through; any other one that fails verification ends the
    // attempt with Error::Certificate.
    void setTrustedCertificateSource(std::function<QByteArray(const QString& server)> source);
    // The account to log in with (SASL PLAIN) from the next attempt on; without a name and a
    // password it logs in to none. Sent only where the server offers it, and only over the
    // connection.
    void setAccount(const QString& name, const QByteArray& password);
    QString accountName() const { return QString::fromUtf8(accountName_); }
    // A name and a password to log in with (a name alone is not enough for anything).
    bool hasAccount() const { return !accountName_.isEmpty() && !accountPassword_.isEmpty(); }
    // A capability the server agreed to ("server-time", "echo-message", ...).
    bool hasCapability(QByteArrayView name) const;
    // While a received line is handled: when the server says it happened (server-time), else
    // null.
    QDateTime messageTime() const { return messageTime_; }

    // The server of the current or last attempt, "host:port" (CertificateTrust::serverKey).
    QString serverKey() const;
    // Over TLS: the certificate passed verification (rather than being let through as the
    // one the person trusts). False without TLS.
    bool certificateVerified() const { return certificateVerified_; }
    bool usesTls() const { return tls_; }
    // What the last Error::Certificate was about.
    const CertificateProblem& certificateProblem() const { return certificateProblem_; }

signals:
    void stateChanged(tunemark::ChatConnection::State state);
    void errorOccurred(tunemark::ChatConnection::Error error, const QString& description);
    void privateMessageReceived(tunemark::ChatConnection::MessageType type, const QString& sender,
                                const QString& text);
    // What the server says for a person to read: the welcome, the message of the day, replies
    // that are not errors. Keep-alives and the data replies meant for the client stay out.
    void serverTextMessage(const QString& text);
    // Notices from the server itself ("*** Looking up your hostname").
    void serverNotice(const QString& text);
    // Our nickname changed (a NICK the server confirmed, or the name the welcome gave us).
    void nicknameChanged(const QString& nickname);
    // The next dial waits this long (only signalled when it waits at all).
    void attemptDelayed(int milliseconds);

private:
    void setState(State state);
    void dial();
    void onSocketConnected();
    void onSslErrors(const QList<QSslError>& errors);
    void onSocketReadyRead();
    // Splits what arrived into lines and handles up to maxLines of them, leaving the rest for
    // a later turn of the event loop.
    void handleIncoming(int maxLines);
    void onSocketError();
    void onSocketDisconnected();
    // Ends the connection: the socket goes, the channel state becomes NotInChannel and then the
    // state Disconnected, each signalled when it changes. attemptFailed feeds the back-off.
    void finish(bool attemptFailed);
    void fail(Error error, const QString& description, const QString& logged);
    void onRegistrationTimedOut();

    void handleMessage(const IrcMessage& message);
    void handleCapability(const IrcMessage& message);
    // Asks for the capabilities we use among those offered; true when a request went out.
    bool requestCapabilities(const QList<QByteArray>& offered, bool registering);
    void handleAuthenticate(const IrcMessage& message);
    // Ends the capability negotiation, once.
    void endNegotiation();
    void handleText(const IrcMessage& message);
    void handleReply(const IrcMessage& message);
    void handleError(const IrcMessage& message);
    QString describeParams(const IrcMessage& message, qsizetype first) const;

    QSslSocket* socket_ = nullptr;
    QByteArray host_;
    quint16 port_ = 0;
    bool tls_ = false;
    QSslConfiguration sslConfiguration_;
    std::function<QByteArray(const QString&)> trustedCertificateSource_;
    bool certificateVerified_ = false;
    CertificateProblem certificateProblem_;
    QByteArray nickname_;
    State state_ = State::Disconnected;
    bool quitting_ = false;
    bool negotiating_ = false;              // CAP LS sent, CAP END not yet
    QList<QByteArray> offeredCapabilities_; // gathered from a CAP LS that goes on
    QList<QByteArray> enabledCapabilities_;
    int capabilityRequests_ = 0; // CAP REQ sent and not yet answered
    enum class Sasl { Idle, Started, Sent } sasl_ = Sasl::Idle;
    QByteArray accountName_;
    QByteArray accountPassword_;
    QDateTime messageTime_;

    QByteArray readBuffer_; // the line being gathered
    QByteArray incoming_;   // read from the socket, not yet split into lines
    qsizetype incomingPos_ = 0;
    bool discardingLine_ = false;
    bool resumeScheduled_ = false;

    ServerCapabilities capabilities_;
    ChatChannel* channel_ = nullptr; // a child

    ReconnectBackoff backoff_;
    QTimer dialTimer_;
    QTimer quitTimer_;
    ConnectionWatchdog watchdog_;
};

} // namespace tunemark
