/*
 * Runs a real IRC server, ngircd or InspIRCd, on loopback for tests, with Atheme services linked
 * to it on request. start() picks free ports, writes the configuration into a temporary folder,
 * launches the server in the foreground and waits until its output says it is ready and its port
 * accepts a connection; the services follow after that. TLS and services must be enabled before
 * the first start(), because that is when their ports are chosen. Later starts keep the ports, so
 * stop() and start() together make a restart that clients can reconnect to.
 */
#include "support/ircserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#include "freeport.h"

namespace tunemark::test {

namespace {

// The system folders are searched first because an ordinary user's PATH often leaves them out;
// PATH is the second choice. Empty when the server is in neither.
QString binary(IrcServerFixture::Kind kind) {
    const QString name = kind == IrcServerFixture::Kind::Ngircd ? QStringLiteral("ngircd")
                                                                : QStringLiteral("inspircd");
    const QString found = QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

// True only when the whole content was written and the rights were set. Others may read the file
// because under root the server and the services run as another user.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                               QFile::ReadOther);
}

} // namespace

IrcServerFixture::IrcServerFixture(Kind kind) : kind_(kind) {}

IrcServerFixture::~IrcServerFixture() {
    if (isRunning() && !stop(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

QString IrcServerFixture::kindName(Kind kind) {
    return kind == Kind::Ngircd ? QStringLiteral("ngircd") : QStringLiteral("InspIRCd");
}

// Useful only after start(), which picks the port on its first run.
QString IrcServerFixture::address() const {
    return host() + QLatin1Char(':') + QString::number(port_);
}

// The names must stay the same as those in writeConfiguration(); the InspIRCd one is also the
// uplink name in the services' configuration.
QString IrcServerFixture::serverName() const {
    return kind_ == Kind::Ngircd ? QStringLiteral("irc.ngircd.test")
                                 : QStringLiteral("irc.inspircd.test");
}

// Null until the first start. A process that is still starting counts as running.
bool IrcServerFixture::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

// Setting certificateFile_ is what makes the first start() pick tlsPort_, and a tlsPort_ other
// than 0 is what makes writeConfiguration() add the SSL section, which it does for ngircd.
void IrcServerFixture::enableTls(const QString& certificateFile, const QString& keyFile) {
    // Copied into our folder, which the server's user can read.
    certificateFile_ = folder_.filePath(QStringLiteral("server.crt"));
    keyFile_ = folder_.filePath(QStringLiteral("server.key"));
    // QFile::copy() does not overwrite, so files left by an earlier call have to go first.
    QFile::remove(certificateFile_);
    QFile::remove(keyFile_);
    QFile::copy(certificateFile, certificateFile_);
    QFile::copy(keyFile, keyFile_);
    for (const QString& path : {certificateFile_, keyFile_})
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther);
}

// Meant for InspIRCd: the link to the services is written in its configuration alone, and the
// services name it as their uplink.
void IrcServerFixture::enableServices() {
    services_ = true;
}

// Called on each attempt to start, since the ports in the file may have changed since the last
// one.
bool IrcServerFixture::writeConfiguration() {
    QByteArray config;
    const QByteArray port = QByteArray::number(port_);
    if (kind_ == Kind::Ngircd) {
        // An empty folder of our own, so that ngircd does not read the include folder of an
        // installed configuration.
        const QString includes = folder_.filePath(QStringLiteral("conf.d"));
        QDir().mkpath(includes);
        config = "[Global]\n"
                 "Name = irc.ngircd.test\n"
                 "Info = Tunemark test server\n"
                 "AdminInfo1 = test\nAdminInfo2 = test\nAdminEMail = test@test\n"
                 "Listen = 127.0.0.1\n"
                 "Ports = " +
                 port +
                 "\n"
                 "MotdPhrase = Tunemark test server\n"
                 "PidFile =\n"
                 "[Limits]\n"
                 // Tests open several connections at once and send quickly.
                 "MaxConnectionsIP = 0\n"
                 "MaxJoins = 0\n"
                 "MaxNickLength = 30\n"
                 "MaxPenaltyTime = 0\n"
                 "PingTimeout = 120\n"
                 "PongTimeout = 60\n"
                 "[Options]\n"
                 "DNS = no\nIdent = no\nPAM = no\n"
                 "IncludeDir = " +
                 includes.toUtf8() + "\n";
        if (tlsPort_ != 0) {
            config += "[SSL]\n"
                      "Ports = " +
                      QByteArray::number(tlsPort_) +
                      "\n"
                      "CertFile = " +
                      certificateFile_.toUtf8() +
                      "\n"
                      "KeyFile = " +
                      keyFile_.toUtf8() + "\n";
        }
    } else {
        config = "<server name=\"irc.inspircd.test\" description=\"Tunemark test server\" "
                 "network=\"TunemarkTest\">\n"
                 "<admin name=\"test\" nick=\"test\" email=\"test@test\">\n"
                 "<bind address=\"127.0.0.1\" port=\"" +
                 port +
                 "\" type=\"clients\">\n"
                 // No host name lookups (they would wait for a DNS time-out) and no flood
                 // limits for tests that send quickly.
                 "<connect allow=\"*\" resolvehostnames=\"no\" useident=\"no\" timeout=\"60\" "
                 "pingfreq=\"120\" threshold=\"100000\" commandrate=\"1000000\" fakelag=\"no\" "
                 "hardsendq=\"1048576\" softsendq=\"65536\" recvq=\"65536\" localmax=\"1000\" "
                 "globalmax=\"1000\" limit=\"1000\" maxchans=\"100\">\n"
                 "<dns server=\"127.0.0.1\" timeout=\"1\">\n"
                 "<options prefixquit=\"Quit: \" hostintopic=\"yes\">\n"
                 "<security hideserver=\"\" userstats=\"Pu\">\n"
                 "<limits maxnick=\"30\" maxchan=\"64\">\n"
                 "<channels users=\"100\" opers=\"100\">\n";
        // The link port is separate from the clients' port: the bind of type servers is where the
        // services connect, and the link block says who may. The name services.test and the
        // password linkword must match the configuration in startServices(), or the link is
        // refused. The sasl target passes the clients' SASL logins on to that server.
        if (services_) {
            const QByteArray link = QByteArray::number(linkPort_);
            config += "<module name=\"spanningtree\">\n"
                      "<module name=\"services_account\">\n"
                      "<module name=\"sasl\">\n"
                      "<module name=\"cap\">\n"
                      "<module name=\"ircv3\">\n"
                      "<module name=\"ircv3_capnotify\">\n"
                      "<module name=\"ircv3_servertime\">\n"
                      "<module name=\"ircv3_echomessage\">\n"
                      "<module name=\"ircv3_ctctags\">\n"
                      "<module name=\"namesx\">\n"
                      "<bind address=\"127.0.0.1\" port=\"" +
                      link +
                      "\" type=\"servers\">\n"
                      "<link name=\"services.test\" ipaddr=\"127.0.0.1\" port=\"" +
                      link +
                      "\" allowmask=\"127.0.0.0/8\" timeout=\"60\" sendpass=\"linkword\" "
                      "recvpass=\"linkword\">\n"
                      "<uline server=\"services.test\" silent=\"yes\">\n"
                      "<sasl target=\"services.test\">\n";
        }
    }
    const QString path = folder_.filePath(QStringLiteral("server.conf"));
    return writeFile(path, config);
}

// Does nothing when the server already runs. Each attempt gets the full timeoutMs, so a first
// start that fails three times can take over three times as long.
bool IrcServerFixture::start(int timeoutMs) {
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    if (isRunning())
        return true;
    // A port found free may be taken before the server binds it; on the first start another
    // one is tried. A restart keeps its port, since clients reconnect to it.
    const bool firstStart = port_ == 0;
    for (int attempt = 0; attempt < (firstStart ? 3 : 1); ++attempt) {
        if (firstStart || attempt > 0) {
            port_ = freePort();
            if (!certificateFile_.isEmpty())
                tlsPort_ = freePort();
            if (services_)
                linkPort_ = freePort();
        }
        // Only the server's own start is tried again; if the services then fail, that is the
        // result. startServices() stops the server when it fails, so a later start() does not find
        // a server running without its services.
        if (startOnce(timeoutMs))
            return !services_ || startServices(timeoutMs);
    }
    return false;
}

bool IrcServerFixture::startOnce(int timeoutMs) {
    const QString program = binary(kind_);
    if (program.isEmpty()) {
        error_ = kindName(kind_) + QStringLiteral(" is not installed (scripts/setup installs it)");
        return false;
    }
    if (!writeConfiguration()) {
        error_ = QStringLiteral("cannot write the server configuration");
        return false;
    }
    // The temporary folder is made for its owner alone; under root the server runs as another
    // user, who must be able to enter it to read the configuration.
    QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    prepareChild(*process_);
    const QString config = folder_.filePath(QStringLiteral("server.conf"));
    // Both servers are kept in the foreground. If one put itself in the background, the process
    // watched here would end at once, and the signals from stop() would miss the real server.
    const QStringList arguments =
        kind_ == Kind::Ngircd
            ? QStringList{QStringLiteral("--nodaemon"), QStringLiteral("--config"), config}
            : QStringList{QStringLiteral("--nofork"), QStringLiteral("--nopid"),
                          QStringLiteral("--config"), config};
    // Text from an earlier run would otherwise still hold the ready message, and the wait below
    // would end before the new server is up.
    output_.clear();
    process_->start(program, arguments);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program, process_->errorString());
        return false;
    }
    const QByteArray readyText =
        kind_ == Kind::Ngircd ? QByteArray(") ready.") : QByteArray("InspIRCd is now running");
    // This deadline starts after waitForStarted(), which had its own timeoutMs, and covers both
    // the ready message and the connection test.
    const QDeadlineTimer deadline(timeoutMs);
    while (!output_.contains(readyText)) {
        if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) {
            // A server that ended may have left its reason in the pipe, so the rest is read before
            // the message is put together.
            output_.append(process_->readAll());
            error_ = QStringLiteral("%1 did not get ready: %2")
                         .arg(kindName(kind_), QString::fromUtf8(output_));
            stop(1000);
            return false;
        }
        // At least 1 ms, so the value can never be the -1 that Qt takes as waiting without limit.
        process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output_.append(process_->readAll());
    }
    // InspIRCd carries on without a socket it could not bind; make sure it listens.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port_);
    if (!probe.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
        error_ = QStringLiteral("%1 does not listen on %2: %3")
                     .arg(kindName(kind_), address(), QString::fromUtf8(output_));
        stop(1000);
        return false;
    }
    // Drops the test connection at once, without waiting for a close in order; it never registered
    // as a user.
    probe.abort();
    return true;
}

