/*
 * Runs PostgreSQL's command line tools as an unprivileged user to give a test a server of its own.
 * start() makes the cluster with initdb when there is none yet and then brings the server up
 * through pg_ctl. stop() takes it down but keeps the data, so another start() resumes with the
 * same tables. Each tool goes through run(), which leaves the reason for a failure in error_.
 */
#include "support/postgresserver.h"

#include "support/unprivileged.h"

#include <QFileInfo>

namespace tunemark::test {

PostgresServer::PostgresServer(QString address, quint16 port)
    : address_(std::move(address)), port_(port) {}

PostgresServer::~PostgresServer() {
    // The body runs before dir_ is destroyed, so the server is shut down while its data folder
    // still exists.
    if (running_)
        stop();
}

QString PostgresServer::binDirectory() {
    return QStringLiteral("/usr/lib/postgresql/15/bin");
}

bool PostgresServer::run(const QString& tool, const QStringList& arguments, int timeoutMs) {
    const QString program = binDirectory() + QLatin1Char('/') + tool;
    if (!QFileInfo(program).isExecutable()) {
        error_ = program + QStringLiteral(" is missing (scripts/setup installs postgresql)");
        return false;
    }
    // The returned list holds the program to launch first and its arguments after it, hence
    // first() and mid(1) below.
    const QStringList command = asToolUser(program, arguments);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The tool user cannot enter the test's working folder.
    p.setWorkingDirectory(dir_.path());
    p.start(command.first(), command.mid(1));
    // False from the wait covers both a tool that could not start and one that ran out of time;
    // the exit status and code count only once it has finished.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        error_ = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        if (p.state() != QProcess::NotRunning)
            p.kill();
        return false;
    }
    return true;
}

bool PostgresServer::start() {
    const QString data = dir_.filePath(QStringLiteral("data"));
    // Once stopped, the same cluster starts again.
    const bool made = QFileInfo::exists(data);
    // The folder changes hands before initdb runs, because initdb, as the tool user, must create
    // the data folder inside it.
    if (!made && (!dir_.isValid() || !handToToolUser(dir_.path()))) {
        error_ = QStringLiteral("cannot prepare %1 for %2").arg(dir_.path(), toolUser());
        return false;
    }
    if (!made && !run(QStringLiteral("initdb"),
                      {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("tunemark"),
                       QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                       QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                      60000))
        return false;
    // No Unix socket in the shared folder; fsync off unless asked for, since the cluster lives
    // for one test.
    const QString options = QStringLiteral("-h %1 -p %2 -k %3%4 -c max_connections=20")
                                .arg(address_)
                                .arg(port_)
                                .arg(dir_.path(), durable_ ? QString() : QStringLiteral(" -F"));
    // With -w, pg_ctl returns only once the server accepts connections or its own 30 seconds are
    // up. The limit of 40 seconds here is longer, so pg_ctl gives up first and its message reaches
    // error_. The server's own output goes to server.log.
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"),
              dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
              QStringLiteral("start")},
             40000))
        return false;
    running_ = true;
    return true;
}

bool PostgresServer::stop() {
    if (!running_)
        return true;
    // Cleared before pg_ctl runs, so the destructor does not try again after a failed stop.
    running_ = false;
    // Fast mode disconnects clients that are still connected instead of waiting for them to leave.
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
               30000);
}

QString PostgresServer::url() const {
    return QStringLiteral("postgresql://tunemark@%1:%2/postgres").arg(address_).arg(port_);
}

} // namespace tunemark::test
