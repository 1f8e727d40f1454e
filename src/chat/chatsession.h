// The chat as the person uses it: one connection, one channel at a time, the nickname, the lock,
// the lines to show and the member list, with no widget in sight.
#pragma once

#include "chat/chatchannel.h"
#include "chat/chatconnection.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace tunemark {

class ChannelMembers;

// An ircs:// server's certificate was refused: what the window puts to the person.
struct CertificateQuestion {
    enum class Situation {
        FirstUse,       // a server not seen before: the person may trust this certificate
        Changed,        // not the certificate the person trusted for this server
        VerifiedBefore, // the server's certificate was verified before; this one cannot be
    };
    Situation situation = Situation::FirstUse;
    ChatConnection::CertificateProblem problem;
    QByteArray trustedFingerprint; // Changed: the certificate trusted before
};

// Drives a ChatConnection for the window: connects and reconnects while the person wants to be
// connected, keeps heading for the target channel, and turns the connection's events into the
// lines of the transcript. The chat panel shows what this emits, the channel's member list,
// and forwards the person's clicks and typed lines.
class ChatSession final : public QObject {
    Q_OBJECT
public:
    // What a transcript line is; the panel gives each its colour.
    enum class LineKind {
        OwnLine,      // grey: what we sent
        Message,      // black: what others say
        Notice,       // green: a channel-change notice from someone else
        ServerText,   // blue: the server's welcome and messages, the topic
        ServerNotice, // a quiet colour: notices from the server itself
        Joined,       // orange: joins, parts, quits, new nicknames, modes, our own join
        Alert,        // red: connection, errors, kicks, flood protection, chat switched off
        Reconnecting, // red, and a new one takes the place of the last line when that is one
    };
    Q_ENUM(LineKind)

    static constexpr int maxLineLength = 255;
    // Lines typed within this long of each other form one burst...
    static constexpr std::uint32_t burstGapMs = 3000;
    // ...which may carry this many characters before the speaker is muted...
    static constexpr int burstCharacters = 255;
    // ...for this long.
    static constexpr std::uint32_t muteMs = 10000;
    // The same line again this soon is taken for a double press of Enter and not sent twice.
    static constexpr std::uint32_t repeatGuardMs = 1000;
    // After being kicked (or held out of a channel) the session goes back after a wait that
    // doubles each time, this many times in a row at most.
    static constexpr int maxRejoins = 3;

    explicit ChatSession(QObject* parent = nullptr);
    ~ChatSession() override;

    ChatConnection& connection() { return *connection_; }
    ChatChannel& channel() { return connection_->channel(); }

    // Where the configured nickname comes from; read at each connect. By default the setting
    // "playername".
    void setNicknameSource(std::function<QByteArray()> source);
    // The nickname for the next connect: the configured one, else the guest name, "Anon" and a
    // number 0..999 drawn once and kept in the settings.
    QString chooseNickname() const;
    // The configured nickname changed. Registered: asked for at once, staying in the channel
    // with the conversation; during an attempt: the attempt starts again with it.
    void applyNickname();

    // The account to log in to on connecting (SASL); an empty name logs in to none. A change
    // while connected or connecting starts the connection again with it.
    void setAccount(const QString& name, const QByteArray& password);

    // Whether the person wants to be connected (the connect button down). Starts true.
    bool connectWanted() const { return connectWanted_; }
    void setConnectWanted(bool wanted);
    // Connects, cancels an attempt or disconnects as the connection's state requires; refused
    // with a red line while the setting "chatoff" is "true".
    void toggleConnection();

    // The program's name of the channel it is in or heading for ("#10.0.0.5:8000")...
    QString targetChannel() const { return targetChannel_; }
    // ...and that name as it goes to the server, which is how every line and the status bar
    // show it, since that is what people of other IRC programs see and type ("#10.0.0.5|8000").
    QString shownTargetChannel() const;
    // Makes the name the target and enters it when registered, leaving the current channel
    // first when it is another one.
    void goToChannel(const QString& name);
    // A genre button: tag 1 is the program's own channel. The lock keeps us where we are.
    void followGenre(int tag, const QString& caption);
    // The home channel button: moves whatever the lock says.
    void joinHomeChannel();
    // The station's channel ("#" and the station key), announced with the genre and station
    // name. Moves whatever the lock says; a row without an address moves nowhere.
    void joinStation(const QString& genreCaption, const QString& stationName,
                     const QString& address);

    // The lock keeps us in the current channel on genre clicks and station double-clicks. It
    // cannot be used in the home channel.
    bool lockEnabled() const { return lockEnabled_; }
    bool locked() const { return locked_; }
    void setLocked(bool locked);

    void setHideJoinParts(bool hide) { hideJoinParts_ = hide; }
    bool hideJoinParts() const { return hideJoinParts_; }
    // The first wait before going back into a channel after a kick; 5 s unless changed.
    void setRejoinDelay(std::chrono::milliseconds delay) { rejoinDelay_ = delay; }

