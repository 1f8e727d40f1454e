// The Debian packages as a person meets them: scripts/package builds them, apt-get installs
// them into this machine's system, the installed tunemark-server runs with the configuration
// the package put in /etc (by hand, as the service would, since the test machine may not run
// systemd), the installed tunemark lists a genre from it offscreen, and apt-get purge takes
// everything away again.
#include "model/config.h"
#include "model/settings.h"
#include "support/conditionskip.h"
#include "support/recordingseams.h"
#include "support/returninglistener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// The packaged server's addresses in this test; no other test uses 127.0.41.0/24.
const QString ListServer1 = QStringLiteral("127.0.41.1");
const QString ListServer2 = QStringLiteral("127.0.41.2");
const QStringList Packages = {QStringLiteral("tunemark"), QStringLiteral("tunemark-server")};
const QString Defaults = QStringLiteral("/etc/default/tunemark-server");
const QString Unit = QStringLiteral("/lib/systemd/system/tunemark-server.service");

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QByteArray said() const { return out + err; }
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "did not finish in time";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// apt-get, waiting for another apt or dpkg run on the machine to end first.
Run apt(QStringList arguments) {
    arguments.prepend(QStringLiteral("DPkg::Lock::Timeout=300"));
    arguments.prepend(QStringLiteral("-o"));
    return run(QStringLiteral("apt-get"), arguments, 600000);
}

bool isInstalled(const QString& package) {
    return run(QStringLiteral("dpkg-query"),
               {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package})
        .out.contains("install ok installed");
}

// Installed, or removed with its configuration kept: dpkg knows of it either way.
bool knownToDpkg(const QString& package) {
    const Run status = run(QStringLiteral("dpkg-query"),
                           {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package});
    return status.exitCode == 0 && !status.out.contains("not-installed");
}

QStringList lines(const QByteArray& text) {
    QStringList result;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            result << QString::fromUtf8(line.trimmed());
    }
    return result;
}

// Every path below /etc, /usr and /var with "tunemark" in it: the package's own files, the
// service's enable links and dpkg's and debhelper's records of the packages alike.
QStringList tunemarkPaths() {
    const Run found = run(QStringLiteral("find"),
                          {QStringLiteral("/etc"), QStringLiteral("/usr"), QStringLiteral("/var"),
                           QStringLiteral("-path"), QStringLiteral("*tunemark*")});
    QStringList paths = lines(found.out);
    paths.sort();
    return paths;
}

// The options of the service as systemd reads them: the file's variable, split at blanks.
QStringList packagedServerOptions() {
    const Run read = run(QStringLiteral("bash"), {QStringLiteral("-c"),
                                                  QStringLiteral(". \"$0\" && printf %s "
                                                                 "\"$TUNEMARK_SERVER_OPTIONS\""),
                                                  Defaults});
    return QString::fromUtf8(read.out).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool waitForText(QProcess& process, QProcess::ProcessChannel channel, QByteArray& seen,
                 const QRegularExpression& pattern, int timeoutMs,
                 QRegularExpressionMatch* match = nullptr) {
    return QTest::qWaitFor(
               [&] {
                   process.setReadChannel(channel);
                   seen += process.readAll();
                   const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(seen));
                   if (match)
                       *match = m;
                   return m.hasMatch() || process.state() == QProcess::NotRunning;
               },
               timeoutMs) &&
           pattern.match(QString::fromUtf8(seen)).hasMatch();
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installPutsEveryFileInPlace();
    void installedProgramListsAGenreFromTheInstalledServer();
    void purgeLeavesNothingBehind();
    void cleanupTestCase();

private:
    bool ours_ = false; // the packages were not installed before: this test may remove them
    QStringList debs_;
    QStringList pathsBefore_;
    // What dpkg said each package holds, and which of those paths were there before.
    QStringList listed_;
    QSet<QString> existedBefore_;
};