// Sets up what the child does between fork and exec; call it before the process is started. On
// systems other than Linux it changes nothing.
void IrcServerFixture::prepareChild(QProcess& process) const {
#ifdef Q_OS_LINUX
    uid_t uid = 0;
    gid_t gid = 0;
    const bool dropRoot = ::geteuid() == 0;
    if (dropRoot) {
        // Looked up here: the child may only make async-signal-safe calls.
        const passwd* nobody = ::getpwnam("nobody");
        // Without an account named nobody, 65534 is used, its usual number on Linux.
        uid = nobody ? nobody->pw_uid : 65534;
        gid = nobody ? nobody->pw_gid : 65534;
    }
    // The values are captured by copy because the modifier runs at a later start, when this
    // function has returned.
    process.setChildProcessModifier([dropRoot, uid, gid] {
        if (dropRoot) {
            // The order matters: once the user is changed, the process has no right left to change
            // its groups. If any step fails the child ends instead of running the server as root,
            // and it uses _exit() so that exit handlers copied from the test program do not run in
            // it.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        }
        // After the change of user, which would clear it: a test that crashes must not leave
        // the server running.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
#else
    Q_UNUSED(process);
#endif
}

// Needs InspIRCd listening on linkPort_ already, so start() calls it after startOnce(). On each
// failure it sets error_ and stops the server too.
bool IrcServerFixture::startServices(int timeoutMs) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("atheme-services"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("atheme-services is not installed (scripts/setup installs it)");
        stop(1000);
        return false;
    }
    // The services keep their accounts in a folder of their own, which their user writes.
    const QString data = folder_.filePath(QStringLiteral("services"));
    QDir().mkpath(data);
    // Full rights for everyone: the folder is made by the test's user, but under root the services
    // write to it as another one.
    QFile::setPermissions(data, QFileDevice::Permissions(0x7777));
    // The port, the passwords and the name services.test are the other half of the link that
    // writeConfiguration() sets up. A change in one has to be made in both.
    const QByteArray config =
        "loadmodule \"modules/protocol/inspircd\";\n"
        "loadmodule \"modules/backend/opensex\";\n"
        "loadmodule \"modules/crypto/pbkdf2v2\";\n"
        "loadmodule \"modules/nickserv/main\";\n"
        "loadmodule \"modules/nickserv/register\";\n"
        "loadmodule \"modules/nickserv/identify\";\n"
        "loadmodule \"modules/saslserv/main\";\n"
        "loadmodule \"modules/saslserv/plain\";\n"
        "serverinfo {\n"
        "  name = \"services.test\"; desc = \"Tunemark test services\"; numeric = \"0AS\";\n"
        "  recontime = 1; netname = \"TunemarkTest\"; hidehostsuffix = \"users.test\";\n"
        "  adminname = \"test\"; adminemail = \"test@test.test\";\n"
        "  registeremail = \"noreply@test.test\"; mta = \"/bin/false\";\n"
        "  loglevel = { error; info; network; }; maxlogins = 5; maxusers = 50;\n"
        "  mdlimit = 30; emaillimit = 10; emailtime = 300; auth = none;\n"
        "  casemapping = rfc1459;\n"
        "};\n"
        "uplink \"irc.inspircd.test\" {\n"
        "  host = \"127.0.0.1\"; port = " +
        QByteArray::number(linkPort_) +
        ";\n"
        "  send_password = \"linkword\"; receive_password = \"linkword\";\n"
        "};\n"
        "nickserv { nick = \"NickServ\"; user = \"NickServ\"; host = \"services.test\";\n"
        "  real = \"Nickname Services\"; maxnicks = 5; expire = 30; };\n"
        "saslserv { nick = \"SaslServ\"; user = \"SaslServ\"; host = \"services.test\";\n"
        "  real = \"SASL Authentication Agent\"; };\n"
        // Tests register and log in quickly one after the other.
        "general { flood_msgs = 0; flood_time = 10; ratelimit_uses = 1000;\n"
        "  ratelimit_period = 1; kline_time = 7; commit_interval = 5;\n"
        "  uplink_sendq_limit = 1048576; language = \"en\"; immune_level = immune; };\n";
    const QString configPath = folder_.filePath(QStringLiteral("atheme.conf"));
    if (!writeFile(configPath, config)) {
        error_ = QStringLiteral("cannot write the services configuration");
        stop(1000);
        return false;
    }
    servicesProcess_ = std::make_unique<QProcess>();
    servicesProcess_->setProcessChannelMode(QProcess::MergedChannels);
    prepareChild(*servicesProcess_);
    // The -n option keeps the services in the foreground, and their data, log and process number
    // files all go into the temporary folder.
    servicesProcess_->start(program, {QStringLiteral("-n"), QStringLiteral("-c"), configPath,
                                      QStringLiteral("-D"), data, QStringLiteral("-l"),
                                      data + QStringLiteral("/atheme.log"), QStringLiteral("-p"),
                                      data + QStringLiteral("/atheme.pid")});
    // Kept apart from output_, which holds what the IRC server wrote.
    QByteArray output;
    const QDeadlineTimer deadline(timeoutMs);
    if (servicesProcess_->waitForStarted(timeoutMs)) {
        // This line comes once the services have linked and taken over the server's state; a test
        // that logged in earlier could find no one to answer it. The text is looked for before the
        // deadline is, so a message that arrives in the last read still counts.
        while (!output.contains("finished synching with uplink")) {
            if (servicesProcess_->state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            servicesProcess_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            output.append(servicesProcess_->readAll());
        }
    }
    // One check covers three failures: the program did not start, it ended early, or the time ran
    // out.
    if (!output.contains("finished synching with uplink")) {
        output.append(servicesProcess_->readAll());
        error_ = QStringLiteral("the services did not link: %1 %2")
                     .arg(servicesProcess_->errorString(), QString::fromUtf8(output));
        stop(1000);
        return false;
    }
    return true;
}

// The services end first, while their uplink is still there. The result speaks of the IRC server
// alone: true when it was not running or ended on SIGTERM, false when it had to be killed. Each
// wait has its own timeoutMs, so with services the call can take up to four times that.
bool IrcServerFixture::stop(int timeoutMs) {
    if (servicesProcess_ && servicesProcess_->state() != QProcess::NotRunning) {
        servicesProcess_->terminate();
        if (!servicesProcess_->waitForFinished(timeoutMs)) {
            servicesProcess_->kill();
            servicesProcess_->waitForFinished(timeoutMs);
        }
    }
    if (!isRunning())
        return true;
    process_->terminate();
    if (!process_->waitForFinished(timeoutMs)) {
        process_->kill();
        process_->waitForFinished(timeoutMs);
        return false;
    }
    return true;
}

} // namespace tunemark::test
