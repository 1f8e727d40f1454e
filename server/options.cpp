#include "options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

#ifndef TUNEMARK_SERVER_DATA_DIR
#define TUNEMARK_SERVER_DATA_DIR "data"
#endif
#ifndef TUNEMARK_SERVER_INSTALLED_DATA_DIR
#define TUNEMARK_SERVER_INSTALLED_DATA_DIR "../share/tunemark-server"
#endif

namespace tunemark::server {
namespace {

const char* const description =
    "Serves Tunemark's own protocols on this machine: station lists (GET /info-<genre>), the\n"
    "news ticker (GET /scroller.txt), banners and their click page, the product's web pages and\n"
    "the message of the day (UDP). It is also a directory stream servers such as Icecast announce\n"
    "their streams to (POST /cgi-bin/yp-cgi), whose streams join the lists, /yp.xml and the\n"
    "Radio Browser paths (/json/...). Runs in the foreground and logs one line per request on\n"
    "standard output. After start it prints one \"listening <http|udp> <address>:<port>\" line "
    "per\n"
    "socket and then \"ready\". SIGINT or SIGTERM stops it.\n"
    "\n"
    "Fault options change every answer of this run, so clients' error handling can be tested.";

std::optional<int> intValue(const QCommandLineParser& p, const QString& name, int min, int max,
                            QString& error) {
    if (!p.isSet(name))
        return std::nullopt;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        error = QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                    .arg(name)
                    .arg(min)
                    .arg(max)
                    .arg(p.value(name));
        return std::nullopt;
    }
    return v;
}

// An installed server finds its data where the install put it beside the binary (a package's
// /usr/share/tunemark-server, or under any prefix of `cmake --install`); one run from its build
// folder uses the sources' own.
QString defaultDataDir() {
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                        QLatin1String(TUNEMARK_SERVER_INSTALLED_DATA_DIR));
    if (QFileInfo::exists(installed + QStringLiteral("/catalogue.txt")))
        return installed;
    return QStringLiteral(TUNEMARK_SERVER_DATA_DIR);
}

} // namespace

