// A desktop notification for each new title while the window is in the background.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace tunemark {

class StationPlayer;

// Speaks org.freedesktop.Notifications on the session bus: the title as the summary, the
// station under it, the program's icon, and, where the notification server offers actions,
// "Copy title" and "Record from here". Each notification replaces the one before, so a
// night of music leaves one on the screen. Without a notification service it stays quiet:
// the calls fail and nothing else changes.
class SongNotifier final : public QObject {
    Q_OBJECT
public:
    static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString CopyAction = QStringLiteral("copy");
    static inline const QString RecordAction = QStringLiteral("record");
    // How long a notification stays up, in milliseconds.
    static constexpr int ShownMs = 8000;

    explicit SongNotifier(StationPlayer& player,
                          const QDBusConnection& bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);

    // The window says whether it is the active one; no notification while it is.
    void setWindowActive(bool active) { windowActive_ = active; }
    // The icon shown with each notification: a file:// address or an icon name.
    void setIcon(const QString& icon) { icon_ = icon; }
    // The playing station's own picture (a file:// address), shown instead; empty: the icon.
    void setStationIcon(const QString& icon) { stationIcon_ = icon; }
    // Remembered in the settings (value "nosongnotify", set when off).
    void setEnabled(bool on);
    bool isEnabled() const;

    // The notification on the screen now as the server numbered it; 0 when there is none.
    quint32 shownId() const { return shownId_; }

signals:
    // The person chose "Copy title" on the notification; the window has the clipboard.
    void copyTitleWanted(const QString& title);
    // "Record from here" was chosen; startRecording() has been tried, with this result.
    void recordingAsked(bool started);
    // A notification went out (the server's number), for those who watch.
    void notified(quint32 id);

private slots:
    void actionInvoked(quint32 id, const QString& action);
    void notificationClosed(quint32 id, quint32 reason);

private:
    void titleChanged(const QString& title);
    void askCapabilities();
    void send();
    void serverChanged();

    StationPlayer& player_;
    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_;
    bool windowActive_ = false;
    QString icon_;
    QString stationIcon_;
    // What the server said it can do; nothing until it answered.
    std::optional<QStringList> capabilities_;
    bool asking_ = false;
    bool pending_ = false; // a title waits for the capabilities
    quint32 shownId_ = 0;
    QString shownTitle_;
};

} // namespace tunemark
