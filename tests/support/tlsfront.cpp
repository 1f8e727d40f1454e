/*
 * Puts TLS in front of a plain server on loopback by running stunnel, and makes the certificates
 * for it with openssl. start() picks a port, writes a configuration and launches stunnel through
 * startOnce(), which reports success only after a connection to that port gets through. The port
 * is kept across stop() and start(), so address() stays the same for clients.
 */
#include "support/tlsfront.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#include "freeport.h"

namespace tunemark::test {

namespace {

// Prefers stunnel4 when both names are on the PATH; an empty result becomes the error in
// startOnce().
QString stunnelBinary() {
    for (const char* name : {"stunnel4", "stunnel"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

std::optional<TestCertificate> makeSelfSignedCertificate(const QString& folder, const QString& name,
                                                         const QString& commonName, int days,
                                                         QString* error) {
    TestCertificate made{folder + QLatin1Char('/') + name + QStringLiteral(".crt"),
                         folder + QLatin1Char('/') + name + QStringLiteral(".key")};
    const bool isAddress = !QHostAddress(commonName).isNull();
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The -nodes option leaves the key without a passphrase, so stunnel can load it with nobody
    // there to type one.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QString::number(days), QStringLiteral("-subj"),
                   QStringLiteral("/O=Tunemark test/CN=") + commonName, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") +
                       (isAddress ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + commonName,
                   QStringLiteral("-keyout"), made.keyFile, QStringLiteral("-out"),
                   made.certificateFile});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        // The output explains a run that failed; errorString() covers the case where openssl could
        // not be started and printed nothing. Callers may pass null for error.
        if (error)
            *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAll()) +
                     openssl.errorString();
        return std::nullopt;
    }
    return made;
}

TlsFront::TlsFront(quint16 targetPort) : targetPort_(targetPort) {}

TlsFront::~TlsFront() {
    stop(3000);
}

QString TlsFront::address() const {
    return QStringLiteral("ircs://127.0.0.1:%1").arg(port_);
}

bool TlsFront::start(const TestCertificate& certificate, int timeoutMs) {
    // A running stunnel has to release the port first, since a restart binds the same one.
    stop();
    // A port found free may be taken before stunnel binds it; on the first start another one
    // is tried. A restart keeps its port, since clients reconnect to it.
    const bool firstStart = port_ == 0;
    // Each attempt gets the whole of timeoutMs again, and error_ keeps the reason of the last one.
    for (int attempt = 0; attempt < (firstStart ? 3 : 1); ++attempt) {
        if (firstStart)
            port_ = freePort();
        if (startOnce(certificate, timeoutMs))
            return true;
    }
    return false;
}

bool TlsFront::startOnce(const TestCertificate& certificate, int timeoutMs) {
    const QString program = stunnelBinary();
    if (program.isEmpty()) {
        error_ = QStringLiteral("stunnel is not installed (scripts/setup installs stunnel4)");
        return false;
    }
    const QString config = folder_.filePath(QStringLiteral("stunnel.conf"));
    // Written anew on each start, so a restart can present another certificate on the same port.
    QFile file(config);
    if (!folder_.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("cannot write the stunnel configuration");
        return false;
    }
    // In the foreground stunnel remains the direct child of process_, so its state and output can
    // be watched and terminate() reaches it; as a daemon it would detach. The empty pid setting
    // means no pid file. The lines after [irc] belong to that one service: TLS comes in on port_
    // and plain traffic goes on to targetPort_.
    file.write("foreground = yes\n"
               "pid =\n"
               "[irc]\n"
               "accept = 127.0.0.1:" +
               QByteArray::number(port_) +
               "\n"
               "connect = 127.0.0.1:" +
               QByteArray::number(targetPort_) +
               "\n"
               "cert = " +
               certificate.certificateFile.toUtf8() +
               "\n"
               "key = " +
               certificate.keyFile.toUtf8() + "\n");
    // Closing flushes the buffered text to disk before stunnel reads it.
    file.close();

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave stunnel running.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process_->start(program, {config});
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program, process_->errorString());
        return false;
    }
    // Starts counting only after the launch, so waiting for the process and waiting for the port
    // may each take up to timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        // Checked after the probe, so at least one connection is tried even with a very short
        // timeout, and a stunnel that exits early ends the wait at once.
        if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) {
            error_ = QStringLiteral("stunnel did not listen on %1: %2")
                         .arg(port_)
                         .arg(QString::fromUtf8(process_->readAll()));
            // Frees the port and the process before start() makes another attempt.
            stop(1000);
            return false;
        }
        // Serves as the pause between probes, as a refused connection returns immediately. It also
        // lets QProcess notice an exit, which it could not do here without an event loop.
        process_->waitForFinished(100);
    }
}

// True when stunnel was not running or ended on SIGTERM, false when it had to be killed. The
// second wait collects the killed process, so the call can last up to twice timeoutMs.
bool TlsFront::stop(int timeoutMs) {
    if (!process_ || process_->state() == QProcess::NotRunning)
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
