/*
 * Runs a real icecast2 with ffmpeg as its sound source, both as child processes, and asks it over
 * plain HTTP what it lists. The mounts are collected first and written into a configuration in a
 * temporary folder; start() launches icecast2 on that file, startSource() feeds a mount, and
 * announce() rewrites the same file with the directory in it and signals a reload. Success is
 * judged from outside, by connecting to the port or reading the status page, because a process
 * that has started may not serve yet. Steps that fail return false, and error_ keeps the latest
 * text written for a failure.
 */
#include "support/icecastserver.h"

#include "support/unprivileged.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

namespace tunemark::test {
namespace {

// The mounts, the addresses and the log path pass through here, so an ampersand or angle bracket
// in one of them cannot break the XML around it.
QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// The modifier runs in the forked child just before exec, so only async-signal-safe calls belong
// in it, and it must be set before the process starts. The kernel ties this signal to the thread
// that started the child, not to the whole test program, so start these processes from a thread
// that lives as long as they should.
void dieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// One HTTP/1.0 exchange on loopback; the whole answer, or empty.
QByteArray exchange(const QString& address, quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request);
    QByteArray answer;
    const QDeadlineTimer deadline(5000);
    // An HTTP/1.0 server closes the connection after its answer, so the end of the answer is the
    // disconnect and no length is parsed. After 5 s the loop gives up and the part received so far
    // is returned, so callers must cope with a cut answer as well as an empty one.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        answer += socket.readAll();
    }
    // Bytes that arrived together with the close are still in the socket's buffer when the loop
    // ends.
    return answer + socket.readAll();
}

} // namespace

IcecastServer::IcecastServer(QString address, quint16 port, QString ypUrl)
    : address_(std::move(address)), port_(port), ypUrl_(std::move(ypUrl)) {}

// The source goes first, while icecast2 still runs and can see it leave.
IcecastServer::~IcecastServer() {
    stopSource();
    stop();
}

QString IcecastServer::listenUrl(const QString& mount) const {
    return QStringLiteral("http://%1:%2%3").arg(address_).arg(port_).arg(mount);
}

void IcecastServer::addMount(const QString& mount, int kbps) {
    mounts_.append({mount, kbps});
}

