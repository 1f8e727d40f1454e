#pragma once

#include "livedirectory.h"
#include "streamcheck.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace tunemark::server {

// What to answer wrongly, and how, so the clients' failure handling can be exercised.
struct HttpFaults {
    int delayMs = 0; // wait this long after the request before answering
    int status = 0;  // answer every request with this status and an error page
    bool noContentLength = false;
    int bytesPerSecond = 0; // send the body no faster than this
    bool closeMidBody = false;
    QByteArray pathPrefix; // faults apply only to paths beginning with this
};

struct MotdFaults {
    int delayMs = 0;
    bool twice = false;
    bool silent = false;
};

// What one client, or many, may hold of the server; each can be set on the command line.
struct ServerLimits {
    int maxConnections = 500;                  // open HTTP connections in all
    int maxConnectionsPerAddress = 32;         // from one IPv4 address or one IPv6 /64
    int timePerAddressMs = 50;                 // of the server's time per second, each; 0: any
    int headTimeoutMs = 15000;                 // for the whole request head
    int writeTimeoutMs = 20000;                // without the client taking a byte of the answer
    qint64 motdLogMaxBytes = 16 * 1024 * 1024; // then the log moves to <log>.1; 0: no limit
};

struct ServerOptions {
    QStringList listen;
    quint16 httpPort = 8000;
    quint16 udpPort = 25636;
    bool refuseHttp = false;
    bool streams = false; // audio at every catalogue station's own address and port
    QStringList offAir;   // address:port of catalogue stations that are listed but not streamed
    QString filesDir;     // served as they are under /files/; empty: nothing there
    QString dataDir;
    QString cataloguePath;
    QString scrollerPath;
    QString bannerDir;
    QString motdReplyPath;
    QString motdLogPath;
    HttpFaults http;
    MotdFaults motd;
    ServerLimits limits;
    DirectorySettings directory;
    StreamCheckSettings streamCheck;
    QString exportDir; // write the documents there and exit
    std::optional<int> generateCount;
    std::uint32_t seed = 1;
};

// Parses the command line. On --help, --version or an error, prints and returns the exit code.
std::variant<ServerOptions, int> parseOptions(const QStringList& arguments);

} // namespace tunemark::server
