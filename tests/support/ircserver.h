#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tunemark::test {

// A real IRC server for a test: ngircd or InspIRCd on 127.0.0.1 with a configuration written
// into a temporary folder and a port that was free when the fixture was made, e.g.
//
//     IrcServerFixture server(IrcServerFixture::Kind::Ngircd);
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     connection.connectToServer(server.address(), "alice");
//
// stop() and start() again bring it back on the same port. The destructor stops it, and the
// server also ends when the test process dies.
//
// Running as root (CI does): both servers refuse to stay root (ngircd switches to "nobody" by
// itself, which would also clear the parent-death signal; InspIRCd will not start without
// --runasroot), so the fixture starts them as "nobody" from the beginning and makes the
// temporary folder readable for that user.
class IrcServerFixture {
public:
    enum class Kind { Ngircd, InspIRCd };

    explicit IrcServerFixture(Kind kind);
    ~IrcServerFixture();
    IrcServerFixture(const IrcServerFixture&) = delete;
    IrcServerFixture& operator=(const IrcServerFixture&) = delete;

    // Also serve TLS on a second port with this certificate and key (PEM files); call before
    // the first start. Only ngircd is set up for it.
    void enableTls(const QString& certificateFile, const QString& keyFile);

    // InspIRCd only: also run Atheme's services (NickServ, SaslServ) linked to it on
    // loopback, with the IRCv3 modules loaded (sasl, server-time, echo-message, away-notify,
    // account-notify, message-tags, multi-prefix); call before the first start. start() then
    // waits until the services have linked.
    void enableServices();

    // Starts the server and waits until it listens. False, with the reason and the server's
    // output in errorString(), when it does not get there.
    bool start(int timeoutMs = 10000);
    // SIGTERM, then waits for the exit.
    bool stop(int timeoutMs = 5000);
    bool isRunning() const;

    Kind kind() const { return kind_; }
    static QString kindName(Kind kind);
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }
    // "127.0.0.1:port", the form of the chat server setting.
    QString address() const;
    // The server's name as it puts it in front of its own messages.
    QString serverName() const;
    QString errorString() const { return error_; }

private:
    bool writeConfiguration();
    bool startOnce(int timeoutMs);
    bool startServices(int timeoutMs);
    // As the server's own user: not root (see above), ends with the test.
    void prepareChild(QProcess& process) const;

    Kind kind_;
    QTemporaryDir folder_;
    std::unique_ptr<QProcess> process_;
    bool services_ = false;
    quint16 linkPort_ = 0;
    std::unique_ptr<QProcess> servicesProcess_;
    QByteArray output_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    QString certificateFile_;
    QString keyFile_;
    QString error_;
};

} // namespace tunemark::test
