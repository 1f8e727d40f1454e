// The two D-Bus interfaces of MprisService, as Qt adaptors: they read and steer the service.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace tunemark {

class MprisService;

// Created with the service as its parent, so the service owns it and the bus export finds it among
// the service's children. It keeps no state of its own: the properties are constants, and the
// slots pass the wish on as a signal of the service.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit MprisRootAdaptor(MprisService& service);

    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    // Both list properties read as empty, so desktops are offered no URI scheme or file type, in
    // keeping with the empty OpenUri.
    QStringList none() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    MprisService& service_;
};

// Several properties share one getter: CanGoNext, CanGoPrevious and CanSeek all read no(). None
// has a NOTIFY signal, because MprisService sends PropertiesChanged itself.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayerAdaptor(MprisService& service);

    QString playbackStatus() const;
    // Rate, MinimumRate and MaximumRate all read this, so the range on offer is the single value
    // 1.0.
    double rate() const { return 1.0; }
    void setRate(double) {} // live radio plays at its own pace
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    // In microseconds, the unit MPRIS uses for time.
    qlonglong position() const;
    bool canPlay() const;
    bool canPause() const;
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    // Part of the interface, so the call is accepted, but it has no effect, which matches
    // CanGoNext reading false.
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    MprisService& service_;
};

} // namespace tunemark
