// The program itself, as a listener runs it: the real binary on a virtual X display (Xvfb),
// driven with real key presses (xdotool), ended by a signal the way a terminal's Ctrl+C or a
// `kill` ends it. A tick made just before must be in the favourites file, and the program must
// end as its close button ends it.
#include "model/config.h"
#include "model/settings.h"
#include "support/companionserver.h"
#include "support/recordingseams.h"
#include "support/returninglistener.h"
#include "support/virtualdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <chrono>
#include <csignal>
#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// List servers of this test binary; other tests use other loopback addresses.
const QString ListServer1 = QStringLiteral("127.0.13.1");
const QString ListServer2 = QStringLiteral("127.0.13.2");

QString programPath() {
    return QStringLiteral(TUNEMARK_BINARY);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signalAfterATickKeepsTheTick_data();
    void signalAfterATickKeepsTheTick();
    void startLogTellsWhenTheWindowAndTheListShowed_data();
    void startLogTellsWhenTheWindowAndTheListShowed();

private:
    // Runs xdotool with the arguments on the display; false when it failed.
    bool xdotool(const QStringList& arguments);

    QString display_;
};

void TestProgram::initTestCase() {
    // scripts/setup installs both; without them this test cannot do its work.
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: run scripts/setup").arg(tool)));
    }
    QVERIFY(QFile::exists(programPath()));
}

bool TestProgram::xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(15000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

void TestProgram::signalAfterATickKeepsTheTick_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("kill (SIGTERM)") << int(SIGTERM);
    QTest::newRow("Ctrl+C (SIGINT)") << int(SIGINT);
}

void TestProgram::signalAfterATickKeepsTheTick() {
    QFETCH(int, signalNumber);
    VirtualDisplay display;
    QString error;
    QVERIFY2(display.start(error), qPrintable(error));
    display_ = display.name();

    TemporaryHome home;
    const QString data = home.path() + QStringLiteral("/data");
    CompanionServer server({QStringLiteral("--listen"), ListServer1, QStringLiteral("--listen"),
                            ListServer2, QStringLiteral("--udp-port"), QStringLiteral("0"),
                            QStringLiteral("--motd-log"), home.path() + QStringLiteral("/motd")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // A listener who has been here before: configured, tips off, Jazz chosen last time.
    QVERIFY(writeReturningListener(ListServer1, ListServer2));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(programPath(), {});
    QVERIFY(program.waitForStarted(10000));
    // The remembered genre loads by itself.
    QVERIFY(server.waitForOutput("\"GET /info-Jazz\" 200", 30000));
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                     QStringLiteral("^Tunemark - Beta"), QStringLiteral("windowfocus"),
                     QStringLiteral("--sync")}));

    // Ctrl+F, Down into the grid, Space ticks its first row. A key that comes while the pass
    // still measures the stations finds no box to tick yet, so the keys go again until the
    // tick is on disk.
    const QString favourites = data + QStringLiteral("/tunemark/favors.txt");
    QByteArray ticked;
    for (int attempt = 0; attempt < 30 && ticked.isEmpty(); ++attempt) {
        QVERIFY(
            xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                     QStringLiteral("ctrl+f"), QStringLiteral("Down"), QStringLiteral("space")}));
        QTest::qWait(1000);
        ticked = readAll(favourites).trimmed();
    }
    QVERIFY2(!ticked.isEmpty(), "the tick never reached favors.txt");
    QVERIFY2(ticked.startsWith("127.0.") && !ticked.contains('\n'), ticked.constData());

    QVERIFY(::kill(static_cast<pid_t>(program.processId()), signalNumber) == 0);
    QVERIFY(program.waitForFinished(15000));
    // Ended as the close button ends it, not killed.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(readAll(favourites).trimmed(), ticked);
    // What the close keeps: the window's place and the grid's columns.
    QVERIFY(loadWindowPlacement().has_value());
    QVERIFY(!readSettingByName("columns").isEmpty());
}

void TestProgram::startLogTellsWhenTheWindowAndTheListShowed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("tells");
    QTest::newRow("--verbose") << QStringList{QStringLiteral("--verbose")} << QString() << true;
    QTest::newRow("only the start log")
        << QStringList{} << QStringLiteral("tunemark.verbose.start.info=true") << true;
    QTest::newRow("quiet") << QStringList{} << QString() << false;
}

// The start-up benchmark reads these two lines: each once, the window before or with the list,
// and both on the monotonic clock this process reads too.
void TestProgram::startLogTellsWhenTheWindowAndTheListShowed() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, rules);
    QFETCH(bool, tells);
    VirtualDisplay display;
    QString error;
    QVERIFY2(display.start(error), qPrintable(error));
    TemporaryHome home;
    CompanionServer server({QStringLiteral("--listen"), ListServer1, QStringLiteral("--listen"),
                            ListServer2, QStringLiteral("--udp-port"), QStringLiteral("0"),
                            QStringLiteral("--motd-log"), home.path() + QStringLiteral("/motd")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(writeReturningListener(ListServer1, ListServer2));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const double before = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    program.start(programPath(), arguments);
    QVERIFY(program.waitForStarted(10000));
    const QRegularExpression line(
        QStringLiteral(R"(tunemark\.verbose\.start: (Window painted|Genre list shown) (\d+) ms )"
                       R"(after start \(monotonic clock ([0-9.]+) ms\))"));
    QByteArray output;
    QMap<QString, QList<double>> told;
    QDeadlineTimer deadline(30000);
    if (tells) {
        while (output.count("tunemark.verbose.start:") < 2 && !deadline.hasExpired() &&
               program.waitForReadyRead(1000))
            output += program.readAll();
    } else {
        QVERIFY(server.waitForOutput("\"GET /info-", 30000));
    }
    QTest::qWait(tells ? 500 : 2000); // nothing more is told, or the list had time to show
    output += program.readAll();
    for (auto it = line.globalMatch(QString::fromLocal8Bit(output)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        told[match.captured(1)].append(match.captured(3).toDouble());
    }
    program.terminate();
    QVERIFY(program.waitForFinished(15000));
    if (!tells) {
        QVERIFY2(!output.contains("tunemark.verbose.start"), output.constData());
        return;
    }
    QVERIFY2(told.value(QStringLiteral("Window painted")).size() == 1, output.constData());
    QVERIFY2(told.value(QStringLiteral("Genre list shown")).size() == 1, output.constData());
    const double window = told[QStringLiteral("Window painted")].first();
    const double list = told[QStringLiteral("Genre list shown")].first();
    QVERIFY(window > before);
    QVERIFY(list >= window);
    QVERIFY(list - before < 30000);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
