/*
 * Runs the tunemark-server executable as a child process and turns its standard output into facts
 * a test can use. start() launches it and reads lines until "ready", filling the list of sockets
 * that port() searches later. All output goes through collect() into one growing buffer, which
 * output() and waitForOutput() share with start(). stop() asks for a normal exit and judges it by
 * the exit code, and the destructor falls back on a kill.
 */
#include "support/companionserver.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#ifndef TUNEMARK_SERVER_BINARY
#error "TUNEMARK_SERVER_BINARY must name the tunemark-server executable"
#endif

namespace tunemark::test {

CompanionServer::CompanionServer(QStringList arguments)
    : arguments_(std::move(arguments)), process_(std::make_unique<QProcess>()) {
    // The option must stand as an argument of its own to be recognised; otherwise the default path
    // is added at the end.
    if (!arguments_.contains(QStringLiteral("--directory")))
        arguments_ << QStringLiteral("--directory")
                   << directoryDir_.filePath(QStringLiteral("directory.sqlite"));
#ifdef Q_OS_LINUX
    // A test that crashes never runs the destructor; the server must not outlive it and keep
    // the fixed ports of the next run busy.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
}

CompanionServer::~CompanionServer() {
    // stop() is also false after an exit with a non-zero code; the process is gone by then and
    // kill() finds nothing to end.
    if (process_->state() != QProcess::NotRunning && !stop(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

QString CompanionServer::binaryPath() {
    return QStringLiteral(TUNEMARK_SERVER_BINARY);
}

QString CompanionServer::dataDirectory() {
    return QStringLiteral(TUNEMARK_SERVER_DATA_DIR);
}

// Only ever appends, so an offset into the buffer, such as the one start() keeps, stays valid
// across calls.
void CompanionServer::collect() {
    output_.append(process_->readAllStandardOutput());
}

bool CompanionServer::start(int timeoutMs) {
    process_->start(binaryPath(), arguments_);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(binaryPath(), process_->errorString());
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    static const QRegularExpression listeningLine(QStringLiteral("^listening (\\S+ \\S+)$"));
    qsizetype parsed = 0;
    for (;;) {
        collect();
        // Lines are reported as they complete, "ready" after the last socket.
        qsizetype end;
        // Only whole lines are taken. If the buffer ends in "rea", parsed stays at the "r" and the
        // line is read once its newline has come.
        while ((end = output_.indexOf('\n', parsed)) >= 0) {
            const QString line = QString::fromUtf8(output_.sliced(parsed, end - parsed));
            parsed = end + 1;
            if (line == QLatin1String("ready"))
                return true;
            const QRegularExpressionMatch m = listeningLine.match(line);
            if (m.hasMatch())
                listening_.append(m.captured(1));
        }
        // Tested after the buffered lines, so a "ready" already read counts even if the process
        // has ended since.
        if (process_->state() == QProcess::NotRunning) {
            error_ = QStringLiteral("tunemark-server ended before it was ready: ") +
                     QString::fromUtf8(process_->readAllStandardError());
            return false;
        }
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("tunemark-server was not ready after %1 ms").arg(timeoutMs);
            return false;
        }
        // New output ends the wait early; the loop then reads again and repeats both tests.
        process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

bool CompanionServer::stop(int timeoutMs) {
    if (process_->state() == QProcess::NotRunning)
        return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    process_->terminate();
    if (!process_->waitForFinished(timeoutMs))
        return false;
    collect();
    return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
}

// The colon closes the prefix, so an address ending in .1 does not match one ending in .10. What
// follows it is the number: an entry ending in ":25636" gives 25636.
quint16 CompanionServer::port(const QString& protocol, const QString& address) const {
    const QString prefix = protocol + QLatin1Char(' ') + address + QLatin1Char(':');
    for (const QString& entry : listening_) {
        if (entry.startsWith(prefix))
            return entry.sliced(prefix.size()).toUShort();
    }
    return 0;
}

QByteArray CompanionServer::output() {
    collect();
    return output_;
}

// Searches the whole output so far, so text printed before the call counts too. The text is looked
// for before the process state, so last words of an ended server are still found.
bool CompanionServer::waitForOutput(const QByteArray& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        if (deadline.hasExpired() || process_->state() == QProcess::NotRunning)
            return false;
        process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

} // namespace tunemark::test
