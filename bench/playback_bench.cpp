// What listening inside Tunemark costs: the built-in player with its strip on show (offscreen)
// playing a station of the companion server, against the mpv command line playing the same
// stream, both without a sound device (ao=null). Each measures percent of one core of process
// time (user + system, mpv's own threads included) over wall time, twice in turn; the lower of
// each pair counts, so a neighbour's burst on a shared machine weighs less.
//
// Before that, what listening holds in memory: the resident set of this process before the
// first play, after 30 s of the station and a few seconds after the stop, against the mpv
// command line's after 30 s of the same stream.
//
// Then how soon a station is heard: from the play call (what a double-click does) to mpv's
// first "playback-restart" of the stream, against the mpv command line from its start to the
// same event, read from its IPC socket; the best of five each, in turn.
//
// Arguments name the parts to run ("memory", "first-audio", "cpu"); without any, all run.
#include "platform/memoryreuse.h"
#include "playback/playerstrip.h"
#include "playback/stationplayer.h"
#include "processclock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int WarmUpMs = 3000;
constexpr int MeasureMs = 15000;
constexpr int ListenMs = 30000;
constexpr int AfterStopMs = 3000;
constexpr int FirstAudioRounds = 5;
constexpr int FirstAudioLimitMs = 10000;
const QString StationAddress = QStringLiteral("127.1.253.1");

