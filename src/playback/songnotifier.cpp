/*
 * Turns title changes of the player into desktop notifications over D-Bus, and the buttons pressed
 * on them into signals or a recording. A title passes the checks in titleChanged(), waits if the
 * server has not yet said what it can do, and goes out through send(). The calls are asynchronous,
 * so their replies arrive later through the event loop and fill in the capabilities and the id of
 * the notification shown. That id ties the server's later signals to our notification and lets the
 * next one replace it.
 */
#include "playback/songnotifier.h"

#include "model/settings.h"
#include "playback/stationplayer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace tunemark {
namespace {

const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// Servers that take markup in the body read "&" and "<" as its start.
QString escapedBody(const QString& text, bool markup) {
    return markup ? text.toHtmlEscaped() : text;
}

} // namespace

SongNotifier::SongNotifier(StationPlayer& player, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), player_(player), bus_(bus),
      watcher_(
          new QDBusServiceWatcher(Service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this)) {
    connect(&player_, &StationPlayer::titleChanged, this, &SongNotifier::titleChanged);
    // Another server may offer other things, and knows nothing of our notification.
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &SongNotifier::serverChanged);
    if (bus_.isConnected()) {
        bus_.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(quint32, QString)));
        bus_.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(quint32, quint32)));
    }
}

void SongNotifier::setEnabled(bool on) {
    // Stored the other way round: the setting is true when notifications are off, so both
    // accessors negate it.
    writeSetting(setting::NoSongNotifications, !on);
}

bool SongNotifier::isEnabled() const {
    return !readSetting(setting::NoSongNotifications);
}

void SongNotifier::titleChanged(const QString& title) {
    // A title that fails a check here is dropped, not kept: the window going inactive later does
    // not bring it up.
    if (title.isEmpty() || windowActive_ || !bus_.isConnected() || !isEnabled())
        return;
    if (!capabilities_) {
        // Only a flag, not the title: send() reads the player's title afresh, so three titles
        // arriving during one question give one notification, with the newest.
        pending_ = true;
        askCapabilities();
        return;
    }
    send();
}

void SongNotifier::askCapabilities() {
    if (asking_)
        return;
    asking_ = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // No server: the next title asks again, since one may have started meanwhile.
        if (reply.isError()) {
            pending_ = false;
            return;
        }
        capabilities_ = reply.value();
        if (pending_) {
            pending_ = false;
            send();
        }
    });
}

// Needs capabilities_ to be set, since it is dereferenced unchecked; both callers make sure of
// that first.
void SongNotifier::send() {
    // The title may have gone (the station stopped) while the server was asked.
    const QString title = player_.title();
    if (title.isEmpty())
        return;
    const bool markup = capabilities_->contains(QStringLiteral("body-markup"));
    // A flat list of pairs, key then label; the key is what comes back in actionInvoked().
    QStringList actions;
    if (capabilities_->contains(QStringLiteral("actions")))
        actions << CopyAction << QStringLiteral("Copy title") << RecordAction
                << QStringLiteral("Record from here");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.tunemark.Tunemark"));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-tunemark.title"));

    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The order and types of these arguments are fixed by the Notify method. A shownId_ of 0 asks
    // for a new notification, any other value replaces that one.
    call << QStringLiteral("Tunemark") << shownId_
         << (stationIcon_.isEmpty() ? icon_ : stationIcon_) << title
         << escapedBody(player_.stationName(), markup) << actions << hints << ShownMs;
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, title](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<quint32> reply = *w;
                if (reply.isError())
                    return;
                // Id and title are stored together once the server has answered, so "Copy title"
                // gives the title on the notification even if the player has moved on.
                shownId_ = reply.value();
                shownTitle_ = title;
                emit notified(shownId_);
            });
}

void SongNotifier::actionInvoked(quint32 id, const QString& action) {
    // Other programs' notifications come through the same signal.
    if (id == 0 || id != shownId_)
        return;
    if (action == CopyAction)
        emit copyTitleWanted(shownTitle_);
    else if (action == RecordAction)
        emit recordingAsked(player_.startRecording());
}

void SongNotifier::notificationClosed(quint32 id, quint32) {
    // A late close of some other notification leaves the current id alone.
    if (id == shownId_)
        shownId_ = 0;
}

void SongNotifier::serverChanged() {
    // Empty capabilities make the next title ask the new server before anything is sent.
    capabilities_.reset();
    shownId_ = 0;
}

} // namespace tunemark
