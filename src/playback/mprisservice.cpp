/*
 * Puts a StationPlayer on D-Bus. Signals from the player mark property names as changed, a timer
 * gathers the names, and one PropertiesChanged message carries the values they have by then.
 * Requests from the bus come the other way, through the two adaptors at the end, which forward
 * them to the service or straight to the player. Status, metadata and volume are read from the
 * player whenever they are needed, so an answer to a query and an announcement follow the same
 * rules. An empty serviceName_ stands for not being on the bus, and announcements are then
 * dropped.
 */
#include "playback/mprisservice.h"

#include "playback/mprisadaptors.h"
#include "playback/stationart.h"
#include "playback/stationplayer.h"

#include <tunemark/version.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tunemark {
namespace {

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

MprisService::MprisService(StationPlayer& player, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), player_(player), bus_(bus) {
    // ExportAdaptors looks for adaptors among the children of the registered object, so both must
    // exist before registerObject() below. As children they are also deleted with the service.
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
    // Changes that come together (a new station, its state and its title) go out as one signal.
    announceTimer_.setSingleShot(true);
    // Zero makes the timer fire when control is back in the event loop, after the player has sent
    // the whole group of signals.
    announceTimer_.setInterval(0);
    connect(&announceTimer_, &QTimer::timeout, this, &MprisService::announceChanges);
    // Pictures an earlier run could not remove (it was killed) go now; a running copy's stay.
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        !cache.isEmpty())
        StationArtFile::removeLeftovers(cache);

    // A state change can alter words() while the status text stays the same, as when Connecting
    // becomes Playing, so the words are compared here as well.
    connect(&player_, &StationPlayer::stateChanged, this, [this] {
        changed(QStringLiteral("PlaybackStatus"));
        changed(QStringLiteral("CanPlay"));
        changed(QStringLiteral("CanPause"));
        showWords();
    });
    connect(&player_, &StationPlayer::statusTextChanged, this, &MprisService::showWords);
    connect(&player_, &StationPlayer::stationChanged, this, [this] {
        // A new station counts as a new track even before it sends a title, since desktops tell
        // tracks apart by mpris:trackid.
        ++track_;
        changed(QStringLiteral("Metadata"));
        changed(QStringLiteral("CanPlay"));
    });
    connect(&player_, &StationPlayer::titleChanged, this, [this] {
        ++track_;
        changed(QStringLiteral("Metadata"));
    });
    connect(&player_, &StationPlayer::volumeChanged, this,
            [this] { changed(QStringLiteral("Volume")); });

