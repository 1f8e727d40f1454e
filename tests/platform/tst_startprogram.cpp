// Programs the program starts (the player a station is handed to, the desktop's opener): they
// run detached, and what they write reaches the terminal only with --verbose, as the built-in
// player's messages do.
#include "platform/seams.h"
#include "platform/verboselog.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using namespace tunemark;

class TestStartProgram : public QObject {
    Q_OBJECT
private slots:
    void outputOnlyWithVerbose_data();
    void outputOnlyWithVerbose();
};

void TestStartProgram::outputOnlyWithVerbose_data() {
    QTest::addColumn<bool>("verbose");
    QTest::newRow("quiet") << false;
    QTest::newRow("--verbose") << true;
}

void TestStartProgram::outputOnlyWithVerbose() {
    QFETCH(bool, verbose);
    if (verbose)
        enableVerboseLog();
    else
        QLoggingCategory::setFilterRules(QStringLiteral("tunemark.verbose*=false"));
    QCOMPARE(verboseLog().isInfoEnabled(), verbose);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString terminal = dir.filePath(QStringLiteral("terminal"));
    const QString done = dir.filePath(QStringLiteral("done"));
    QFile file(terminal);
    QVERIFY(file.open(QIODevice::WriteOnly));

    // The terminal of this process is the file while the program starts.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    QVERIFY(savedOut >= 0 && savedErr >= 0);
    ::dup2(file.handle(), STDOUT_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    int error = 0;
    const bool started = startProgramDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("echo player output; echo player complaint >&2; : >\"$1\""),
         QStringLiteral("sh"), done},
        dir.path(), error);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    QVERIFY2(started, qPrintable(QStringLiteral("errno %1").arg(error)));

    // Its lines are written before it marks its end.
    QTRY_VERIFY(QFile::exists(done));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray seen = file.readAll();
    QCOMPARE(seen.contains("player output"), verbose);
    QCOMPARE(seen.contains("player complaint"), verbose);
}

QTEST_GUILESS_MAIN(TestStartProgram)
#include "tst_startprogram.moc"
