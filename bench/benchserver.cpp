/*
 * Gives a benchmark a station server of its own and settings that point at it. The server binary
 * runs twice: once to write a catalogue into a temporary folder, and again, after an optional
 * rewrite of the station addresses, to serve that file until the object goes. A start counts as
 * done only when the server has printed its ready line. The settings half works through
 * environment variables and two stored list server addresses, so it belongs before the code that
 * reads them.
 */
#include "benchserver.h"

#include "model/settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

BenchServer::BenchServer(int stations, QStringList listenAddresses, QByteArray silentPrefix,
                         QStringList extraArguments)
    : stations_(stations), addresses_(std::move(listenAddresses)),
      silentPrefix_(std::move(silentPrefix)), extra_(std::move(extraArguments)) {}

BenchServer::~BenchServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
}

bool BenchServer::start() {
    const QString catalogue = dir_.filePath(QStringLiteral("catalogue.txt"));
    QProcess generator;
    generator.setStandardOutputFile(catalogue);
    generator.start(QStringLiteral(TUNEMARK_SERVER_BINARY),
                    {QStringLiteral("--generate"), QString::number(stations_)});
    // A wait that returns false covers a binary that could not start as well as one still running
    // after a minute.
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0) {
        error_ = QStringLiteral("catalogue generation failed");
        return false;
    }
    if (!silentPrefix_.isEmpty()) {
        QFile file(catalogue);
        if (!file.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("cannot read the catalogue");
            return false;
        }
        // Latin-1 turns each byte into one character and back, so the rewrite leaves bytes outside
        // the matched addresses as they were.
        QString text = QString::fromLatin1(file.readAll());
        file.close();
        text.replace(QRegularExpression(QStringLiteral(R"(\| 127\.\d+\.(\d+\.\d+):)")),
                     QStringLiteral("| ") + QString::fromLatin1(silentPrefix_) +
                         QStringLiteral(".\\1:"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text.toLatin1()) < 0) {
            error_ = QStringLiteral("cannot rewrite the catalogue");
            return false;
        }
    }
    QStringList args{
        QStringLiteral("--catalogue"), catalogue,
        QStringLiteral("--udp-port"),  QStringLiteral("0"),
        QStringLiteral("--motd-log"),  dir_.filePath(QStringLiteral("motd.log")),
        QStringLiteral("--directory"), dir_.filePath(QStringLiteral("directory.sqlite"))};
    for (const QString& a : addresses_)
        args << QStringLiteral("--listen") << a;
    args << extra_;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(TUNEMARK_SERVER_BINARY), args);
    QByteArray seen;
    // Output is gathered because a line may arrive in pieces, and "ready" counts only at the start
    // of a line. The 20 seconds apply to each wait for more output, not to the whole start. The
    // merged channels put the server's error output into the message too.
    while (!seen.contains("\nready") && !seen.startsWith("ready")) {
        if (!process_.waitForReadyRead(20000)) {
            error_ =
                QStringLiteral("tunemark-server did not start: ") + QString::fromLocal8Bit(seen);
            return false;
        }
        seen += process_.readAll();
    }
    // Request logging must not fill the pipe and stall the server.
    QObject::connect(&process_, &QProcess::readyRead, &process_, [this] { process_.readAll(); });
    return true;
}

BenchSettings::BenchSettings(const QString& listServer1, const QString& listServer2) {
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toLocal8Bit());
    // The stations' pictures and the player's art stay in the run's own folder too.
    qputenv("XDG_CACHE_HOME", dir_.filePath(QStringLiteral("cache")).toLocal8Bit());
    // The temporary folder starts out empty, so the data folder has to be made. The variables
    // above come before the two writes, which should land in this folder and not in the user's own
    // settings.
    QDir().mkpath(dataFolder());
    tunemark::writeSetting(tunemark::setting::ListServer1, listServer1.toLatin1());
    tunemark::writeSetting(tunemark::setting::ListServer2, listServer2.toLatin1());
}
