#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tunemark::test {

// Debian's icecast2 on one loopback address and port with ffmpeg as a source of generated
// sound, announcing its public streams to a directory. As root, icecast2 drops to "nobody" (its
// log folder is handed to that user). The destructor stops both.
//
// Icecast announces a stream about a minute after its source connects, but at once when a
// configuration reload brings a directory it did not have: so it starts without one, and
// announce() adds it and reloads (SIGHUP). It touches the directory about 5 s after the add,
// then every touch period (30 s at least); it removes a stream as soon as its source stops,
// and a killed icecast2 removes nothing.
//
//     IcecastServer icecast(QStringLiteral("127.0.7.1"), 8000,
//                           QStringLiteral("http://127.0.3.100:8000/cgi-bin/yp-cgi"));
//     QVERIFY2(icecast.startAnnounced("/jazz.mp3", 128, "Smooth", "Jazz"),
//              qPrintable(icecast.errorString()));
class IcecastServer {
public:
    IcecastServer(QString address, quint16 port, QString ypUrl);
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // A mount whose bit rate icecast2 announces (ffmpeg's source does not tell it); before
    // start().
    void addMount(const QString& mount, int kbps);
    // Writes the configuration and starts icecast2; true once it accepts connections.
    bool start(int timeoutMs = 15000);
    // SIGTERM and wait.
    bool stop();
    // SIGKILL: gone without a word to the directory.
    void kill();
    // Gives icecast2 its directory and reloads it, so it announces its public streams at once.
    bool announce();
    // A broadcaster's whole set-up in one: the mount at the bit rate, icecast2 started, a source
    // on the mount with the name and genre, and the announce. False at the first step that
    // fails, with errorString().
    bool startAnnounced(const QString& mount, int kbps, const QString& name, const QString& genre);

    // Starts ffmpeg sending a 440 Hz tone as MP3 to the mount (at its bit rate, else 128
    // kbit/s), marked public with the name and genre; true once icecast2 lists the mount.
    bool startSource(const QString& mount, const QString& name, const QString& genre,
                     int timeoutMs = 15000);
    // Stops the source (icecast2 then removes the stream from the directory).
    void stopSource();
    // Sets the mount's current title through icecast2's admin interface, sent as UTF-8 and
    // said to be so, as source clients do; icecast2 then writes it in the mount's encoding.
    bool setSong(const QString& mount, const QString& song);
    // The listeners icecast2 counts on the mount now; -1 when it does not list the mount.
    int listeners(const QString& mount);

    // http://ADDRESS:PORT/mount, as icecast2 announces it.
    QString listenUrl(const QString& mount) const;
    QString address() const { return address_; }
    quint16 port() const { return port_; }
    // icecast2's error log so far, and what its process and the source wrote; for messages.
    QString diagnostics() const;
    QString errorString() const { return error_; }

    static constexpr const char* SourcePassword = "tunemark-source";
    static constexpr const char* AdminPassword = "tunemark-admin";

private:
    bool mountListed(const QString& mount);
    bool writeConfig(bool withDirectory);

    QString address_;
    quint16 port_;
    QString ypUrl_;
    QTemporaryDir dir_;
    QList<QPair<QString, int>> mounts_;
    std::unique_ptr<QProcess> icecast_;
    std::unique_ptr<QProcess> source_;
    QString error_;
};

} // namespace tunemark::test
