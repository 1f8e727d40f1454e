// tunemark-server under load. First, how long a listener's requests take (their 99th
// percentile) while one address, then ten, keep their whole connection quota busy on the
// heaviest paths of a 100,000-station directory and ask again the moment an answer ends,
// refusals included. Then how many list requests a second the server answers against Debian's
// nginx serving the same document from a file, with one worker as the server has one thread,
// to the same client in the same run.
#include "benchserver.h"
#include "loadclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int DirectoryStations = 100000;
constexpr int ListStations = 2000;
constexpr int Quota = 32; // the server's connections per address
const char* const DirectoryServer = "127.2.40.1";
const char* const ListServer = "127.2.40.2";
const char* const NginxServer = "127.2.43.1";
const char* const Listener = "127.2.42.1";

// What a listener's program asks: the stations of a tag most played first, and a genre's list.
const std::vector<std::string> listenerPaths{
    "/json/stations/search?tag=jazz&hidebroken=true&order=clickcount&reverse=true&limit=100",
    "/scroller.txt",
};
// The answers that cost the server most: searches over every name, the whole directory as
// JSON, as yp.xml and as a list, and a tag of many stations.
const std::vector<std::string> heavyPaths{
    "/json/stations/search?name=zzzz&order=name",
    "/json/stations/search?name=a&order=name&limit=100000",
    "/json/stations/search?order=clickcount&reverse=true",
    "/yp.xml",
    "/info-",
    "/json/stations/bytag/rock",
};

std::vector<sockaddr_in> sources(const char* prefix, int count) {
    std::vector<sockaddr_in> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(bench::endpoint((std::string(prefix) + std::to_string(i)).c_str(), 0));
    return out;
}

struct Latencies {
    double p99 = -1;
    int refused = 0; // listener requests not answered 200
    long flooded = 0;
    long floodRefused = 0;
};

// The listener's 99th percentile over `requests` requests a few milliseconds apart, while
// `addresses` addresses flood the server.
Latencies listenerWhileFlooded(int addresses, int requests) {
    const sockaddr_in server = bench::endpoint(DirectoryServer, 8000);
    const sockaddr_in listener = bench::endpoint(Listener, 0);
    Latencies out;
    bench::RequestFlood flood(sources("127.2.41.", addresses), Quota, server, heavyPaths,
                              std::min(addresses, 4) + 1);
    if (addresses > 0) {
        flood.start();
        // Past any first burst a fresh budget allows.
        std::this_thread::sleep_for(3s);
        flood.resetCounts();
    }
    std::vector<double> ms;
    for (int i = 0; i < requests; ++i) {
        const bench::Fetched f =
            bench::fetch(listener, server, listenerPaths[std::size_t(i) % listenerPaths.size()]);
        if (f.status != 200)
            ++out.refused;
        ms.push_back(f.ms);
        std::this_thread::sleep_for(5ms);
    }
    out.flooded = flood.answered();
    out.floodRefused = flood.refused();
    flood.stop();
    std::sort(ms.begin(), ms.end());
    out.p99 = ms[std::size_t(std::ceil(0.99 * double(ms.size()))) - 1];
    return out;
}

// Answers of 200 a second from the server, by 64 clients of addresses of their own.
double requestsPerSecond(const char* address, const std::string& path) {
    bench::RequestFlood flood(sources("127.2.44.", 64), 1, bench::endpoint(address, 8000), {path},
                              2);
    flood.start();
    std::this_thread::sleep_for(500ms);
    flood.resetCounts();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const long answered = flood.answered();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long failed = flood.failed() + flood.refused();
    flood.stop();
    if (failed > answered / 100) {
        std::fprintf(stderr, "server bench: %s: %ld requests not answered 200\n", address, failed);
        return -1;
    }
    return double(answered) / seconds;
}