void TestPackage::initTestCase() {
    if (geteuid() != 0)
        TUNEMARK_SKIP_CONDITION("installing packages into the system needs root");
    for (const char* tool : {"dpkg", "dpkg-query", "dpkg-deb", "apt-get"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            TUNEMARK_SKIP_CONDITION("not a Debian system: no dpkg or apt-get");
    }
    for (const QString& package : Packages) {
        QVERIFY2(!knownToDpkg(package),
                 qPrintable(package +
                            QStringLiteral(" is installed on this machine already (or its "
                                           "configuration is); this test would replace and "
                                           "remove it. Remove it first: apt-get purge ") +
                            Packages.join(QLatin1Char(' '))));
    }
    ours_ = true;

    const QString folder = QStringLiteral(TUNEMARK_PACKAGE_DIR);
    const Run build =
        run(QStringLiteral(TUNEMARK_SOURCE_DIR "/scripts/package"), {folder}, 1500000);
    QVERIFY2(build.exitCode == 0, build.said().right(6000).constData());
    const QString version = QStringLiteral(TUNEMARK_VERSION_TEXT);
    for (const QString& package : Packages) {
        const QStringList found = QDir(folder).entryList(
            {package + QLatin1Char('_') + version + QStringLiteral("_*.deb")}, QDir::Files);
        QVERIFY2(found.size() == 1, qPrintable(package + QStringLiteral(": no package built")));
        debs_ << QDir(folder).filePath(found.first());
    }
    pathsBefore_ = tunemarkPaths();
}

void TestPackage::installPutsEveryFileInPlace() {
    QStringList arguments = {QStringLiteral("install"), QStringLiteral("-y"),
                             QStringLiteral("--no-install-recommends")};
    for (const QString& deb : std::as_const(debs_))
        arguments << QFileInfo(deb).absoluteFilePath(); // a path, so apt takes the file
    // Which of the paths the packages hold exist before they are installed.
    for (const QString& deb : std::as_const(debs_)) {
        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        QVERIFY(contents.exitCode == 0);
        // "drwxr-xr-x root/root 0 2027-01-04 06:00 ./usr/share/", a link with " -> target".
        for (const QString& line : lines(contents.out)) {
            const QString path = QDir::cleanPath(
                line.section(QStringLiteral(" -> "), 0, 0).section(QLatin1Char(' '), -1).mid(1));
            if (QFileInfo::exists(path))
                existedBefore_.insert(path);
        }
    }
    const Run install = apt(arguments);
    QVERIFY2(install.exitCode == 0, install.said().right(4000).constData());

    for (const QString& package : Packages) {
        QVERIFY2(isInstalled(package), qPrintable(package));
        const Run listing = run(QStringLiteral("dpkg"), {QStringLiteral("-L"), package});
        QCOMPARE(listing.exitCode, 0);
        QStringList paths;
        for (const QString& path : lines(listing.out))
            paths << QDir::cleanPath(path); // "/." is the first line
        QVERIFY(!paths.isEmpty());
        for (const QString& path : std::as_const(paths)) {
            QVERIFY2(QFileInfo::exists(path), qPrintable(package + QStringLiteral(" lists ") +
                                                         path + QStringLiteral(", not on disk")));
        }
        listed_ << paths;
    }
    for (const char* path :
         {"/usr/bin/tunemark", "/usr/bin/tunemark-server",
          "/usr/share/applications/org.tunemark.Tunemark.desktop",
          "/usr/share/metainfo/org.tunemark.Tunemark.metainfo.xml",
          "/usr/share/man/man1/tunemark.1.gz", "/usr/share/man/man1/tunemark-server.1.gz",
          "/usr/share/tunemark-server/catalogue.txt", "/etc/default/tunemark-server",
          "/lib/systemd/system/tunemark-server.service"})
        QVERIFY2(listed_.contains(QLatin1String(path)), path);
    // The configuration is the package's own conffile, so an edit survives an upgrade.
    const Run conffiles =
        run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Conffiles}"),
                                           QStringLiteral("tunemark-server")});
    QVERIFY2(conffiles.out.contains(Defaults.toLatin1()), conffiles.out.constData());

    // The unit as installed: verify also looks up the manual page it names. It answers 0 for
    // settings it ignores, so anything it says is a fault.
    const Run verify = run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), Unit});
    QVERIFY2(verify.exitCode == 0 && verify.said().isEmpty(), verify.said().constData());
    for (const QString& page : Packages) {
        const Run where = run(QStringLiteral("man"), {QStringLiteral("-w"), page});
        QVERIFY2(where.out.trimmed() == "/usr/share/man/man1/" + page.toLatin1() + ".1.gz",
                 where.said().constData());
    }
}