std::variant<ServerOptions, int> parseOptions(const QStringList& arguments) {
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(description));
    p.addHelpOption();
    p.addVersionOption();
    const QString dataDefault = defaultDataDir();
    p.addOptions({
        {"listen", "Address to serve on; repeat for several (default 127.0.0.1 and 127.0.0.2).",
         "address"},
        {"http-port", "TCP port of every web endpoint (default 8000; 0 picks a free one).", "port"},
        {"udp-port", "UDP port of the message of the day (default 25636; 0 picks a free one).",
         "port"},
        {"data",
         "Folder with catalogue.txt, scroller.txt, motd.txt and banners/ (default " + dataDefault +
             ").",
         "dir"},
        {"catalogue", "Station catalogue (default <data>/catalogue.txt).", "file"},
        {"scroller", "News ticker document (default <data>/scroller.txt).", "file"},
        {"banners",
         "Folder of GIF and JPEG banners, served in name order (default <data>/banners).", "dir"},
        {"motd-reply", "Message of the day reply (default <data>/motd.txt).", "file"},
        {"motd-log",
         "File each MOTD request, TIME report and rejected datagram is appended to "
         "(default tunemark-motd.log in the current folder).",
         "file"},
        {"max-connections",
         "Open HTTP connections at most (default 500); when full, the connection that has "
         "waited longest for its request makes room.",
         "count"},
        {"max-per-address",
         "Open HTTP connections from one IPv4 address or IPv6 /64 at most (default 32).", "count"},
        {"time-per-address",
         "Milliseconds of the server's time one IPv4 address or IPv6 /64 may take each second "
         "(default 50; 0: no limit); past it, its requests are answered 429 with Retry-After.",
         "ms"},
        {"head-timeout", "Milliseconds a client has for its whole request head (default 15000).",
         "ms"},
        {"write-timeout",
         "Milliseconds an answer may wait for the client to take more of it (default 20000).",
         "ms"},
        {"streams",
         "Also stream audio at the address and port of every catalogue station on a loopback "
         "address, as the stations' own servers would (an endless WAV stream on any path)."},
        {"off-air",
         "With --streams, list the catalogue stations at this address:port but stream nothing "
         "there, so connections to them are refused, as to a station off the air; repeat for "
         "several.",
         "address:port"},
        {"files",
         "Serve the files of this folder and its subfolders as they are under /files/ (an HLS "
         "stream's playlists and segments, say).",
         "dir"},
        {"motd-log-max",
         "Bytes the message log may reach before it moves to <log>.1, replacing the older one "
         "(default 16777216; 0: no limit).",
         "bytes"},
        {"delay", "Fault: answer each HTTP request only after this many milliseconds.", "ms"},
        {"refuse", "Fault: do not listen on HTTP at all, so connections are refused."},
        {"http-status", "Fault: answer each HTTP request with this status and a small error page.",
         "code"},
        {"no-content-length", "Fault: send no Content-Length header; closing ends the body."},
        {"slow", "Fault: send each HTTP body at this many bytes per second.", "bytes"},
        {"close-mid-body", "Fault: close the connection after half of each HTTP body."},
        {"fault-path", "Apply the HTTP faults only to paths beginning with this (default: all).",
         "prefix"},
        {"motd-delay", "Fault: send each message of the day reply after this many milliseconds.",
         "ms"},
        {"motd-twice", "Fault: send each message of the day reply twice."},
        {"motd-silent", "Fault: log message of the day requests but never reply."},
        {"directory",
         "Where the live directory of announced streams is kept: an SQLite file (default "
         "tunemark-directory.sqlite in the current folder), or postgresql://user[:password]@host"
         "[:port]/database for a directory several servers share.",
         "location"},
        {"yp-touch-freq",
         "Seconds stream servers are told to wait between touches (default 60, at least 30).",
         "seconds"},
        {"yp-expiry", "Seconds after its last touch a listing expires (default 3 touch periods).",
         "seconds"},
        {"yp-max-per-address", "Listings one announcing IPv4 address or IPv6 /64 may hold (default 20).", "count"},
        {"yp-max-listings", "Listings in all (default 100000).", "count"},
        {"yp-private-streams",
         "List streams on loopback, private and link-local addresses whoever announces them "
         "(they are still asked for audio); for a directory on a private network. Without it, "
         "only an announcer on the same network may list them."},
        {"yp-no-stream-check",
         "List a stream whose address the rules allow without first asking it for audio, "
         "whoever announces it."},
        {"yp-check-timeout",
         "Milliseconds the directory waits for an announced stream to answer with audio, its "
         "host name lookup included (default 4000).",
         "ms"},
        {"yp-checks-per-address",
         "Stream checks one announcing IPv4 address or IPv6 /64 may have waiting at once "
         "(default 4).",
         "count"},
        {"export",
         "Write the list document of every genre (info-, info-Talk, ...), yp.xml and "
         "scroller.txt into this folder, then exit.",
         "dir"},
        {"generate",
         "Write a synthetic catalogue of this many stations to standard output, then "
         "exit.",
         "count"},
        {"seed", "Seed of --generate (default 1); the same seed gives the same catalogue.",
         "number"},
    });
    p.process(arguments); // exits on --help, --version and unknown options

    if (!p.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tunemark-server: unexpected argument \"%s\"\n",
                     qPrintable(p.positionalArguments().first()));
        return 2;
    }
    ServerOptions o;
    QString error;
    o.listen = p.values("listen");
    if (o.listen.isEmpty())
        o.listen = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    for (const QString& a : std::as_const(o.listen)) {
        if (QHostAddress(a).isNull()) {
            error = QStringLiteral("--listen needs an IP address, not \"%1\"").arg(a);
            break;
        }
    }
    o.httpPort = quint16(intValue(p, "http-port", 0, 65535, error).value_or(o.httpPort));
    o.udpPort = quint16(intValue(p, "udp-port", 0, 65535, error).value_or(o.udpPort));
    o.refuseHttp = p.isSet("refuse");
    o.offAir = p.values("off-air");
    o.filesDir = p.value("files");
    o.streams = p.isSet("streams");
    o.dataDir = p.isSet("data") ? p.value("data") : dataDefault;
    const QDir data(o.dataDir);
    auto pathOr = [&](const char* name, const char* file) {
        return p.isSet(name) ? p.value(name) : data.filePath(QLatin1String(file));
    };
    o.cataloguePath = pathOr("catalogue", "catalogue.txt");
    o.scrollerPath = pathOr("scroller", "scroller.txt");
    o.bannerDir = pathOr("banners", "banners");
    o.motdReplyPath = pathOr("motd-reply", "motd.txt");
    o.motdLogPath = p.isSet("motd-log") ? p.value("motd-log") : QStringLiteral("tunemark-motd.log");

    o.http.delayMs = intValue(p, "delay", 0, 3600000, error).value_or(0);
    o.http.status = intValue(p, "http-status", 100, 999, error).value_or(0);
    o.http.noContentLength = p.isSet("no-content-length");
    o.http.bytesPerSecond = intValue(p, "slow", 1, 1 << 30, error).value_or(0);
    o.http.closeMidBody = p.isSet("close-mid-body");
    o.http.pathPrefix = p.value("fault-path").toLatin1();
    o.motd.delayMs = intValue(p, "motd-delay", 0, 3600000, error).value_or(0);
    o.motd.twice = p.isSet("motd-twice");
    o.motd.silent = p.isSet("motd-silent");
    ServerLimits& l = o.limits;
    l.maxConnections = intValue(p, "max-connections", 1, 100000, error).value_or(l.maxConnections);
    l.maxConnectionsPerAddress =
        intValue(p, "max-per-address", 1, 100000, error).value_or(l.maxConnectionsPerAddress);
    l.timePerAddressMs =
        intValue(p, "time-per-address", 0, 1000, error).value_or(l.timePerAddressMs);
    l.headTimeoutMs = intValue(p, "head-timeout", 100, 3600000, error).value_or(l.headTimeoutMs);
    l.writeTimeoutMs = intValue(p, "write-timeout", 100, 3600000, error).value_or(l.writeTimeoutMs);
    if (p.isSet("motd-log-max")) {
        bool ok = false;
        l.motdLogMaxBytes = p.value("motd-log-max").toLongLong(&ok);
        if (!ok || l.motdLogMaxBytes < 0)
            error = QStringLiteral("--motd-log-max needs a whole number of bytes, 0 or more");
    }
    DirectorySettings& d = o.directory;
    if (p.isSet("directory"))
        d.location = p.value("directory");
    d.touchFreqSeconds =
        intValue(p, "yp-touch-freq", 30, 86400, error).value_or(d.touchFreqSeconds);
    d.expirySeconds = intValue(p, "yp-expiry", 1, 7 * 86400, error).value_or(0);
    d.maxPerAddress = intValue(p, "yp-max-per-address", 1, 100000, error).value_or(d.maxPerAddress);
    d.maxListings = intValue(p, "yp-max-listings", 1, 10000000, error).value_or(d.maxListings);
    StreamCheckSettings& c = o.streamCheck;
    c.privateStreams = p.isSet("yp-private-streams");
    c.verify = !p.isSet("yp-no-stream-check");
    c.timeoutMs = intValue(p, "yp-check-timeout", 100, 10000, error).value_or(c.timeoutMs);
    c.perAnnouncer = intValue(p, "yp-checks-per-address", 1, 100, error).value_or(c.perAnnouncer);
    o.exportDir = p.value("export");
    o.generateCount = intValue(p, "generate", 0, 100000000, error);
    if (p.isSet("seed")) {
        bool ok = false;
        o.seed = p.value("seed").toUInt(&ok);
        if (!ok)
            error = QStringLiteral("--seed needs a whole number from 0 to 4294967295");
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "tunemark-server: %s\n", qPrintable(error));
        return 2;
    }
    return o;
}

} // namespace tunemark::server