// Debian's nginx on loopback, as an unprivileged user can run it: its own configuration,
// pid file, logs and temporary folders in a folder of the bench's.
class Nginx {
public:
    // Serves the document at the path ("/name").
    bool start(const QByteArray& document, const std::string& path) {
        const QString name = QString::fromStdString(path.substr(1));
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup |
                                               QFile::ExeGroup);
        const QString root = dir_.filePath(QStringLiteral("www"));
        QDir().mkpath(root);
        QFile doc(root + QLatin1Char('/') + name);
        if (!doc.open(QIODevice::WriteOnly) || doc.write(document) != document.size())
            return false;
        doc.close();
        const QString d = dir_.path();
        const QString conf = QStringLiteral("daemon off;\n"
                                            "worker_processes 1;\n"
                                            "pid %1/nginx.pid;\n"
                                            "error_log %1/error.log;\n"
                                            "events { worker_connections 1024; }\n"
                                            "http {\n"
                                            "    access_log %1/access.log;\n"
                                            "    client_body_temp_path %1/body;\n"
                                            "    proxy_temp_path %1/proxy;\n"
                                            "    fastcgi_temp_path %1/fastcgi;\n"
                                            "    uwsgi_temp_path %1/uwsgi;\n"
                                            "    scgi_temp_path %1/scgi;\n"
                                            "    default_type text/plain;\n"
                                            "    sendfile on;\n"
                                            "    server {\n"
                                            "        listen %2:8000;\n"
                                            "        root %3;\n"
                                            "    }\n"
                                            "}\n")
                                 .arg(d, QString::fromLatin1(NginxServer), root);
        QFile file(dir_.filePath(QStringLiteral("nginx.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0)
            return false;
        file.close();
        const QString nginx =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin"});
        if (nginx.isEmpty())
            return false;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("output.log")));
        process_.start(nginx, {"-e", dir_.filePath(QStringLiteral("error.log")), "-p", d, "-c",
                               file.fileName()});
        if (!process_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 50; ++i) {
            const bench::Fetched f = bench::fetch(bench::endpoint(Listener, 0),
                                                  bench::endpoint(NginxServer, 8000), path, 1000);
            if (f.status == 200)
                return f.body == document.toStdString();
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    ~Nginx() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
        }
    }
    QString log() {
        QFile f(dir_.filePath(QStringLiteral("error.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

// Runs the work on a thread of its own while this one runs the event loop, which keeps reading
// the servers' logs.
void runBeside(QCoreApplication& app, const std::function<void()>& work) {
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int code = 0;

    BenchServer directory(DirectoryStations, {QString::fromLatin1(DirectoryServer)});
    if (!directory.start()) {
        std::fprintf(stderr, "server bench: %s\n", qPrintable(directory.error()));
        return 1;
    }
    Latencies quiet, one, ten;
    runBeside(app, [&] {
        // The documents and the index are made once, before anything is timed.
        for (const std::string& path : heavyPaths)
            bench::fetch(bench::endpoint(Listener, 0), bench::endpoint(DirectoryServer, 8000), path,
                         30000);
        quiet = listenerWhileFlooded(0, 200);
        one = listenerWhileFlooded(1, 1000);
        ten = listenerWhileFlooded(10, 1000);
    });
    for (const Latencies* l : {&quiet, &one, &ten}) {
        if (l->refused > 0) {
            std::fprintf(stderr, "server bench: %d listener requests not answered 200\n",
                         l->refused);
            code = 1;
        }
    }
    std::printf("server p99 ms, nobody else asking: %.1f\n", quiet.p99);
    std::printf("server p99 ms while one address uses its quota: %.1f (bar 50)\n", one.p99);
    std::printf("  (the address: %ld answered, %ld refused)\n", one.flooded, one.floodRefused);
    std::printf("server p99 ms while ten addresses use their quota: %.1f (bar 50)\n", ten.p99);
    std::printf("  (the addresses: %ld answered, %ld refused)\n", ten.flooded, ten.floodRefused);

    BenchServer lists(ListStations, {QString::fromLatin1(ListServer)});
    if (!lists.start()) {
        std::fprintf(stderr, "server bench: %s\n", qPrintable(lists.error()));
        return 1;
    }
    const std::string path = "/info-Jazz";
    QByteArray document;
    runBeside(app, [&] {
        const bench::Fetched f =
            bench::fetch(bench::endpoint(Listener, 0), bench::endpoint(ListServer, 8000), path);
        if (f.status == 200)
            document = QByteArray::fromStdString(f.body);
    });
    Nginx nginx;
    if (document.isEmpty() || !nginx.start(document, path)) {
        std::fprintf(stderr, "server bench: nginx did not serve the list: %s\n",
                     qPrintable(nginx.log()));
        return 1;
    }
    double ours = -1, theirs = -1;
    runBeside(app, [&] {
        // In turns, the better of two each, so a neighbour's burst weighs less.
        for (int round = 0; round < 2; ++round) {
            ours = std::max(ours, requestsPerSecond(ListServer, path));
            theirs = std::max(theirs, requestsPerSecond(NginxServer, path));
        }
    });
    if (ours <= 0 || theirs <= 0)
        return 1;
    std::printf("server /info requests/s: %.0f, nginx: %.0f (%lld bytes)\n", ours, theirs,
                static_cast<long long>(document.size()));
    std::printf("server /info requests/s vs nginx: %.2f (bar >= 0.5)\n", ours / theirs);
    return code;
}
