// The built-in player on the desktop's session bus as an MPRIS 2 media player, so media keys,
// panels and tools such as playerctl control it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace tunemark {

class StationArtFile;
class StationPlayer;

// Serves org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2
// under the name org.mpris.MediaPlayer2.tunemark. Live radio has no tracks to skip or seek in:
// Next, Previous, Seek and SetPosition do nothing, and Pause closes the stream (the player's
// pause) while the desktop shows it as paused. While the station connects or waits for its
// next try the desktop shows it stopped, with the player's words as the title.
class MprisService final : public QObject {
    Q_OBJECT
public:
    static inline const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.tunemark");
    static inline const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

    // Registers at once. A second running copy takes ServiceName + ".instance<pid>", as MPRIS
    // asks of a second copy; without a bus nothing is registered and nothing else changes.
    explicit MprisService(StationPlayer& player,
                          const QDBusConnection& bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);
    ~MprisService() override;

    bool isRegistered() const { return !serviceName_.isEmpty(); }
    QString serviceName() const { return serviceName_; }

    // A picture for desktops to show with the station, since stations carry none: the
    // program's own icon, kept in the cache folder while the service lives. suffix names its
    // type ("png").
    void setFallbackArt(const QByteArray& picture, const QString& suffix);
    // The playing station's own picture, a file in the cache folder, shown instead of the
    // fallback; empty: the fallback again.
    void setStationArt(const QString& file);
    QString artUrl() const { return stationArtUrl_.isEmpty() ? artUrl_ : stationArtUrl_; }

    // Whether Play has a station to start while the player has none yet: the one the person
    // selected in the window, which playWanted() asks for.
    void setStationChosen(bool chosen);
    // The desktop's Play and PlayPause: the player's last station again, else the chosen one.
    void play();
    void playPause();

    StationPlayer& player() const { return player_; }
    // What the Player interface reports, for its adaptor.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    bool canPlay() const;
    bool canPause() const;

signals:
    // Play was asked for before the player had a station: the application plays the chosen one.
    void playWanted();
    // The desktop asked for the window, or for the program to end.
    void raiseRequested();
    void quitRequested();

private:
    // What the player says while no sound comes (connecting, between tries, given up).
    QString words() const;
    void showWords();
    void changed(const QString& property);
    void announceChanges();
    void forgetArt();

    StationPlayer& player_;
    QDBusConnection bus_;
    QString serviceName_;
    std::unique_ptr<StationArtFile> art_;
    QString artUrl_;
    QString stationArtUrl_;
    bool stationChosen_ = false;
    QString shownWords_;  // words() as last announced
    quint64 track_ = 0;   // a new track id for each title
    QStringList pending_; // properties changed since the last announcement
    QTimer announceTimer_;
};

} // namespace tunemark