    // The object goes up before the name is claimed, so a client that sees the name appear finds
    // the object already there.
    if (!bus_.isConnected() ||
        !bus_.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    if (bus_.registerService(ServiceName)) {
        serviceName_ = ServiceName;
    } else {
        // The plain name is taken, so the process id makes this one unique: process 4711 asks for
        // a name ending in ".instance4711".
        const QString instance = ServiceName + QStringLiteral(".instance") +
                                 QString::number(QCoreApplication::applicationPid());
        if (bus_.registerService(instance))
            serviceName_ = instance;
    }
    // Neither name was granted. The destructor cleans up only when a name is held, so the object
    // has to be withdrawn here.
    if (serviceName_.isEmpty())
        bus_.unregisterObject(ObjectPath);
}

MprisService::~MprisService() {
    if (isRegistered()) {
        bus_.unregisterService(serviceName_);
        bus_.unregisterObject(ObjectPath);
    }
    forgetArt();
}

// Playing only while sound comes: connecting and waiting between tries are heard as silence.
QString MprisService::playbackStatus() const {
    switch (player_.state()) {
    case StationPlayer::State::Playing:
    case StationPlayer::State::Buffering:
        return QStringLiteral("Playing");
    case StationPlayer::State::Paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QString MprisService::words() const {
    switch (player_.state()) {
    case StationPlayer::State::Connecting:
    case StationPlayer::State::Reconnecting:
    case StationPlayer::State::Failed:
        return player_.statusText();
    // While playing, buffering or paused there are no words, and metadata() shows the title
    // instead.
    default:
        return {};
    }
}

void MprisService::showWords() {
    const QString now = words();
    // Both stateChanged and statusTextChanged lead here; comparing with the last words keeps
    // Metadata from being sent again for a text the desktop already has.
    if (now == shownWords_)
        return;
    shownWords_ = now;
    changed(QStringLiteral("Metadata"));
}

bool MprisService::canPlay() const {
    return player_.hasStation() || stationChosen_;
}

void MprisService::setStationChosen(bool chosen) {
    if (chosen == stationChosen_)
        return;
    stationChosen_ = chosen;
    changed(QStringLiteral("CanPlay"));
}

// Does nothing when the player has no station and none is chosen, which is the case in which
// canPlay() is false.
void MprisService::play() {
    if (player_.hasStation())
        player_.play();
    else if (stationChosen_)
        emit playWanted();
}

// The key does what the desktop shows it will: between tries the station is silent, so the
// key plays (tries now) rather than pausing.
void MprisService::playPause() {
    if (playbackStatus() == QLatin1String("Playing"))
        player_.pause();
    else
        play();
}

bool MprisService::canPause() const {
    return player_.isActive();
}

QVariantMap MprisService::metadata() const {
    QVariantMap m;
    if (!player_.hasStation())
        return m;
    const QString station = player_.stationName();
    const QString title = player_.title();
    // MPRIS wants the id as an object path, not a string, hence the wrapped type. With track_ at 3
    // the path ends in "/Track/3".
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(
                 QDBusObjectPath(QStringLiteral("/org/tunemark/Tunemark/Track/%1").arg(track_))));
    // While nothing plays, what the strip says takes the title's place, so the desktop tells
    // why it is silent.
    const QString said = words();
    // The player's words come before the title, and the title before the station name. When only
    // the name is left, the artist is omitted below so that it does not appear twice.
    const QString shown = !said.isEmpty() ? said : !title.isEmpty() ? title : station;
    m.insert(QStringLiteral("xesam:title"), shown);
    if (!said.isEmpty())
        m.insert(QStringLiteral("xesam:comment"), QStringList{said});
    // Panels show the artist under the title; for radio that line names the station.
    if (shown != station)
        m.insert(QStringLiteral("xesam:artist"), QStringList{station});
    m.insert(QStringLiteral("xesam:album"), station);
    m.insert(QStringLiteral("xesam:url"), player_.stationUrl());
    if (!artUrl().isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), artUrl());
    return m;
}

void MprisService::setFallbackArt(const QByteArray& picture, const QString& suffix) {
    // The old picture goes first, so with an empty picture or no usable folder there is no
    // fallback left for artUrl() to return.
    forgetArt();
    if (picture.isEmpty())
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    art_ = StationArtFile::write(folder, picture, suffix);
    if (!art_)
        return;
    artUrl_ = QUrl::fromLocalFile(art_->path()).toString();
    changed(QStringLiteral("Metadata"));
}

void MprisService::setStationArt(const QString& file) {
    const QString url = file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
    if (url == stationArtUrl_)
        return;
    stationArtUrl_ = url;
    changed(QStringLiteral("Metadata"));
}

void MprisService::forgetArt() {
    art_.reset();
    artUrl_.clear();
}

void MprisService::changed(const QString& property) {
    // Only the name is queued, once; its value is read when the announcement is built, so several
    // changes in a row send just the last value.
    if (!pending_.contains(property))
        pending_.append(property);
    announceTimer_.start();
}

void MprisService::announceChanges() {
    if (!isRegistered()) {
        pending_.clear();
        return;
    }
    QVariantMap properties;
    // The list is emptied before the loop, so a change noted while the values are read waits for
    // the next announcement instead of altering the list being walked.
    for (const QString& name : std::exchange(pending_, {})) {
        // A name without a branch here is left out of the message, so a new property passed to
        // changed() needs one too.
        if (name == QLatin1String("PlaybackStatus"))
            properties.insert(name, playbackStatus());
        else if (name == QLatin1String("Metadata"))
            properties.insert(name, metadata());
        else if (name == QLatin1String("Volume"))
            properties.insert(name, player_.volume() / 100.0);
        else if (name == QLatin1String("CanPlay"))
            properties.insert(name, canPlay());
        else if (name == QLatin1String("CanPause"))
            properties.insert(name, canPause());
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of properties whose values
    // are not sent. The last list is empty but belongs to the signal's signature.
    signal << PlayerInterface << properties << QStringList();
    bus_.send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Tunemark");
}

QString MprisRootAdaptor::desktopEntry() const {
    return QStringLiteral(TUNEMARK_APP_ID);
}

void MprisRootAdaptor::Raise() {
    emit service_.raiseRequested();
}

void MprisRootAdaptor::Quit() {
    emit service_.quitRequested();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return service_.playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return service_.metadata();
}

double MprisPlayerAdaptor::volume() const {
    return service_.player().volume() / 100.0;
}

void MprisPlayerAdaptor::setVolume(double volume) {
    // MPRIS counts volume from 0.0 to 1.0, the player from 0 to 100. A request for 1.5 is cut to
    // 100, and rounding matters: 0.29 * 100 is slightly under 29 in floating point and would be
    // truncated to 28.
    service_.player().setVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

qlonglong MprisPlayerAdaptor::position() const {
    const auto seconds = service_.player().timePosition();
    // MPRIS positions are in microseconds, so 2.5 s becomes 2500000; without a known position the
    // answer is 0.
    return seconds ? qlonglong(*seconds * 1e6) : 0;
}

bool MprisPlayerAdaptor::canPlay() const {
    return service_.canPlay();
}

bool MprisPlayerAdaptor::canPause() const {
    return service_.canPause();
}

void MprisPlayerAdaptor::Pause() {
    service_.player().pause();
}

void MprisPlayerAdaptor::PlayPause() {
    service_.playPause();
}

void MprisPlayerAdaptor::Stop() {
    service_.player().stop();
}

void MprisPlayerAdaptor::Play() {
    service_.play();
}

} // namespace tunemark