    // A line the person typed: refused when empty or a command ("/..."), cut to 255
    // characters, and subject to flood protection before it is sent.
    void submitTypedLine(const QString& text);
    // Sends into the channel unless it repeats the last text handed here within a second;
    // echoed in grey with our nickname when it went out. A typed (Normal) line that cannot go
    // out gets a red line that says why; a notice that cannot is dropped quietly.
    void sendChatLine(ChatConnection::MessageType type, const QString& text);
    QString lastSentText() const { return lastSentText_; }

    // The channel's member list, sorted by rank, each with its rank symbols.
    ChannelMembers& memberModel() { return channel().members(); }
    QStringList members() const { return connection_->channel().members().entries(); }
    // The host the chat server shows for a member of the channel; empty when it shows none.
    QString memberHost(const QString& nickname) const {
        return QString::fromUtf8(connection_->channel().members().host(nickname.toUtf8()));
    }

    std::uint32_t ownJoinTick() const { return ownJoinTick_; }

    // Whether the person is in a conversation with this member (as shown): the member wrote to
    // us privately, or the person addressed them in the channel ("ann: ..."), or marked them
    // so (a file offered to them). The most recent few hundred are kept.
    bool hasTalkedWith(const QString& nickname) const;
    void noteTalkedWith(const QString& nickname);
    static constexpr qsizetype maxConversations = 256;

    // The person trusts the certificate a FirstUse question showed for its server: it is
    // remembered and connecting starts again. False (and nothing remembered) when the server is
    // already known, as verified or with another certificate: those are never replaced here.
    bool trustCertificate(const CertificateQuestion& question);

signals:
    // `when` is the time the server gives the line (server-time); null when it gives none,
    // and the line is taken to happen as it arrives.
    void lineAdded(tunemark::ChatSession::LineKind kind, const QString& text,
                   const QDateTime& when = QDateTime());
    // The target's shown name changed (shownTargetChannel).
    void targetChannelChanged(const QString& shownChannel);
    void connectWantedChanged(bool wanted);
    void lockChanged(bool enabled, bool locked);
    // A certificate was refused and the session stopped connecting (the connect button is
    // up); the window asks the person or warns them, outside this call.
    void certificateRefused(const tunemark::CertificateQuestion& question);

private:
    void onStateChanged(ChatConnection::State state);
    void onChannelStateChanged(ChatChannel::State state);
    void onError(ChatConnection::Error error, const QString& description);
    void onMessage(ChatConnection::MessageType type, const QString& sender, const QString& text);
    void onPrivateMessage(ChatConnection::MessageType type, const QString& sender,
                          const QString& text);
    void onMemberJoined(const QString& nickname);
    void onKicked(const QString& kicked, const QString& kicker, const QString& reason);
    void onAttemptDelayed(int milliseconds);
    void onCertificateRefused(const QString& description);
    // A server whose certificate passed verification is remembered as such.
    void rememberVerifiedServer();
    // A join, part, quit, new nickname or mode: shown unless those are hidden.
    void addChannelEvent(const QString& text);
    // Heads for the target again after the connection or the channel came back.
    void goToChannelAgain();
    // Goes back into the target after a wait, or says why it does not; false when the limit
    // is reached.
    bool scheduleRejoin(const QString& why);

    void announceTarget();
    // Why a typed line could not go into the channel now, for the person.
    QString whyNotSent() const;
    void addLine(LineKind kind, const QString& text) {
        emit lineAdded(kind, text, connection_->messageTime());
    }
    void addOwnLine(const QString& text);
    void setLock(bool enabled, bool locked);

    ChatConnection* connection_ = nullptr; // a child
    std::function<QByteArray()> nicknameSource_;
    QString accountName_;
    QByteArray accountPassword_;
    QString targetChannel_;
    QString announcedTarget_;
    QList<QString> conversations_; // case-folded nicknames, the latest last
    QString lastSentText_;
    std::uint32_t lastSentTick_ = 0;
    std::uint32_t ownJoinTick_ = 0;
    std::uint32_t floodTick_ = 0;
    int floodChars_ = 0;
    bool floodTickSet_ = false; // no line sent yet: the first one starts a burst
    bool connectWanted_ = true;
    bool lockEnabled_ = false;
    bool locked_ = false;
    bool hideJoinParts_ = false;

    // Rejoining after kicks: how many in a row, and the wait before the next.
    QTimer rejoinTimer_;
    std::chrono::milliseconds rejoinDelay_{5000};
    int rejoins_ = 0;
    bool kickedOut_ = false;

    // An outage: the connection was lost (or never made) and attempts keep failing.
    bool outage_ = false;
    // A certificate or a log-in was refused: the attempt ends and the session stops.
    bool refused_ = false;
    int failedAttempts_ = 0;
    QString lastFailure_;
};

} // namespace tunemark

Q_DECLARE_METATYPE(tunemark::CertificateQuestion)