// User and system time of another process, from /proc/<pid>/stat.
double childSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.sliced(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// Resident set in KiB of a process, from /proc/<pid>/status; -1 when it is gone.
long long residentKiB(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The built-in player with its strip on screen, as the window has it, without a sound device.
struct ShownPlayer {
    static tunemark::StationPlayer::Options silent() {
        tunemark::StationPlayer::Options options;
        options.audioOutput = QStringLiteral("null");
        return options;
    }
    ShownPlayer() : player(silent()), strip(player) {
        strip.resize(800, 32);
        strip.show();
    }
    tunemark::StationPlayer player;
    tunemark::PlayerStrip strip;
};

struct TunemarkMemory {
    long long beforePlay = -1;
    long long playing = -1;
    long long afterStop = -1;
};

TunemarkMemory tunemarkMemory(const QString& url) {
    TunemarkMemory memory;
    ShownPlayer shown;
    tunemark::StationPlayer& player = shown.player;
    runFor(1000);
    const QString self = QStringLiteral("self");
    memory.beforePlay = residentKiB(self);
    player.play(QStringLiteral("Late Owl Jazz"), url);
    runFor(ListenMs);
    if (player.state() != tunemark::StationPlayer::State::Playing) {
        std::fprintf(stderr, "playback: the built-in player is not playing: %s\n",
                     qPrintable(player.statusText()));
        return {};
    }
    memory.playing = residentKiB(self);
    player.stop();
    runFor(AfterStopMs);
    memory.afterStop = residentKiB(self);
    return memory;
}

long long mpvMemory(const QString& url) {
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--ao=null", "--no-video", "--really-quiet", url});
    if (!mpv.waitForStarted(10000))
        return -1;
    runFor(ListenMs);
    const long long kib =
        mpv.state() == QProcess::Running ? residentKiB(QString::number(mpv.processId())) : -1;
    mpv.terminate();
    mpv.waitForFinished(5000);
    return kib;
}

double tunemarkPercent(const QString& url) {
    ShownPlayer shown;
    tunemark::StationPlayer& player = shown.player;
    player.play(QStringLiteral("Late Owl Jazz"), url);
    runFor(WarmUpMs);
    if (player.state() != tunemark::StationPlayer::State::Playing) {
        std::fprintf(stderr, "playback: the built-in player is not playing: %s\n",
                     qPrintable(player.statusText()));
        return -1;
    }
    QElapsedTimer wall;
    wall.start();
    const double before = processSeconds();
    runFor(MeasureMs);
    const double percent = 100.0 * (processSeconds() - before) / (double(wall.elapsed()) / 1000.0);
    return player.state() == tunemark::StationPlayer::State::Playing ? percent : -1;
}

double mpvPercent(const QString& url) {
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--ao=null", "--no-video", "--really-quiet", url});
    if (!mpv.waitForStarted(10000))
        return -1;
    runFor(WarmUpMs);
    QElapsedTimer wall;
    wall.start();
    const double before = childSeconds(mpv.processId());
    runFor(MeasureMs);
    const double after = childSeconds(mpv.processId());
    const double seconds = double(wall.elapsed()) / 1000.0;
    const bool running = mpv.state() == QProcess::Running;
    mpv.terminate();
    mpv.waitForFinished(5000);
    return running && before >= 0 && after >= 0 ? 100.0 * (after - before) / seconds : -1;
}

// Milliseconds from the play call to the sound; -1 when it did not start in time.
double tunemarkFirstAudioMs(tunemark::StationPlayer& player, const QString& url) {
    QEventLoop loop;
    QElapsedTimer clock;
    double ms = -1;
    const auto started =
        QObject::connect(&player, &tunemark::StationPlayer::soundStarted, &loop, [&] {
            ms = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        });
    QTimer::singleShot(FirstAudioLimitMs, &loop, &QEventLoop::quit);
    clock.start();
    player.play(QStringLiteral("Late Owl Jazz"), url);
    loop.exec();
    QObject::disconnect(started);
    player.stop();
    runFor(1000);
    return ms;
}

// Milliseconds from starting the mpv command line to its first "playback-restart" event, read
// from the socket it serves; -1 when it never came.
double mpvFirstAudioMs(const QString& url, const QString& socketPath) {
    QFile::remove(socketPath);
    QProcess mpv;
    QElapsedTimer clock;
    clock.start();
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--ao=null", "--no-video", "--really-quiet",
                                      "--input-ipc-server=" + socketPath, url});
    // The socket is there from mpv's start, long before the stream is opened; asked for every
    // millisecond until it answers.
    QLocalSocket ipc;
    while (clock.elapsed() < FirstAudioLimitMs && mpv.state() != QProcess::NotRunning) {
        ipc.connectToServer(socketPath);
        if (ipc.waitForConnected(50))
            break;
        QThread::msleep(1);
    }
    double ms = -1;
    while (ms < 0 && ipc.state() == QLocalSocket::ConnectedState &&
           clock.elapsed() < FirstAudioLimitMs) {
        if (!ipc.canReadLine() && !ipc.waitForReadyRead(100))
            continue;
        while (ms < 0 && ipc.canReadLine()) {
            const QJsonObject message = QJsonDocument::fromJson(ipc.readLine()).object();
            if (message.value(QStringLiteral("event")).toString() ==
                QStringLiteral("playback-restart"))
                ms = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    mpv.terminate();
    mpv.waitForFinished(5000);
    return ms;
}

struct FirstAudio {
    double tunemark = -1;
    double mpv = -1;
};

// The best of each, the two taking turns.
FirstAudio firstAudio(const QString& url, const QString& socketPath) {
    ShownPlayer shown;
    tunemark::StationPlayer& player = shown.player;
    runFor(500);
    FirstAudio best;
    const auto keep = [](double& best, double ms) {
        if (ms >= 0 && (best < 0 || ms < best))
            best = ms;
    };
    for (int round = 0; round < FirstAudioRounds; ++round) {
        keep(best.mpv, mpvFirstAudioMs(url, socketPath));
        keep(best.tunemark, tunemarkFirstAudioMs(player, url));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()) {
        std::fprintf(stderr, "playback: mpv is not installed (scripts/setup installs it)\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString catalogue = dir.filePath(QStringLiteral("catalogue.txt"));
    QFile file(catalogue);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("Jazz | Late Owl Jazz | " + StationAddress.toLatin1() +
               ":8000 | 3 | 10 | 352 | 20 | 1H | \n");
    file.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(TUNEMARK_SERVER_BINARY),
                 {"--listen", "127.1.253.101", "--http-port", "0", "--udp-port", "0", "--streams",
                  "--catalogue", catalogue, "--motd-log", dir.filePath(QStringLiteral("motd")),
                  "--directory", dir.filePath(QStringLiteral("directory.sqlite"))});
    QByteArray seen;
    while (!seen.contains("ready\n")) {
        if (!server.waitForReadyRead(20000)) {
            std::fprintf(stderr, "playback: tunemark-server did not start: %s\n", seen.constData());
            return 1;
        }
        seen += server.readAll();
    }
    if (!seen.contains("listening stream " + StationAddress.toLatin1() + ":8000")) {
        std::fprintf(stderr, "playback: the station is not streamed: %s\n", seen.constData());
        return 1;
    }
    const QString url = QStringLiteral("http://%1:8000/").arg(StationAddress);

    const QStringList parts = app.arguments().mid(1);
    const auto runs = [&parts](const char* part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    const auto mib = [](long long kib) { return double(kib) / 1024.0; };

    // Memory first, so the figures start from a process that has played nothing.
    if (runs("memory")) {
        const TunemarkMemory memory = tunemarkMemory(url);
        const long long mpvKiB = mpvMemory(url);
        if (memory.afterStop < 0 || mpvKiB < 0) {
            std::fprintf(stderr, "playback: a player stopped playing during the memory run\n");
            return 1;
        }
        std::printf("mpv command line RSS MiB: %.1f\n", mib(mpvKiB));
        std::printf("before-play RSS MiB: %.1f, playing RSS MiB: %.1f, after-stop RSS MiB: %.1f\n",
                    mib(memory.beforePlay), mib(memory.playing), mib(memory.afterStop));
        std::printf("playing RSS/mpv RSS: %.2f (bar 1.3)\n",
                    double(memory.playing) / double(mpvKiB));
        std::printf("after-stop RSS/before-play RSS: %.2f (bar 1.2)\n",
                    double(memory.afterStop) / double(memory.beforePlay));
        std::fflush(stdout);
    }

    if (runs("first-audio")) {
        const FirstAudio best = firstAudio(url, dir.filePath(QStringLiteral("mpv.socket")));
        if (best.tunemark < 0 || best.mpv < 0) {
            std::fprintf(stderr,
                         "playback: a player never started to play (Tunemark %.0f ms, "
                         "mpv %.0f ms)\n",
                         best.tunemark, best.mpv);
            return 1;
        }
        std::printf("first audio/mpv first audio: %.2f (bar 1), Tunemark %.0f ms, mpv %.0f ms\n",
                    best.tunemark / best.mpv, best.tunemark, best.mpv);
        std::fflush(stdout);
    }

    if (runs("cpu")) {
        double mpv = -1;
        double tunemark = -1;
        for (int round = 0; round < 2; ++round) {
            const double m = mpvPercent(url);
            const double t = tunemarkPercent(url);
            if (m < 0 || t < 0) {
                std::fprintf(stderr, "playback: a player stopped playing during the run\n");
                return 1;
            }
            mpv = mpv < 0 ? m : std::min(mpv, m);
            tunemark = tunemark < 0 ? t : std::min(tunemark, t);
        }
        std::printf("mpv command line CPU%%: %.2f\n", mpv);
        std::printf("playing CPU%%: %.2f\n", tunemark);
        std::printf("playing CPU/mpv CPU: %.2f\n", mpv > 0 ? tunemark / mpv : 0.0);
    }
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
