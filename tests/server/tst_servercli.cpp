/*
 * Runs the real server binary as a child process and checks what a user or a script would see of
 * it: exit codes, the two output streams, written files and ports. Runs that should end by
 * themselves go through one helper that collects exit code and output, while the tests of a live
 * server keep a CompanionServer object for as long as they need the process. The expected lists
 * and catalogues are computed in the test with the query functions and compared with what the
 * binary wrote. Tests that name a listening address each use different ones.
 */
#include "query/catalogue.h"
#include "query/listformat.h"
#include "support/companionserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tunemark;
using namespace tunemark::test;

namespace {

QString address(int n) {
    return QStringLiteral("127.0.3.%1").arg(40 + n);
}

struct Run {
    // Stays -1 when there was no normal exit, so it matches neither success nor an ordinary
    // failure code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runServer(const QStringList& arguments) {
    QProcess p;
    // Whatever the server keeps in its current folder (the live directory's file) stays out of
    // the build tree.
    QTemporaryDir work;
    p.setWorkingDirectory(work.path());
    p.start(CompanionServer::binaryPath(), arguments);
    Run run;
    // False when the program could not be started as well as when 30 seconds run out; both give
    // back the untouched Run, with empty output.
    if (!p.waitForFinished(30000)) {
        p.kill();
        // Waits for the killed child to be gone before the temporary folder and the QProcess are
        // destroyed.
        p.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into -1
    // here.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// A file that cannot be opened yields a marker text, so a failed comparison tells it apart from an
// empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once for each row that
// its _data partner adds.
class TestServerCli : public QObject {
    Q_OBJECT
private slots:
    void helpNamesEveryOption();
    void badCommandLinesFail_data();
    void badCommandLinesFail();
    void missingDataFails();
    void busyPortFails();
    void exportWritesEveryDocument();
    void generateWritesACatalogue();
    void stopsCleanlyOnSignal_data();
    void stopsCleanlyOnSignal();
    void freePortsAreReported();
};

void TestServerCli::helpNamesEveryOption() {
    const Run run = runServer({"--help"});
    QCOMPARE(run.exitCode, 0);
    for (const char* option : {"--listen",
                               "--http-port",
                               "--udp-port",
                               "--data",
                               "--catalogue",
                               "--scroller",
                               "--banners",
                               "--motd-reply",
                               "--motd-log",
                               "--delay",
                               "--refuse",
                               "--http-status",
                               "--no-content-length",
                               "--slow",
                               "--close-mid-body",
                               "--fault-path",
                               "--motd-delay",
                               "--motd-twice",
                               "--motd-silent",
                               "--export",
                               "--directory",
                               "--yp-touch-freq",
                               "--yp-expiry",
                               "--yp-max-per-address",
                               "--yp-max-listings",
                               "--yp-private-streams",
                               "--yp-no-stream-check",
                               "--yp-check-timeout",
                               "--yp-checks-per-address",
                               "--generate",
                               "--seed"})
        QVERIFY2(run.out.contains(option), option);
}

void TestServerCli::badCommandLinesFail_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"};
    QTest::newRow("stray argument") << QStringList{"serve"};
    QTest::newRow("bad address") << QStringList{"--listen", "localhost:80"};
    // One past the range would be 65536; ports are 16-bit numbers.
    QTest::newRow("bad port") << QStringList{"--http-port", "70000"};
    QTest::newRow("bad delay") << QStringList{"--delay", "soon"};
    QTest::newRow("bad status") << QStringList{"--http-status", "42"};
    QTest::newRow("zero rate") << QStringList{"--slow", "0"};
    QTest::newRow("bad count") << QStringList{"--generate", "-1"};
    // Zero is a well-formed number, so this row and the next check the range of the value and not
    // its parsing.
    QTest::newRow("stream check without time") << QStringList{"--yp-check-timeout", "0"};
    QTest::newRow("no stream checks at all") << QStringList{"--yp-checks-per-address", "0"};
}

void TestServerCli::badCommandLinesFail() {
    QFETCH(QStringList, arguments);
    const Run run = runServer(arguments);
    // Greater than zero, not merely nonzero: a crash or a time-out is reported as -1 and must not
    // pass as a refusal.
    QVERIFY(run.exitCode > 0);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(!run.out.contains("listening"));
}

void TestServerCli::missingDataFails() {
    const Run run = runServer({"--listen", address(0), "--catalogue", "/nonexistent/cat.txt"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains("/nonexistent/cat.txt"));
}

void TestServerCli::busyPortFails() {
    QTcpServer squatter;
    // Holds the port until the test returns, so the server meets a taken address when it tries to
    // listen.
    QVERIFY(squatter.listen(QHostAddress(address(1)), 8000));
    QTemporaryDir dir;
    const Run run =
        runServer({"--listen", address(1), "--motd-log", dir.filePath(QStringLiteral("log"))});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(address(1).toLatin1() + ":8000"));
}

void TestServerCli::exportWritesEveryDocument() {
    QTemporaryDir dir;
    // The parent folder "site" does not exist yet, so the export has to create more than one
    // level.
    const QString target = dir.filePath(QStringLiteral("site/lists"));
    const Run run = runServer({"--export", target});
    QCOMPARE(run.exitCode, 0);
    const CatalogueParse catalogue = parseCatalogue(
        readFile(CompanionServer::dataDirectory() + QStringLiteral("/catalogue.txt")));
    QStringList expected{QStringLiteral("scroller.txt"), QStringLiteral("yp.xml")};
    for (const GenreInfo& g : genres()) {
        const QString name = QStringLiteral("info-") + QLatin1String(g.word);
        expected.append(name);
        QCOMPARE(readFile(target + QLatin1Char('/') + name),
                 genreListDocument(catalogue.stations, g.word));
    }
    QCOMPARE(readFile(target + QStringLiteral("/scroller.txt")),
             readFile(CompanionServer::dataDirectory() + QStringLiteral("/scroller.txt")));
    QStringList written = QDir(target).entryList(QDir::Files);
    written.sort();
    expected.sort();
    // Comparing the whole sorted listing also catches files that should not be there, which the
    // content checks above cannot.
    QCOMPARE(written, expected);
}

void TestServerCli::generateWritesACatalogue() {
    const Run run = runServer({"--generate", "1500", "--seed", "9"});
    QCOMPARE(run.exitCode, 0);
    // The same count and seed must give identical bytes in two separate processes, so the
    // generator may depend on nothing else.
    QCOMPARE(run.out, writeCatalogue(generateCatalogue(1500, 9)));
    const CatalogueParse parsed = parseCatalogue(run.out);
    QCOMPARE(parsed.errors, QStringList());
    QCOMPARE(parsed.stations.size(), std::size_t(1500));

    // And the server serves what it generated.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(run.out);
    // Flushes the buffered bytes to disk before another process reads the file.
    f.close();
    const Run exported =
        runServer({"--catalogue", path, "--export", dir.filePath(QStringLiteral("out"))});
    QCOMPARE(exported.exitCode, 0);
    StationList all;
    parseStationList(readFile(dir.filePath(QStringLiteral("out/info-"))), all);
    QCOMPARE(all.size(), std::size_t(1500));
}

void TestServerCli::stopsCleanlyOnSignal_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestServerCli::stopsCleanlyOnSignal() {
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    CompanionServer server(
        {"--listen", address(2), "--motd-log", dir.filePath(QStringLiteral("log"))});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(::kill(pid_t(server.process().processId()), signalNumber), 0);
    QVERIFY(server.process().waitForFinished(5000));
    // A signal left to its default action would show up as CrashExit, so NormalExit means the
    // server handled it.
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process().exitCode(), 0);
    QVERIFY(server.output().contains("stopping on signal " + QByteArray::number(signalNumber)));
    // The ports are free again at once.
    QTcpServer after;
    QVERIFY(after.listen(QHostAddress(address(2)), 8000));
}

void TestServerCli::freePortsAreReported() {
    QTemporaryDir dir;
    CompanionServer server({"--listen", address(3), "--listen", address(4), "--http-port", "0",
                            "--udp-port", "0", "--motd-log", dir.filePath(QStringLiteral("log"))});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Two addresses with an HTTP and a UDP port each make four entries.
    QCOMPARE(server.listening().size(), 4);
    for (const QString& a : {address(3), address(4)}) {
        // Port 0 asks the system to pick a free port; the server must report the one it got, not
        // the 0 it was given.
        QVERIFY(server.port(QStringLiteral("http"), a) != 0);
        QVERIFY(server.port(QStringLiteral("udp"), a) != 0);
    }
    QVERIFY(server.stop());
}

QTEST_GUILESS_MAIN(TestServerCli)
#include "tst_servercli.moc"
