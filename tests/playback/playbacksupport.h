// Fixtures of the built-in player's tests: a companion server streaming one station, the music
// folder of a temporary home, and mpv's own decoding of a file.
#pragma once

#include "playback/stationplayer.h"
#include "stationaudio.h"
#include "support/companionserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace tunemark::test {

// The player as the tests run it: no sound device, and quick second tries.
inline StationPlayer::Options silentPlayerOptions() {
    StationPlayer::Options options;
    options.audioOutput = QStringLiteral("null");
    options.firstRetryMs = 100;
    return options;
}

// Every title the companion server's streams announce.
inline QStringList tuneTitles() {
    QStringList titles;
    for (int i = 0; i < 7; ++i)
        titles << QString::fromLatin1(server::tuneTitle(i));
    return titles;
}

// tunemark-server streaming the sample tune with titles at http://<address>:8000/, as one
// station named `name`. Each test program takes a station address of its own.
class StationServer {
public:
    StationServer(QString address, QString listAddress, QByteArray name = "Late Owl Jazz")
        : address_(std::move(address)), listAddress_(std::move(listAddress)),
          name_(std::move(name)) {}

    bool start() {
        if (!dir_.isValid())
            return false;
        const QString catalogue = dir_.filePath(QStringLiteral("catalogue.txt"));
        QFile file(catalogue);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("Jazz | " + name_ + " | " + address_.toLatin1() +
                   ":8000 | 3 | 10 | 352 | 20 | 1H | \n");
        file.close();
        server_ = std::make_unique<CompanionServer>(QStringList{
            "--listen", listAddress_, "--http-port", "0", "--udp-port", "0", "--streams",
            "--catalogue", catalogue, "--motd-log", dir_.filePath(QStringLiteral("motd.log"))});
        if (!server_->start()) {
            error_ = server_->errorString();
            return false;
        }
        // Another program on the same address would leave the station silent.
        if (server_->port(QStringLiteral("stream"), address_) != 8000) {
            error_ = QStringLiteral("the station is not streamed: ") +
                     QString::fromLocal8Bit(server_->process().readAllStandardError());
            return false;
        }
        return true;
    }
    bool stop() { return server_ && server_->stop(); }
    // Standard output so far, one line per request and per stream that ended.
    QByteArray output() { return server_ ? server_->output() : QByteArray(); }
    bool waitForOutput(const QByteArray& text, int timeoutMs = 10000) {
        return server_ && server_->waitForOutput(text, timeoutMs);
    }
    QString url() const { return QStringLiteral("http://%1:8000/").arg(address_); }
    // An address of the same server's web pages (not a stream).
    QString pageUrl(const QString& path) const {
        return server_ ? QStringLiteral("http://%1:%2%3")
                             .arg(listAddress_)
                             .arg(server_->port(QStringLiteral("http"), listAddress_))
                             .arg(path)
                       : QString();
    }
    QString name() const { return QString::fromLatin1(name_); }
    QString errorString() const { return error_; }

private:
    QTemporaryDir dir_;
    QString address_;
    QString listAddress_;
    QByteArray name_;
    std::unique_ptr<CompanionServer> server_;
    QString error_;
};

// Points the XDG music folder at <home>/Music through user-dirs.dirs, as desktops set it.
inline QString useMusicFolderIn(const QString& home) {
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    const QString music = home + QStringLiteral("/Music");
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (!dirs.open(QIODevice::WriteOnly))
        return {};
    dirs.write("XDG_MUSIC_DIR=\"" + QFile::encodeName(music) + "\"\n");
    return music;
}

// The 16-bit mono samples mpv itself decodes from the file, or a description of what went
// wrong in `error`.
inline QByteArray decodeWithMpv(const QString& file, const QString& scratch, QString& error) {
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()) {
        error = QStringLiteral("mpv is not installed (scripts/setup installs it)");
        return {};
    }
    const QString decoded = scratch + QStringLiteral("/decoded.wav");
    QFile::remove(decoded);
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--ao=null", "--force-window=no",
                                      "--o=" + decoded, "--of=wav", "--oac=pcm_s16le", file});
    if (!mpv.waitForFinished(60000) || mpv.exitStatus() != QProcess::NormalExit ||
        mpv.exitCode() != 0) {
        error = QStringLiteral("mpv could not play %1: %2")
                    .arg(file, QString::fromLocal8Bit(mpv.readAll().right(2000)));
        return {};
    }
    QFile out(decoded);
    if (!out.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("mpv wrote nothing");
        return {};
    }
    const QByteArray wav = out.readAll();
    const qsizetype data = wav.indexOf("data");
    if (data < 0 || wav.size() < data + 8) {
        error = QStringLiteral("mpv wrote no audio");
        return {};
    }
    return wav.sliced(data + 8);
}

} // namespace tunemark::test
