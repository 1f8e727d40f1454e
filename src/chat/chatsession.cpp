/*
 * Keeps a person in a chat channel: it drives one ChatConnection and its channel, and turns what
 * they report into lines of text and signals. Two wishes steer it, whether to be connected and
 * which channel to be in, and the state handlers work toward them: a Disconnected dials again, a
 * Registered joins the target, and a channel left leads to the next join. Changing channel or
 * account therefore means recording the new value first and then leaving or hanging up. Kicks and
 * unavailable channels go through a timer with a growing delay and a limited number of tries. A
 * refused certificate or account withdraws the wish to connect until the person acts.
 */
#include "chat/chatsession.h"

#include "chat/certificatetrust.h"
#include "chat/channelname.h"
#include "model/settings.h"
#include "platform/seams.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace tunemark {

namespace {

const QString homeChannel = QStringLiteral("#tunemark");

// In the channel this long, the session counts a kick as a first one again.
constexpr std::uint32_t settledInChannelMs = 60000;

// An empty reason adds no brackets: "ann has quit" stays as it is, while the reason "bye" makes it
// "ann has quit (bye)".
QString withReason(const QString& text, const QString& reason) {
    return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + QLatin1Char(')');
}

} // namespace

ChatSession::ChatSession(QObject* parent)
    : QObject(parent), connection_(new ChatConnection(this)),
      nicknameSource_([] { return readSetting(setting::PlayerName); }) {
    ChatChannel* room = &connection_->channel();
    // The setting is read at each call, so a certificate trusted a moment ago counts for the next
    // attempt without telling the connection. Only a Trusted entry gives a fingerprint; a server
    // that is Unknown or Verified gives an empty array.
    connection_->setTrustedCertificateSource([](const QString& server) {
        const CertificateTrust::Entry entry =
            CertificateTrust::fromText(readSetting(setting::ChatCertificates)).entry(server);
        return entry.kind == CertificateTrust::Kind::Trusted ? entry.fingerprint : QByteArray();
    });
    connect(connection_, &ChatConnection::stateChanged, this, &ChatSession::onStateChanged);
    connect(connection_, &ChatConnection::errorOccurred, this, &ChatSession::onError);
    connect(connection_, &ChatConnection::privateMessageReceived, this,
            &ChatSession::onPrivateMessage);
    connect(connection_, &ChatConnection::serverTextMessage, this,
            [this](const QString& text) { addLine(LineKind::ServerText, text); });
    connect(connection_, &ChatConnection::serverNotice, this,
            [this](const QString& text) { addLine(LineKind::ServerNotice, text); });
    connect(connection_, &ChatConnection::attemptDelayed, this, &ChatSession::onAttemptDelayed);
    // A nickname that changes before registration is complete gets no line.
    connect(connection_, &ChatConnection::nicknameChanged, this, [this](const QString& nickname) {
        if (connection_->state() == ChatConnection::State::Registered)
            addLine(LineKind::Joined, QStringLiteral("You are now known as ") + nickname);
    });

    connect(room, &ChatChannel::stateChanged, this, &ChatSession::onChannelStateChanged);
    connect(room, &ChatChannel::messageReceived, this, &ChatSession::onMessage);
    connect(room, &ChatChannel::ownMessageEchoed, this,
            [this](ChatConnection::MessageType, const QString& text) { addOwnLine(text); });
    connect(room, &ChatChannel::memberJoined, this, &ChatSession::onMemberJoined);
    connect(room, &ChatChannel::memberParted, this,
            [this](const QString& nickname, const QString& reason) {
                addChannelEvent(
                    withReason(nickname + QStringLiteral(" has left the channel"), reason));
            });
    connect(room, &ChatChannel::memberQuit, this,
            [this](const QString& nickname, const QString& reason) {
                addChannelEvent(withReason(nickname + QStringLiteral(" has quit"), reason));
            });
    connect(room, &ChatChannel::memberRenamed, this,
            [this](const QString& oldNickname, const QString& newNickname) {
                // Our own new name has a line of its own.
                if (oldNickname != connection_->nickname())
                    addChannelEvent(oldNickname + QStringLiteral(" is now known as ") +
                                    newNickname);
            });
    connect(room, &ChatChannel::modeChanged, this,
            [this](const QString& setter, const QString& modes) {
                addChannelEvent(setter + QStringLiteral(" sets mode ") + modes);
            });
    connect(room, &ChatChannel::memberKicked, this, &ChatSession::onKicked);
    // An empty setter means the topic is shown without saying that someone changed it.
    connect(room, &ChatChannel::topicChanged, this,
            [this](const QString& setter, const QString& topic) {
                addLine(LineKind::ServerText,
                        setter.isEmpty()
                            ? QStringLiteral("Topic: ") + topic
                            : setter + QStringLiteral(" changed the topic to: ") + topic);
            });
    connect(room, &ChatChannel::topicSetAt, this,
            [this](const QString& setter, const QDateTime& when) {
                addLine(LineKind::ServerText,
                        QStringLiteral("Topic set by ") + setter + QStringLiteral(" on ") +
                            when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            });

    // One start gives one try; a further try needs scheduleRejoin, which also does the counting.
    rejoinTimer_.setSingleShot(true);
    connect(&rejoinTimer_, &QTimer::timeout, this, [this] {
        // The wish, the connection and the channel may all have changed while the timer ran, so
        // each is checked again here. The target is read now too, not when the timer was started.
        if (connectWanted_ && connection_->state() == ChatConnection::State::Registered &&
            channel().state() == ChatChannel::State::NotInChannel)
            channel().join(targetChannel_);
    });
}

ChatSession::~ChatSession() {
    // No slot of ours may run while the connection goes down with us.
    connection_->disconnect(this);
    // The channel sends signals of its own, so cutting the connection's signals does not cut
    // these.
    connection_->channel().disconnect(this);
}

void ChatSession::setNicknameSource(std::function<QByteArray()> source) {
    nicknameSource_ = std::move(source);
}

// A configured name wins. Otherwise the stored guest name is used, and the first call without one
// makes and stores it, so this const method can write a setting.
QString ChatSession::chooseNickname() const {
    // Calling an empty std::function would throw, so a missing source counts as no configured
    // name.
    const QString configured =
        QString::fromUtf8(nicknameSource_ ? nicknameSource_() : QByteArray());
    if (!configured.isEmpty())
        return configured;
    // A guest stays the same guest from start to start, so the others in the channel know it.
    QByteArray guest = readSetting(setting::GuestName);
    if (guest.isEmpty()) {
        // bounded(1000) gives 0 to 999, so the name runs from Anon0 to Anon999, without leading
        // zeros.
        guest = "Anon" + QByteArray::number(QRandomGenerator::global()->bounded(1000));
        writeSetting(setting::GuestName, guest);
    }
    return QString::fromUtf8(guest);
}

// Brings a changed nickname into a running connection. When registered, a rename is enough and the
// channel is kept. In the two states before that, the attempt is ended through toggleConnection,
// and the Disconnected handler starts another, which asks chooseNickname again, if a connection is
// still wanted.
void ChatSession::applyNickname() {
    switch (connection_->state()) {
    case ChatConnection::State::Registered: {
        const QString nickname = chooseNickname();
        if (nickname != connection_->nickname())
            connection_->changeNickname(nickname);
        break;
    }
    case ChatConnection::State::Connected:
    case ChatConnection::State::LoggingIn:
        toggleConnection();
        break;
    default:
        break;
    }
}

// The name is compared and kept without surrounding spaces, the password exactly as given. Giving
// the same account again returns early and so does not break a running connection.
void ChatSession::setAccount(const QString& name, const QByteArray& password) {
    if (name.trimmed() == accountName_ && password == accountPassword_)
        return;
    accountName_ = name.trimmed();
    accountPassword_ = password;
    // The connection must have the new account before it is ended below, because the handler of
    // Disconnected may dial again at once.
    connection_->setAccount(accountName_, accountPassword_);
    // Logging in belongs to registration: connect again, and the slot of Disconnected does.
    switch (connection_->state()) {
    case ChatConnection::State::Disconnected:
        break;
    case ChatConnection::State::Registered:
        connection_->disconnectFromServer();
        break;
    default:
        connection_->cancel();
        break;
    }
}

// Records the wish and announces a change of it, but neither dials nor hangs up; that is for
// toggleConnection. Withdrawing the wish also stops a pending rejoin and ends the outage, so the
// next loss of connection is announced as a new one.
void ChatSession::setConnectWanted(bool wanted) {
    if (connectWanted_ == wanted)
        return;
    connectWanted_ = wanted;
    if (!wanted) {
        rejoinTimer_.stop();
        outage_ = false;
    }
    emit connectWantedChanged(wanted);
}

// Dials when disconnected and hangs up in the other states, so the caller sets connectWanted_
// first. Hanging up with the wish still set amounts to a reconnect, because onStateChanged calls
// this again on Disconnected; with the wish withdrawn the connection stays down.
void ChatSession::toggleConnection() {
    if (readSetting(setting::ChatOff) == "true") {
        addLine(LineKind::Alert, QStringLiteral("Sorry, chat is unavailable at this time"));
        return;
    }
    const QString nickname = chooseNickname();
    const QString server = QString::fromUtf8(readSetting(setting::ChatServer));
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

// Makes the name the target and moves there as far as the present state allows. Without a
// registered connection only the target changes, and onStateChanged joins it after registration.
void ChatSession::goToChannel(const QString& name) {
    // Wherever the person goes, kicks so far are forgotten.
    rejoinTimer_.stop();
    // This also lifts the hold that scheduleRejoin sets at maxRejoins + 1, which otherwise blocks
    // the automatic joins.
    rejoins_ = 0;
    targetChannel_ = name;
    announceTarget();
    if (connection_->state() != ChatConnection::State::Registered)
        return;
    switch (channel().state()) {
    case ChatChannel::State::NotInChannel:
        channel().join(targetChannel_);
        break;
    case ChatChannel::State::InChannel:
        // The join follows once the channel state says we are out.
        if (channel().name() != name)
            channel().leave();
        break;
    // A leave is already under way, and the join after it reads targetChannel_, so the newest
    // choice wins.
    case ChatChannel::State::Leaving:
        break;
    }
    setConnectWanted(true);
}

// Follows the selected genre into its channel unless the person has locked the present one. Tag 1
// stands for the home channel; another tag uses the caption, so "Jazz" leads to "#Jazz". The lock
// holds back only this method: the home and station joins do not ask for it.
void ChatSession::followGenre(int tag, const QString& caption) {
    if (locked_)
        return;
    if (tag == 1) {
        // The notice goes out before the move, while the session is still in the old channel, so
        // the people there see where the person went. After goToChannel it could no longer reach
        // them.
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

// A lock is accepted only while locking is enabled; otherwise the request becomes unlocked.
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

// Takes a typed line through flood protection and then to sendChatLine. Empty lines and lines that
// begin with a slash are ignored, and longer text is cut to maxLineLength before its characters
// are counted.
void ChatSession::submitTypedLine(const QString& typed) {
    if (typed.isEmpty() || typed.startsWith(QLatin1Char('/')))
        return;
    const QString text = typed.left(maxLineLength);
    const std::uint32_t now = tickNow();
    // Signed difference of tick counts: the mute end lies ahead of now, and the counter wraps.
    const auto since = std::int32_t(now - floodTick_);
    if (!floodTickSet_ || since >= std::int32_t(burstGapMs)) {
        // After a pause of at least burstGapMs the count starts again with this line alone, and it
        // is not held against burstCharacters. A single long line after a pause therefore passes,
        // but counts toward the next one.
        floodChars_ = int(text.size());
    } else if (since < 0) {
        return; // muted: dropped without a word
    } else {
        // Lines closer together add up: 40 characters and then 30 make 70, and it is this sum that
        // is compared with the limit.
        floodChars_ += int(text.size());
        if (floodChars_ > burstCharacters) {
            // A tick in the future is what marks the mute: until it is reached the difference
            // above is negative. Lines dropped meanwhile leave the tick alone, so typing on does
            // not lengthen the mute.
            floodTick_ = now + muteMs;
            floodChars_ = 0;
            addLine(LineKind::Alert,
                    QStringLiteral("Flood protection activated. You cannot speak for 10 seconds"));
            return;
        }
    }
    // The gap is measured from the last accepted line, so a steady run of lines keeps adding to
    // one burst.
    floodTick_ = now;
    floodTickSet_ = true;
    sendChatLine(ChatConnection::Normal, text);
}

// Sends to the present channel and shows the line, or tells the person why a typed one did not go.
// The guard against repeats compares only the text, whatever the type, and a repeat it stops does
// not restart its time.
void ChatSession::sendChatLine(ChatConnection::MessageType type, const QString& text) {
    if (text == lastSentText_ && ticksSince(lastSentTick_) < repeatGuardMs) {
        // A notice repeats only when the person clicks twice; a typed line gets a word.
        if (type == ChatConnection::Normal)
            addLine(LineKind::ServerNotice,
                    QStringLiteral("Not sent twice: the same line went out a moment ago"));
        return;
    }
    lastSentText_ = text;
    lastSentTick_ = tickNow();
    if (connection_->state() == ChatConnection::State::Registered && channel().say(type, text)) {
        // Where the server echoes our lines, the echo is what shows, stamped with its time.
        if (!connection_->hasCapability("echo-message"))
            addOwnLine(text);
        // "ann: hello" or "ann, hello" speaks to ann, as IRC people address one another.
        static const QRegularExpression firstMark(QStringLiteral("[:, ]"));
        const qsizetype mark = text.indexOf(firstMark);
        // Only the first mark counts. In "ann: hello" it is the colon at 3, and "ann" is looked up
        // among the members; in "hello ann: yes" it is the space at 5, so nobody is addressed. An
        // index of 0 would leave an empty name, and -1 means there is no mark.
        if (type == ChatConnection::Normal && mark > 0 && text[mark] != QLatin1Char(' ')) {
            const QByteArray addressed = text.first(mark).toUtf8();
            // The member list gives the name's own spelling, so what is noted does not depend on
            // how it was typed.
            if (channel().members().contains(addressed))
                noteTalkedWith(shownNickname(channel().members().spelling(addressed)));
        }
        return;
    }
    // A channel-change notice that cannot go anywhere is nobody's loss; what the person typed
    // is, and they are told why it did not go.
    if (type == ChatConnection::Normal)
        addLine(LineKind::Alert, QStringLiteral("Not sent: ") + whyNotSent());
}

// Passes the target through channelWireName with the server's length limit, so the name shown can
// differ from targetChannel_.
QString ChatSession::shownTargetChannel() const {
    return QString::fromUtf8(
        channelWireName(targetChannel_.toUtf8(), connection_->capabilities().channelLength()));
}

// Compares the name as shown, not the raw target, because a limit learned later can change it.
// Calling this when nothing changed emits nothing.
void ChatSession::announceTarget() {
    const QString shown = shownTargetChannel();
    if (shown == announcedTarget_)
        return;
    announcedTarget_ = shown;
    emit targetChannelChanged(shown);
}

// Goes from the outermost obstacle inward: the connection first, then the channel, then the reason
// for being outside it. Being held out after kicks is checked before the timer and before the
// general "not yet".
QString ChatSession::whyNotSent() const {
    switch (connection_->state()) {
    case ChatConnection::State::Disconnected:
        return connectWanted_ ? QStringLiteral("not connected to the chat server")
                              : QStringLiteral("not connected to the chat server (press Chat "
                                               "to connect)");
    case ChatConnection::State::Connecting:
    case ChatConnection::State::Connected:
    case ChatConnection::State::LoggingIn:
        return QStringLiteral("still connecting to the chat server");
    case ChatConnection::State::Registered:
        break;
    }
    const ChatChannel& room = connection_->channel();
    if (room.state() == ChatChannel::State::InChannel)
        return QStringLiteral("the line could not be sent to %1").arg(room.wireName());
    if (rejoins_ > maxRejoins)
        return QStringLiteral("not in %1 since being kicked; pick a channel to go on")
            .arg(shownTargetChannel());
    if (rejoinTimer_.isActive())
        return QStringLiteral("not in %1 until going back in").arg(shownTargetChannel());
    return QStringLiteral("not in %1 yet").arg(shownTargetChannel());
}

void ChatSession::addOwnLine(const QString& text) {
    addLine(LineKind::OwnLine,
            QLatin1Char('<') + connection_->nickname() + QStringLiteral("> ") + text);
}

// Turns the connection's state into the next step: registered leads to the channel, disconnected
// leads to a new attempt or, after a refusal, to rest.
void ChatSession::onStateChanged(ChatConnection::State state) {
    if (state == ChatConnection::State::Registered) {
        rememberVerifiedServer();
        outage_ = false;
        failedAttempts_ = 0;
        // A pending rejoin keeps its delay even across a reconnect, and a session held out after
        // too many tries stays out.
        if (!rejoinTimer_.isActive() && rejoins_ <= maxRejoins)
            goToChannelAgain();
    } else if (state == ChatConnection::State::Disconnected) {
        // The exchange clears the flag as it reads it, so one refusal silences the reconnect for
        // one Disconnected only.
        if (std::exchange(refused_, false)) {
            // Nothing reconnects: the reasons are on the lines before.
            addLine(LineKind::Alert, QStringLiteral("Disconnected from Server. Not connecting "
                                                    "again until you press the Chat button."));
            return;
        }
        // The first Disconnected of an outage is the loss itself and counts as no failed attempt;
        // the ones after it do. So the second Disconnected makes the count 1, and the reconnect
        // line speaks of attempt 1.
        if (!outage_) {
            outage_ = true;
            failedAttempts_ = 0;
            addLine(LineKind::Alert, QStringLiteral("Disconnected from Server. Press the Chat "
                                                    "button to cancel reconnect attempt."));
        } else {
            ++failedAttempts_;
        }
        // The connection itself waits out its back-off before dialling a server that failed.
        if (connectWanted_)
            toggleConnection();
    }
}

void ChatSession::onAttemptDelayed(int milliseconds) {
    if (!outage_ || failedAttempts_ == 0)
        return;
    // The wait is rounded up to whole seconds: 1500 ms shows as 2, 1000 ms as 1.
    addLine(LineKind::Reconnecting,
            QStringLiteral("Reconnecting: attempt %1 failed (%2); next attempt in %3 s")
                .arg(failedAttempts_)
                .arg(lastFailure_)
                .arg((milliseconds + 999) / 1000));
}

// Takes one step toward the target: join when outside, leave when in another channel. The join
// after a leave comes from onChannelStateChanged, so a channel still being left needs nothing
// here.
void ChatSession::goToChannelAgain() {
    if (connection_->state() != ChatConnection::State::Registered)
        return;
    if (channel().state() == ChatChannel::State::NotInChannel)
        channel().join(targetChannel_);
    else if (channel().state() == ChatChannel::State::InChannel &&
             channel().name() != targetChannel_)
        channel().leave();
}

void ChatSession::onChannelStateChanged(ChatChannel::State state) {
    if (state == ChatChannel::State::NotInChannel) {
        // A kick has to wait out a delay, so it must not fall through to the immediate join below.
        // The reason was already shown by onKicked, hence no text.
        if (std::exchange(kickedOut_, false)) {
            scheduleRejoin(QString());
            return;
        }
        if (connectWanted_ && !rejoinTimer_.isActive() && rejoins_ <= maxRejoins)
            goToChannelAgain();
    } else if (state == ChatChannel::State::InChannel) {
        const QString name = channel().name();
        addLine(LineKind::Joined, QStringLiteral("You joined ") + channel().wireName());
        // The server's length limit is known by now.
        announceTarget();
        // onKicked measures from here how long the stay lasted.
        ownJoinTick_ = tickNow();
        // The home channel offers no lock. Elsewhere locking is enabled, and a lock already set is
        // kept.
        if (name.contains(homeChannel))
            setLock(false, false);
        else
            setLock(true, locked_);
    }
}

// Shows the reason, if given, and starts the timer for another try. Returns false once the tries
// are used up; rejoins_ then lies above maxRejoins, which the other methods read as being held
// out.
bool ChatSession::scheduleRejoin(const QString& why) {
    if (!why.isEmpty())
        addLine(LineKind::Alert, why);
    if (rejoins_ >= maxRejoins) {
        rejoins_ = maxRejoins + 1; // held out until the person picks a channel
        addLine(LineKind::Alert,
                QStringLiteral("Not going back into %1 after %2 tries. Pick a channel to go on.")
                    .arg(shownTargetChannel())
                    .arg(maxRejoins));
        return false;
    }
    // The delay doubles with each try, since the shift uses the count before it is raised: with a
    // rejoinDelay_ of 5 s the waits would be 5, 10 and 20 s.
    const auto delay = rejoinDelay_ * (1 << rejoins_);
    ++rejoins_;
    addLine(LineKind::Alert, QStringLiteral("Going back into %1 in %2 s")
                                 .arg(shownTargetChannel())
                                 .arg((delay.count() + 999) / 1000));
    rejoinTimer_.start(delay);
    return true;
}

// Reports a kick of someone else and does nothing more. For our own it may reset the count: a kick
// 90 seconds after joining is past settledInChannelMs and starts from the shortest delay, while
// one after 20 seconds continues the doubling.
void ChatSession::onKicked(const QString& kicked, const QString& kicker, const QString& reason) {
    // Both names as the server spells them and as they are shown.
    if (kicked != connection_->nickname()) {
        addLine(LineKind::Alert, kicked + QStringLiteral(" was kicked by ") + kicker +
                                     QStringLiteral(": ") + reason);
        return;
    }
    // A kick after a quiet stay starts the count afresh.
    if (ticksSince(ownJoinTick_) > settledInChannelMs && rejoins_ <= maxRejoins)
        rejoins_ = 0;
    // Only a mark: the rejoin is scheduled when the channel reports NotInChannel, since a join
    // makes sense only then.
    kickedOut_ = true;
    addLine(LineKind::Alert, QStringLiteral("You were kicked from ") + channel().wireName() +
                                 QStringLiteral(" by ") + kicker + QStringLiteral(": ") + reason);
}

void ChatSession::onError(ChatConnection::Error error, const QString& description) {
    switch (error) {
    case ChatConnection::Error::Network:
    case ChatConnection::Error::Tls:
        // Kept even when no line is added here, because onAttemptDelayed puts it into the
        // reconnect line.
        lastFailure_ = description;
        // While attempts keep failing, the reconnect line says it.
        if (!outage_)
            addLine(LineKind::Alert, description);
        return;
    case ChatConnection::Error::Certificate:
        onCertificateRefused(description);
        return;
    case ChatConnection::Error::AccountRefused:
        // The same name and password would be refused again.
        setConnectWanted(false);
        // Tells the next Disconnected that this end was a refusal and not an outage. It goes with
        // the withdrawn wish, which alone would still let the handler announce a reconnect.
        refused_ = true;
        addLine(LineKind::Alert, description);
        addLine(LineKind::Alert, QStringLiteral("Change the chat account name or password with "
                                                "the configuration button"));
        return;
    case ChatConnection::Error::NicknameRefused:
        addLine(LineKind::Alert, description);
        addLine(LineKind::Alert,
                QStringLiteral("Change your nickname with the configuration button"));
        return;
    // Treated like a kick: the same timer, the same doubling and the same limit of tries.
    case ChatConnection::Error::ChannelUnavailable:
        scheduleRejoin(description);
        return;
    case ChatConnection::Error::BadServerAddress:
    case ChatConnection::Error::ChannelRefused:
    case ChatConnection::Error::Server:
        addLine(LineKind::Alert, description);
        return;
    }
}

// Compares the refused certificate's server with what is stored about it and puts the matching
// question to the person. Only the FirstUse situation can be answered with trust; for the other
// two trustCertificate returns false.
void ChatSession::onCertificateRefused(const QString& description) {
    CertificateQuestion question;
    question.problem = connection_->certificateProblem();
    const CertificateTrust::Entry known =
        CertificateTrust::fromText(readSetting(setting::ChatCertificates))
            .entry(question.problem.server);
    addLine(LineKind::Alert, description);
    switch (known.kind) {
    case CertificateTrust::Kind::Unknown:
        question.situation = CertificateQuestion::Situation::FirstUse;
        break;
    case CertificateTrust::Kind::Trusted:
        question.situation = CertificateQuestion::Situation::Changed;
        question.trustedFingerprint = known.fingerprint;
        addLine(LineKind::Alert,
                QStringLiteral("This is not the certificate you trusted for %1: not connecting")
                    .arg(question.problem.server));
        break;
    case CertificateTrust::Kind::Verified:
        question.situation = CertificateQuestion::Situation::VerifiedBefore;
        addLine(LineKind::Alert,
                QStringLiteral("%1 showed a verified certificate before: not connecting")
                    .arg(question.problem.server));
        break;
    }
    // The same certificate again would be refused again: no more attempts until the person
    // decides.
    setConnectWanted(false);
    refused_ = true;
    // Emitted last, so that a slot answering at once through trustCertificate does not have its
    // renewed wish to connect withdrawn again by the lines above.
    emit certificateRefused(question);
}

// Stores the person's yes to a first certificate and connects again. The setting is read afresh,
// so an answer that comes after the server got an entry by other means changes nothing. False
// means that nothing was connected.
bool ChatSession::trustCertificate(const CertificateQuestion& question) {
    CertificateTrust trust = CertificateTrust::fromText(readSetting(setting::ChatCertificates));
    if (question.situation != CertificateQuestion::Situation::FirstUse ||
        trust.entry(question.problem.server).kind != CertificateTrust::Kind::Unknown)
        return false;
    trust.setTrusted(question.problem.server, question.problem.fingerprint);
    // Connecting goes ahead only when the entry has really become Trusted and was written;
    // otherwise the same refusal would follow.
    if (trust.entry(question.problem.server).kind != CertificateTrust::Kind::Trusted ||
        !writeSetting(setting::ChatCertificates, trust.toText()))
        return false;
    addLine(LineKind::ServerNotice,
            QStringLiteral("Trusting the certificate %1 for %2")
                .arg(formatFingerprint(question.problem.fingerprint), question.problem.server));
    setConnectWanted(true);
    // This dials only if the wish is already set, hence the order of the two calls.
    toggleConnection();
    return true;
}

// Notes that a server has shown a verified certificate, so that a later refused one is reported as
// VerifiedBefore instead of being offered for trust. An existing entry is left alone, including a
// certificate the person trusted.
void ChatSession::rememberVerifiedServer() {
    if (!connection_->usesTls() || !connection_->certificateVerified())
        return;
    CertificateTrust trust = CertificateTrust::fromText(readSetting(setting::ChatCertificates));
    const QString server = connection_->serverKey();
    if (trust.entry(server).kind != CertificateTrust::Kind::Unknown)
        return;
    trust.setVerified(server);
    writeSetting(setting::ChatCertificates, trust.toText());
}

void ChatSession::onMessage(ChatConnection::MessageType type, const QString& sender,
                            const QString& text) {
    const QString line = QLatin1Char('<') + sender + QStringLiteral("> ") + text;
    // Actions look the same as ordinary lines. Notices are hidden together with the joins and
    // parts, and other types are dropped.
    if (type == ChatConnection::Normal || type == ChatConnection::Action)
        addLine(LineKind::Message, line);
    else if (type == ChatConnection::Notice && !hideJoinParts_)
        addLine(LineKind::Notice, line);
}

bool ChatSession::hasTalkedWith(const QString& nickname) const {
    return conversations_.contains(nickname.toCaseFolded());
}

// Keeps the names case-folded, oldest first. Taking the name out before the size check means that
// a repeat moves to the end without pushing anyone else out: with a, b, c and a again, the order
// is b, c, a.
void ChatSession::noteTalkedWith(const QString& nickname) {
    const QString folded = nickname.toCaseFolded();
    if (folded.isEmpty())
        return;
    conversations_.removeOne(folded);
    if (conversations_.size() >= maxConversations)
        conversations_.removeFirst();
    conversations_.append(folded);
}

void ChatSession::onPrivateMessage(ChatConnection::MessageType type, const QString& sender,
                                   const QString& text) {
    // Other CTCP requests (file offers among them) are not conversation.
    if (type == ChatConnection::Ctcp)
        return;
    // A private notice is shown but does not make its sender someone the person has talked with.
    if (type == ChatConnection::Normal || type == ChatConnection::Action)
        noteTalkedWith(sender);
    addLine(LineKind::Message, QLatin1Char('[') + sender + QStringLiteral("] ") + text);
}

void ChatSession::onMemberJoined(const QString& nickname) {
    // Only a JOIN comes here; the members a names reply lists were there already.
    addChannelEvent(nickname + QStringLiteral(" has joined the channel"));
}

// The shared gate for what happens among the members, so one switch hides it all. Kicks and our
// own joining go straight to addLine and stay visible.
void ChatSession::addChannelEvent(const QString& text) {
    if (!hideJoinParts_)
        addLine(LineKind::Joined, text);
}

} // namespace tunemark
