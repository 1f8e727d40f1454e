// The chat as the person uses it: one connection, one channel at a time, the nickname, the lock,
// the lines to show and the member list, with no widget in sight.
#pragma once

#include "chat/chatconnection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace tunemark {

// Drives a ChatConnection for the window: connects and reconnects while the person wants to be
// connected, keeps heading for the target channel, and turns the connection's events into the
// lines of the transcript and the entries of the member list. The chat panel shows what this
// emits and forwards the person's clicks and typed lines.
class ChatSession final : public QObject {
    Q_OBJECT
public:
    // What a transcript line is; the panel gives each its colour.
    enum class LineKind {
        OwnLine,    // grey: what we sent
        Message,    // black: what others say
        Notice,     // green: a channel-change notice from someone else
        ServerText, // blue
        Joined,     // orange: someone joined, or we did
        Alert,      // red: connection, errors, kicks, flood protection, chat switched off
    };
    Q_ENUM(LineKind)

    static constexpr int maxLineLength = 255;
    // Lines typed within this long of each other form one burst...
    static constexpr std::uint32_t burstGapMs = 3000;
    // ...which may carry this many characters before the speaker is muted...
    static constexpr int burstCharacters = 255;
    // ...for this long.
    static constexpr std::uint32_t muteMs = 10000;
    // Members announced this soon after we entered a channel were already in it: no join line.
    static constexpr std::uint32_t joinQuietMs = 3000;

    explicit ChatSession(QObject* parent = nullptr);
    ~ChatSession() override;

    ChatConnection& connection() { return *connection_; }

    // Where the configured nickname comes from; read at each connect. By default the setting
    // "playername".
    void setNicknameSource(std::function<QByteArray()> source);
    // The nickname for the next connect: the configured one, else "Anon" and a number 0..999.
    QString chooseNickname() const;

    // Whether the person wants to be connected (the connect button down). Starts true.
    bool connectWanted() const { return connectWanted_; }
    void setConnectWanted(bool wanted);
    // Connects, cancels an attempt or disconnects as the connection's state requires; refused
    // with a red line while the setting "chatoff" is "true".
    void toggleConnection();

    QString targetChannel() const { return targetChannel_; }
    // Makes the name the target and enters it when registered, leaving the current channel
    // first when it is another one.
    void goToChannel(const QString& name);
    // A genre button: tag 1 is the program's own channel. The lock keeps us where we are.
    void followGenre(int tag, const QString& caption);
    // The home channel button: moves whatever the lock says.
    void joinHomeChannel();
    // The station's channel ("#host:port"), announced with the genre and station name. Moves
    // whatever the lock says; a row without an address moves nowhere.
    void joinStation(const QString& genreCaption, const QString& stationName,
                     const QString& address);

    // The lock keeps us in the current channel on genre clicks and station double-clicks. It
    // cannot be used in the home channel.
    bool lockEnabled() const { return lockEnabled_; }
    bool locked() const { return locked_; }
    void setLocked(bool locked);

    void setHideJoinParts(bool hide) { hideJoinParts_ = hide; }
    bool hideJoinParts() const { return hideJoinParts_; }

    // A line the person typed: refused when empty or a command ("/..."), cut to 255
    // characters, and subject to flood protection before it is sent.
    void submitTypedLine(const QString& text);
    // Sends into the channel unless it repeats the last text handed here; echoed in grey when
    // it went out.
    void sendChatLine(ChatConnection::MessageType type, const QString& text);
    QString lastSentText() const { return lastSentText_; }

    // Sorted without regard to case; operators carry "@" in front.
    const QStringList& members() const { return members_; }
    // The host the chat server shows for a member of the channel; empty when it shows none.
    QString memberHost(const QString& nickname) const { return connection_->memberHost(nickname); }
    void clearMembers();

    std::uint32_t ownJoinTick() const { return ownJoinTick_; }

signals:
    void lineAdded(tunemark::ChatSession::LineKind kind, const QString& text);
    void targetChannelChanged(const QString& channel);
    void connectWantedChanged(bool wanted);
    void lockChanged(bool enabled, bool locked);
    void memberInserted(int row, const QString& entry);
    void memberRemoved(int row);
    void membersCleared();

private:
    void onStateChanged(ChatConnection::State state);
    void onChannelStateChanged(ChatConnection::ChannelState state);
    void onError(int code, const QString& description);
    void onMessage(ChatConnection::MessageType type, const QString& sender, const QString& text);
    void onPrivateMessage(ChatConnection::MessageType type, const QString& sender,
                          const QString& text);
    void onMemberJoined(const QString& nickname);
    void onMemberLeft(const QString& nickname);
    void onMemberRenamed(const QString& oldNickname, const QString& newNickname);
    void onMemberFlagsChanged(const QString& nickname);

    void addLine(LineKind kind, const QString& text) { emit lineAdded(kind, text); }
    void setLock(bool enabled, bool locked);
    // The entry of the member list for a nickname ("@nick" for operators); nothing when the
    // connection does not know the member.
    std::optional<QString> memberEntry(const QString& nickname) const;
    void insertMember(const QString& entry);
    // Row of the entry for a nickname, plain or with "@"; -1 when not listed.
    int memberRow(const QString& nickname) const;
    void removeMemberRow(int row);

    ChatConnection* connection_ = nullptr; // a child
    std::function<QByteArray()> nicknameSource_;
    QString targetChannel_;
    QString lastSentText_;
    QStringList members_;
    std::uint32_t ownJoinTick_ = 0;
    std::uint32_t floodTick_ = 0;
    int floodChars_ = 0;
    bool floodTickSet_ = false; // no line sent yet: the first one starts a burst
    bool connectWanted_ = true;
    bool lockEnabled_ = false;
    bool locked_ = false;
    bool hideJoinParts_ = false;
};

} // namespace tunemark
