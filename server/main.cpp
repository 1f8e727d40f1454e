#include "httpserver.h"
#include "livedirectory.h"
#include "log.h"
#include "motdserver.h"
#include "options.h"
#include "site.h"
#include "streamcheck.h"

#include "platform/wholefile.h"
#include "query/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#ifdef Q_OS_UNIX
#include "signalwatcher.h"
#endif

#include <cstdio>

using namespace tunemark;
using namespace tunemark::server;

namespace {

void printError(const QString& text) {
    std::fprintf(stderr, "tunemark-server: %s\n", qPrintable(text));
}

QString endpoint(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

int generate(int count, std::uint32_t seed) {
    const QByteArray text = writeCatalogue(generateCatalogue(count, seed));
    return std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) ==
                   std::size_t(text.size())
               ? 0
               : 1;
}

int exportDocuments(Site& site, const QString& dirPath) {
    QDir dir(dirPath);
    if (!dir.mkpath(QStringLiteral("."))) {
        printError(QStringLiteral("cannot create %1").arg(dirPath));
        return 1;
    }
    for (const auto& [name, body] : site.staticDocuments()) {
        const QString path = dir.filePath(name);
        if (const auto error = writeWholeFile(path, body)) {
            printError(QStringLiteral("cannot write %1: %2").arg(path, *error));
            return 1;
        }
        logLine(QStringLiteral("wrote %1 (%2 bytes)").arg(path).arg(body.size()));
    }
    return 0;
}

// Every station of the catalogue on a loopback address gets its stream at its own address and
// port, so a player handed its playlist finds a station there. A station that cannot have its
// socket is named and left out; the rest still play.
void listenAtStations(HttpServer& http, const Site& site, const ServerOptions& options) {
    QSet<QString> taken;
    if (!options.refuseHttp) {
        for (const QString& text : options.listen)
            taken.insert(endpoint(QHostAddress(text), options.httpPort));
    }
    int streaming = 0;
    for (const CatalogueStation& entry : site.stations()) {
        const Station& station = entry.station;
        const QString name = QString::fromUtf8(station.name);
        QHostAddress address;
        bool portValid = false;
        const uint port = station.port.toUInt(&portValid);
        QString problem;
        if (!address.setAddress(QString::fromLatin1(station.address)) || !address.isLoopback())
            problem = QStringLiteral("not a loopback address");
        else if (!portValid || port == 0 || port > 65535)
            problem = QStringLiteral("no valid port");
        const QString at = endpoint(address, quint16(port));
        if (problem.isEmpty() && options.offAir.contains(at))
            problem = QStringLiteral("off the air");
        if (problem.isEmpty() && taken.contains(at))
            problem = QStringLiteral("%1 is taken by another server or station").arg(at);
        QString error;
        if (problem.isEmpty() && !http.listenStation(address, quint16(port), entry, error))
            problem = QStringLiteral("%1: %2").arg(at, error);
        if (!problem.isEmpty()) {
            printError(
                QStringLiteral("warning: station \"%1\" not streamed: %2").arg(name, problem));
            continue;
        }
        taken.insert(at);
        ++streaming;
        logLine(QStringLiteral("listening stream %1").arg(at));
    }
    logLine(
        QStringLiteral("streaming %1 of %2 stations").arg(streaming).arg(site.stations().size()));
}

int run(QCoreApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("tunemark-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TUNEMARK_VERSION));

    const auto parsed = parseOptions(QCoreApplication::arguments());
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    const ServerOptions& options = std::get<ServerOptions>(parsed);

    if (options.generateCount)
        return generate(*options.generateCount, options.seed);

    Site site;
    QStringList errors, warnings;
    const bool loaded =
        site.load(options.cataloguePath, options.scrollerPath, options.bannerDir, errors, warnings);
    site.loadLogos(QDir(options.dataDir).filePath(QStringLiteral("logos")), warnings);
    site.setFilesFolder(options.filesDir);
    for (const QString& w : std::as_const(warnings))
        printError(QStringLiteral("warning: ") + w);
    if (!loaded) {
        for (const QString& e : std::as_const(errors))
            printError(e);
        return 1;
    }
    // The live directory; an export reads one that exists and creates none.
    LiveDirectory directory(options.directory);
    const bool sqliteFile = !options.directory.location.contains(QLatin1String("://"));
    if (options.exportDir.isEmpty() || !sqliteFile ||
        QFileInfo::exists(options.directory.location)) {
        QString error;
        if (!directory.open(error)) {
            printError(error);
            return 1;
        }
        site.setDirectory(&directory);
    }
    if (!options.exportDir.isEmpty())
        return exportDocuments(site, options.exportDir);
    if (!QFileInfo(options.motdReplyPath).isReadable()) {
        printError(QStringLiteral("cannot read the message of the day reply %1")
                       .arg(options.motdReplyPath));
        return 1;
    }

#ifdef Q_OS_UNIX
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::stopRequested, &app, [](int number) {
        logLine(QStringLiteral("stopping on signal %1").arg(number));
        QCoreApplication::quit();
    });
#endif

    StreamCheck streamCheck(options.streamCheck);
    site.setStreamCheck(&streamCheck);
    HttpServer http(site, options.http, options.limits);
    MotdServer motd(options.motdReplyPath, options.motdLogPath, options.limits.motdLogMaxBytes,
                    options.motd);
    logLine(QStringLiteral("serving %1 stations and %2 banners")
                .arg(site.stationCount())
                .arg(site.bannerCount()));
    logLine(QStringLiteral("directory %1, touches every %2 s, expiry after %3 s")
                .arg(directory.shared() ? QStringLiteral("shared in PostgreSQL")
                                        : QStringLiteral("in ") + options.directory.location)
                .arg(options.directory.touchFreqSeconds)
                .arg(options.directory.expiry()));
    for (const QString& text : options.listen) {
        const QHostAddress address(text);
        QString error;
        if (options.refuseHttp) {
            logLine(QStringLiteral("refusing http %1").arg(endpoint(address, options.httpPort)));
        } else if (const quint16 port = http.listen(address, options.httpPort, error)) {
            logLine(QStringLiteral("listening http %1").arg(endpoint(address, port)));
        } else {
            printError(
                QStringLiteral("http %1: %2").arg(endpoint(address, options.httpPort), error));
            return 1;
        }
        if (const quint16 port = motd.bind(address, options.udpPort, error)) {
            logLine(QStringLiteral("listening udp %1").arg(endpoint(address, port)));
        } else {
            printError(QStringLiteral("udp %1: %2").arg(endpoint(address, options.udpPort), error));
            return 1;
        }
    }
    if (options.streams)
        listenAtStations(http, site, options);
    logLine(QStringLiteral("ready"));
    return app.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int code = run(app);
    // Whatever is still waiting for standard output gets a moment, not a promise: a reader
    // that has stopped reading must not keep the server from exiting.
    flushLog(2000);
    return code;
}