void TestPackage::installedProgramListsAGenreFromTheInstalledServer() {
    QVERIFY(isInstalled(QStringLiteral("tunemark-server")));
    // The packaged options, with this test's addresses in place of the loopback ones the
    // service serves, so a service running on this machine is not in the way.
    QStringList options = packagedServerOptions();
    QVERIFY2(options.contains(QStringLiteral("--listen")), qPrintable(options.join(' ')));
    const QStringList ours = {ListServer1, ListServer2};
    int replaced = 0;
    for (qsizetype i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == QLatin1String("--listen")) {
            options[i + 1] = ours.value(replaced, ListServer1);
            ++replaced;
        }
    }
    QCOMPARE(replaced, 2);

    // The service's state folder: its working folder, where relative file names go.
    QTemporaryDir state;
    QProcess server;
    server.setWorkingDirectory(state.path());
    server.start(QStringLiteral("/usr/bin/tunemark-server"), options);
    QVERIFY(server.waitForStarted(10000));
    QByteArray serverOut;
    // Without --data, the installed server serves the installed samples: the build's own
    // folder is gone with the build.
    QVERIFY2(waitForText(
                 server, QProcess::StandardOutput, serverOut,
                 QRegularExpression(QStringLiteral("^ready$"), QRegularExpression::MultilineOption),
                 15000),
             (serverOut + server.readAllStandardError()).constData());
    for (const QString& address : ours)
        QVERIFY2(serverOut.contains("listening http " + address.toLatin1() + ":8000"),
                 serverOut.constData());

    TemporaryHome home;
    QVERIFY(writeReturningListener(ListServer1, ListServer2));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral("/usr/bin/tunemark"), {QStringLiteral("--verbose")});
    QVERIFY(program.waitForStarted(10000));
    // The remembered genre (Jazz) loads at start; the verbose log tells what the pass listed.
    QByteArray programErr;
    QRegularExpressionMatch done;
    const bool listed = waitForText(
        program, QProcess::StandardError, programErr,
        QRegularExpression(QStringLiteral("Refresh (done|stopped): (\\d+) stations of Jazz")),
        60000, &done);
    serverOut += server.readAllStandardOutput();
    QVERIFY2(listed, (programErr + "\n--- server:\n" + serverOut).constData());
    QCOMPARE(done.captured(1), QStringLiteral("done"));
    QVERIFY2(done.captured(2).toInt() > 0, programErr.constData());
    QVERIFY2(serverOut.contains("\"GET /info-Jazz\" 200"), serverOut.constData());

    QVERIFY(::kill(static_cast<pid_t>(program.processId()), SIGTERM) == 0);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
    // The packaged configuration keeps the directory and the message log in the state folder.
    QVERIFY(QFileInfo::exists(state.filePath(QStringLiteral("directory.sqlite"))));
    QVERIFY(QFileInfo::exists(state.filePath(QStringLiteral("motd.log"))));
}

void TestPackage::purgeLeavesNothingBehind() {
    QVERIFY(!listed_.isEmpty());
    // The service's state folder as systemd leaves it after a run (DynamicUser=yes keeps it
    // under /var/lib/private, behind a link); this machine may not have run the service.
    const QString privateState = QStringLiteral("/var/lib/private/tunemark-server");
    // systemd keeps /var/lib/private closed to all but root; one made here goes again below.
    const bool madePrivate = ::mkdir("/var/lib/private", 0700) == 0;
    QVERIFY(QDir().mkpath(privateState));
    QVERIFY(QFile(privateState + QStringLiteral("/directory.sqlite")).open(QIODevice::WriteOnly));
    QFile::link(QStringLiteral("private/tunemark-server"),
                QStringLiteral("/var/lib/tunemark-server"));
    QVERIFY(QFileInfo(QStringLiteral("/var/lib/tunemark-server/directory.sqlite")).exists());
    QStringList arguments = {QStringLiteral("purge"), QStringLiteral("-y")};
    arguments << Packages;
    const Run purge = apt(arguments);
    QVERIFY2(purge.exitCode == 0, purge.said().right(4000).constData());
    for (const QString& package : Packages)
        QVERIFY2(!knownToDpkg(package), qPrintable(package));
    // What dpkg listed is gone, but for the folders that were there before (/usr/bin, ...).
    for (const QString& path : std::as_const(listed_)) {
        if (existedBefore_.contains(path))
            continue;
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path + QStringLiteral(" was left behind")));
    }
    // Nor anything else by the name: the service's enable links, debhelper's records of them,
    // the configuration, the state folder, dpkg's lists.
    const QStringList after = tunemarkPaths();
    QStringList left;
    for (const QString& path : after) {
        // man-db's cache of pages formatted for a terminal (systemd-analyze verify read
        // tunemark-server(1)) is the reader's, not the package's; man-db prunes it itself.
        if (!pathsBefore_.contains(path) && !path.startsWith(QLatin1String("/var/cache/man/")))
            left << path;
    }
    if (madePrivate)
        QDir().rmdir(QStringLiteral("/var/lib/private"));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}

void TestPackage::cleanupTestCase() {
    // A run that failed half-way takes its packages away too (never a person's own install).
    if (!ours_)
        return;
    QStringList installed;
    for (const QString& package : Packages) {
        if (knownToDpkg(package))
            installed << package;
    }
    if (!installed.isEmpty())
        apt(QStringList{QStringLiteral("purge"), QStringLiteral("-y")} + installed);
}

TUNEMARK_TEST_MAIN(QCoreApplication, TestPackage)
#include "tst_package.moc"
