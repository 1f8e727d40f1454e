// The one channel a chat connection is in or heading for: joining and leaving, what is said in
// it, its members with their ranks, and what happens to them.
#pragma once

#include "chat/channelmembers.h"
#include "chat/chatconnection.h"
#include "chat/ircmessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace tunemark {

class ChatChannel final : public QObject {
    Q_OBJECT
public:
    // A join under way still reads NotInChannel: a refused join is reported as an error and
    // changes nothing, so whoever re-enters on NotInChannel cannot spin.
    enum class State { NotInChannel, InChannel, Leaving };
    Q_ENUM(State)

    // Made by the connection, whose child it is.
    explicit ChatChannel(ChatConnection& connection);

    State state() const { return state_; }
    // The name given to join() for the channel we are in; empty outside one.
    QString name() const { return name_; }
    // That channel's name as it went to the server, which is what people read and type
    // ("#10.0.0.5|8000" for the program's "#10.0.0.5:8000"); empty outside one.
    QString wireName() const { return QString::fromUtf8(sentWire_); }

    // Registered and not in a channel: sends the join and returns true (also when the same
    // join is already under way); the state changes when the server confirms. The name is the
    // program's; what goes on the wire is channelWireName(name).
    bool join(const QString& name);
    // In the channel: Leaving, then NotInChannel when the server confirms. During a join: the
    // join is dropped (if the server confirms it anyway, the channel is left at once).
    bool leave();
    // Into the channel. Normal and Notice lines longer than one IRC line go as several; a Ctcp
    // body that does not fit is refused.
    bool say(ChatConnection::MessageType type, const QString& text);

    // Sorted by rank, then by nickname; empty outside a channel.
    ChannelMembers& members() { return members_; }
    const ChannelMembers& members() const { return members_; }

    // For the connection: a line from the server. True when it concerned this channel.
    bool handleMessage(const IrcMessage& message);
    // For the connection: text (already stripped of its CTCP framing) sent to a channel.
    void deliver(ChatConnection::MessageType type, QByteArrayView sender, QByteArrayView target,
                 QByteArrayView text);
    // For the connection: the server refused to let us in. True when that was our join, which
    // is dropped.
    bool dropRefusedJoin(QByteArrayView wireName);
    // For the connection, which is gone: everything is forgotten without a signal; the
    // connection signals the state.
    void forget();

signals:
    void stateChanged(tunemark::ChatChannel::State state);
    // Someone came into the channel (a JOIN). Members the server lists in a names reply, on
    // entering or at any other time, are only added to the list: a list is no arrival. A kick
    // is memberKicked, then the member is gone; our own kick ends with
    // stateChanged(NotInChannel).
    void memberJoined(const QString& nickname);
    void memberParted(const QString& nickname, const QString& reason);
    void memberQuit(const QString& nickname, const QString& reason);
    void memberKicked(const QString& kicked, const QString& kicker, const QString& reason);
    void memberRenamed(const QString& oldNickname, const QString& newNickname);
    // A change of the channel's modes or of a member's ranks ("+o-v dj guest").
    void modeChanged(const QString& setter, const QString& modes);
    void messageReceived(tunemark::ChatConnection::MessageType type, const QString& sender,
                         const QString& text);
    // What we said, as the server passed it on to the channel (only where it echoes).
    void ownMessageEchoed(tunemark::ChatConnection::MessageType type, const QString& text);
    // The topic: setter empty for the topic found on entering.
    void topicChanged(const QString& setter, const QString& topic);
    // Who set the topic found on entering, and when.
    void topicSetAt(const QString& setter, const QDateTime& when);

private:
    bool isOurs(QByteArrayView wireName) const;
    bool dispatch(const IrcMessage& message);
    void setState(State state);
    void handleJoin(const IrcMessage& message);
    void handlePart(const IrcMessage& message);
    void handleKick(const IrcMessage& message);
    void handleQuit(const IrcMessage& message);
    void handleNick(const IrcMessage& message);
    void handleMode(const IrcMessage& message);
    void handleNames(const IrcMessage& message);
    void addFromNames(const QByteArray& entry);
    QByteArray fold(QByteArrayView text) const;

    ChatConnection& connection_;
    ChannelMembers members_;
    State state_ = State::NotInChannel;
    QString name_;
    QByteArray wire_; // folded
    QByteArray sentWire_;
    QString pendingName_;
    QByteArray pendingWire_; // folded
    QByteArray pendingSentWire_;
};

} // namespace tunemark
