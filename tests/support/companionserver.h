#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tunemark::test {

// Runs tunemark-server for a test. Pick listen addresses of your own (127.0.x.y) so tests
// that run in parallel never meet on the fixed ports, e.g.
//
//     CompanionServer server({"--listen", "127.0.3.1", "--motd-log", dir.filePath("log")});
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//
// The destructor stops the server. Unless the arguments name a live directory (--directory),
// the server keeps one in a temporary folder of its own.
class CompanionServer {
public:
    explicit CompanionServer(QStringList arguments = {});
    ~CompanionServer();
    CompanionServer(const CompanionServer&) = delete;
    CompanionServer& operator=(const CompanionServer&) = delete;

    // Starts the server and waits until it reports every socket it listens on. False, with
    // the reason and the server's error output in errorString(), when it does not get there.
    bool start(int timeoutMs = 10000);
    // SIGTERM, then waits for the exit; true when it ended normally with exit code 0.
    bool stop(int timeoutMs = 5000);

    // "http 127.0.3.1:8000", "udp 127.0.3.1:25636", ... as the server reported them.
    const QStringList& listening() const { return listening_; }
    // The port the server reported for the protocol ("http" or "udp") on the address; 0 when
    // there is none. Useful with --http-port 0 / --udp-port 0.
    quint16 port(const QString& protocol, const QString& address) const;

    // Standard output so far: one line per request after the start-up lines.
    QByteArray output();
    // Waits until standard output holds the text; false on time-out.
    bool waitForOutput(const QByteArray& text, int timeoutMs = 5000);
    QString errorString() const { return error_; }
    QProcess& process() { return *process_; }

    static QString binaryPath();
    // The folder of the sample catalogue, ticker document, reply file and banners.
    static QString dataDirectory();

private:
    void collect();

    QTemporaryDir directoryDir_;
    QStringList arguments_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    QStringList listening_;
    QString error_;
};

} // namespace tunemark::test