// Writes the whole file anew, truncating the old one, so the forms with and without the directory
// differ in that one block only. The passwords are the class's constants, which startSource() and
// setSong() send back to icecast2.
bool IcecastServer::writeConfig(bool withDirectory) {
    const QString logs = dir_.filePath(QStringLiteral("log"));
    // As root icecast2 must drop to another user; that user writes the logs.
    const QByteArray owner =
        runningAsRoot() ? QByteArray("<changeowner><user>nobody</user><group>nogroup</group>"
                                     "</changeowner>")
                        : QByteArray();
    QByteArray mounts;
    for (const auto& [mount, kbps] : std::as_const(mounts_))
        mounts += "<mount type=\"normal\"><mount-name>" + xmlEscaped(mount) +
                  "</mount-name><bitrate>" + QByteArray::number(kbps) + "</bitrate></mount>\n";
    const QByteArray directory = withDirectory
                                     ? "<directory><yp-url-timeout>15</yp-url-timeout><yp-url>" +
                                           xmlEscaped(ypUrl_) + "</yp-url></directory>\n"
                                     : QByteArray();
    const QByteArray config =
        "<icecast>\n"
        "<location>loopback</location><admin>tests@localhost</admin>\n"
        "<hostname>" +
        xmlEscaped(address_) +
        "</hostname>\n"
        "<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
        "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
        "<source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>\n"
        "<authentication><source-password>" +
        QByteArray(SourcePassword) +
        "</source-password><relay-password>tunemark-relay</relay-password>"
        "<admin-user>admin</admin-user><admin-password>" +
        QByteArray(AdminPassword) + "</admin-password></authentication>\n" + directory +
        "<listen-socket><port>" + QByteArray::number(port_) + "</port><bind-address>" +
        xmlEscaped(address_) + "</bind-address></listen-socket>\n" + mounts +
        "<fileserve>1</fileserve>\n"
        "<paths><basedir>/usr/share/icecast2</basedir><logdir>" +
        xmlEscaped(logs) +
        "</logdir><webroot>/usr/share/icecast2/web</webroot>"
        "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
        "<loglevel>3</loglevel><logsize>10000</logsize></logging>\n"
        "<security><chroot>0</chroot>" +
        owner +
        "</security>\n"
        "</icecast>\n";
    QFile file(dir_.filePath(QStringLiteral("icecast.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(config) != config.size()) {
        error_ = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    file.close();
    // The user icecast2 drops to reads it again on a reload.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                               QFile::ReadOther);
}

// Writes the configuration without a directory each time, so after a restart announce() has to be
// called again. The temporary folder, and with it the earlier log, stays in use from one start to
// the next.
bool IcecastServer::start(int timeoutMs) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("icecast2"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("icecast2 is missing (scripts/setup installs it)");
        return false;
    }
    const QString logs = dir_.filePath(QStringLiteral("log"));
    if (!dir_.isValid() || !QDir().mkpath(logs) || !handToToolUser(logs)) {
        error_ = QStringLiteral("cannot prepare the log folder %1").arg(logs);
        return false;
    }
    // The folder itself must be open to that user.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                           QFile::ExeGroup);
    if (!writeConfig(false))
        return false;
    const QString configPath = dir_.filePath(QStringLiteral("icecast.xml"));
    icecast_ = std::make_unique<QProcess>();
    // Both output streams go into one, because diagnostics() reads only standard output.
    icecast_->setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(*icecast_);
    icecast_->start(program, {QStringLiteral("-c"), configPath});
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (icecast_->state() == QProcess::NotRunning) {
            error_ = QStringLiteral("icecast2 ended: ") + diagnostics();
            return false;
        }
        // Each round uses a fresh socket. A refused connection fails at once, so the pause below
        // it keeps the loop from spinning while icecast2 is still opening its port.
        QTcpSocket probe;
        probe.connectToHost(address_, port_);
        if (probe.waitForConnected(500))
            return true;
        QThread::msleep(100);
    }
    error_ = QStringLiteral("icecast2 did not listen: ") + diagnostics();
    return false;
}

// True also when nothing was running; false means that SIGTERM did not end it within 10 s and it
// had to be killed.
bool IcecastServer::stop() {
    if (!icecast_ || icecast_->state() == QProcess::NotRunning)
        return true;
    icecast_->terminate();
    if (icecast_->waitForFinished(10000))
        return true;
    icecast_->kill();
    icecast_->waitForFinished(3000);
    return false;
}

void IcecastServer::kill() {
    if (!icecast_ || icecast_->state() == QProcess::NotRunning)
        return;
    icecast_->kill();
    icecast_->waitForFinished(5000);
}

bool IcecastServer::announce() {
    // The running check also guards the signal: processId() is 0 for a process that is not
    // running, and a kill() on 0 would reach the test's own process group. The file must be
    // complete before the signal, since the reload reads it.
    if (!icecast_ || icecast_->state() == QProcess::NotRunning || !writeConfig(true))
        return false;
    // The global function is named explicitly because the class has a kill() of its own. True
    // means that the signal was sent; the reload itself is not waited for.
    return ::kill(pid_t(icecast_->processId()), SIGHUP) == 0;
}

bool IcecastServer::startAnnounced(const QString& mount, int kbps, const QString& name,
                                   const QString& genre) {
    // The mount has to be known before start(), which writes it into the configuration. The
    // announce comes after the source is listed, so the reload finds a public stream to announce.
    addMount(mount, kbps);
    if (!start() || !startSource(mount, name, genre))
        return false;
    if (!announce()) {
        // announce() can fail without setting error_, so the text is written here.
        error_ = QStringLiteral("icecast2 could not be given its directory: ") + diagnostics();
        return false;
    }
    return true;
}

bool IcecastServer::mountListed(const QString& mount) {
    // The status page may carry the address percent-encoded or as plain UTF-8, so either spelling
    // counts. An unanswered request gives an empty status and so false, which the polling in
    // startSource() takes as not yet.
    const QByteArray status = exchange(address_, port_, "GET /status-json.xsl HTTP/1.0\r\n\r\n");
    return status.contains(QUrl(listenUrl(mount)).toEncoded()) ||
           status.contains(listenUrl(mount).toUtf8());
}

bool IcecastServer::startSource(const QString& mount, const QString& name, const QString& genre,
                                int timeoutMs) {
    int kbps = 128;
    // There is no break, so for a mount added twice the later rate wins: 128 and then 64 gives 64.
    for (const auto& [m, rate] : std::as_const(mounts_)) {
        if (m == mount)
            kbps = rate;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("ffmpeg is missing (scripts/setup installs it)");
        return false;
    }
    // One source at a time: source_ is about to be replaced, and the old ffmpeg is ended in order
    // first.
    stopSource();
    source_ = std::make_unique<QProcess>();
    source_->setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(*source_);
    // The -re option makes ffmpeg produce the tone at playing speed; without it the generated
    // sound would be sent as fast as it can be encoded. A rate of 128 becomes 128k.
    source_->start(program, {QStringLiteral("-hide_banner"),
                             QStringLiteral("-loglevel"),
                             QStringLiteral("error"),
                             QStringLiteral("-nostdin"),
                             QStringLiteral("-re"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=440:sample_rate=44100"),
                             QStringLiteral("-ac"),
                             QStringLiteral("2"),
                             QStringLiteral("-c:a"),
                             QStringLiteral("libmp3lame"),
                             QStringLiteral("-b:a"),
                             QStringLiteral("%1k").arg(kbps),
                             QStringLiteral("-content_type"),
                             QStringLiteral("audio/mpeg"),
                             QStringLiteral("-ice_public"),
                             QStringLiteral("1"),
                             QStringLiteral("-ice_name"),
                             name,
                             QStringLiteral("-ice_genre"),
                             genre,
                             QStringLiteral("-ice_description"),
                             QStringLiteral("A test tone"),
                             QStringLiteral("-ice_url"),
                             QStringLiteral("http://%1/").arg(address_),
                             QStringLiteral("-f"),
                             QStringLiteral("mp3"),
                             QStringLiteral("icecast://source:%1@%2:%3%4")
                                 .arg(QLatin1String(SourcePassword), address_)
                                 .arg(port_)
                                 .arg(mount)});
    const QDeadlineTimer deadline(timeoutMs);
    // The deadline is looked at between polls, and one poll can itself take up to 3 s to connect
    // and 5 s to read, so the call can outlast timeoutMs.
    while (!deadline.hasExpired()) {
        if (source_->state() == QProcess::NotRunning) {
            error_ = QStringLiteral("ffmpeg ended: ") + diagnostics();
            return false;
        }
        if (mountListed(mount))
            return true;
        QThread::msleep(200);
    }
    error_ = QStringLiteral("icecast2 did not list %1: ").arg(mount) + diagnostics();
    return false;
}

// source_ is kept after the end, so diagnostics() can still read what ffmpeg wrote.
void IcecastServer::stopSource() {
    if (!source_ || source_->state() == QProcess::NotRunning)
        return;
    source_->terminate();
    if (!source_->waitForFinished(5000)) {
        source_->kill();
        source_->waitForFinished(3000);
    }
}

bool IcecastServer::setSong(const QString& mount, const QString& song) {
    const QByteArray auth = QByteArray("admin:" + QByteArray(AdminPassword)).toBase64();
    // Percent-encoding keeps spaces and ampersands in a title from ending the request line or
    // starting a new parameter: "A & B" is sent as A%20%26%20B.
    const QByteArray request = "GET /admin/metadata?mount=" + QUrl::toPercentEncoding(mount) +
                               "&mode=updinfo&charset=UTF-8&song=" + QUrl::toPercentEncoding(song) +
                               " HTTP/1.0\r\nAuthorization: Basic " + auth + "\r\n\r\n";
    const QByteArray answer = exchange(address_, port_, request);
    return answer.startsWith("HTTP/1.0 200") || answer.startsWith("HTTP/1.1 200");
}

int IcecastServer::listeners(const QString& mount) {
    const QByteArray answer = exchange(address_, port_, "GET /status-json.xsl HTTP/1.0\r\n\r\n");
    // The first empty line ends the headers; the JSON starts 4 bytes after it, past the two line
    // ends.
    const qsizetype body = answer.indexOf("\r\n\r\n");
    if (body < 0)
        return -1;
    const QJsonValue sources = QJsonDocument::fromJson(
        answer.sliced(body + 4))[QStringLiteral("icestats")][QStringLiteral("source")];
    // One source is an object, several an array.
    const QJsonArray all = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    // With no source at all the array holds one value without a listenurl, which matches no mount,
    // so the result is -1. A listed mount that gives no number counts as 0.
    for (const QJsonValue& source : all) {
        if (source[QStringLiteral("listenurl")].toString() == listenUrl(mount))
            return source[QStringLiteral("listeners")].toInt();
    }
    return -1;
}

// Reading the processes' output empties it, so a second call no longer returns what the first did;
// the log's last 4000 bytes are read from the file each time.
QString IcecastServer::diagnostics() const {
    QString text;
    QFile log(dir_.filePath(QStringLiteral("log/error.log")));
    if (log.open(QIODevice::ReadOnly))
        text += QString::fromUtf8(log.readAll().right(4000));
    if (icecast_)
        text += QStringLiteral("\nicecast2: ") + QString::fromLocal8Bit(icecast_->readAll());
    if (source_)
        text += QStringLiteral("\nffmpeg: ") + QString::fromLocal8Bit(source_->readAll());
    return text;
}

} // namespace tunemark::test
