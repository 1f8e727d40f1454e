// File transfers between the program and irssi, a widely used terminal IRC client, through
// ngircd on loopback: we send a file to irssi and irssi sends one to us, both arriving byte for
// byte. irssi runs in a pseudo-terminal (util-linux's script), set up by its startup file and
// driven by commands typed into that terminal, and is stopped at the end.

#include "chat/chatchannel.h"
#include "chat/chatconnection.h"
#include "chat/chatsession.h"
#include "support/ircserver.h"
#include "support/recordingseams.h"
#include "support/testfiles.h"
#include "transfer/dccsender.h"
#include "transfer/transfer.h"
#include "transfer/transferlist.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Each wait ends as soon as its condition holds, so the long limit costs time only when a step
// fails.
constexpr int waitMs = 30000;
const QString channel = QStringLiteral("#xfer");

} // namespace

// The order of the last three members matters: C++ destroys them in reverse, so the terminal
// process goes before the folder it works in and the server it talks to.
class TestIrssiInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void filesBothWays();

private:
    // Types a line into irssi's terminal.
    void type(const QByteArray& line) { irssi_.write(line + '\r'); }

    IrcServerFixture server_{IrcServerFixture::Kind::Ngircd};
    QTemporaryDir dir_;
    QProcess irssi_;
};

void TestIrssiInterop::initTestCase() {
    // QSignalSpy keeps signal arguments as QVariant, so Transfer* must be a registered type before
    // transferAdded is recorded and read back with value().
    qRegisterMetaType<Transfer*>();
    if (QStandardPaths::findExecutable(QStringLiteral("irssi")).isEmpty())
        QFAIL("irssi is missing: scripts/setup installs it");
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QFAIL("script (util-linux) is missing: it gives irssi its terminal");
    QVERIFY(dir_.isValid());
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestIrssiInterop::cleanupTestCase() {
    // Qt Test runs this even after initTestCase has failed, when irssi may not have been started.
    if (irssi_.state() != QProcess::NotRunning) {
        // The typed /quit is what reaches irssi itself; terminate and kill act on script, the
        // process QProcess started. The last wait lets QProcess see the end before it is
        // destroyed.
        type("/quit");
        if (!irssi_.waitForFinished(3000)) {
            irssi_.terminate();
            if (!irssi_.waitForFinished(5000))
                irssi_.kill();
            irssi_.waitForFinished(5000);
        }
    }
}

void TestIrssiInterop::filesBothWays() {
    ScopedSeams seams;
    // The session is declared before the list built on it, so the list is destroyed first.
    ChatSession session;
    ChatConnection& chat = session.connection();
    TransferList transfers(session);
    // The channel is named while there is no connection yet; the waits below expect the login
    // first and the join after it.
    session.goToChannel(channel);
    chat.connectToServer(server_.address(), QStringLiteral("tunemark"));
    QTRY_COMPARE_WITH_TIMEOUT(chat.state(), ChatConnection::State::Registered, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(chat.channel().state(), ChatChannel::State::InChannel, waitMs);

    // irssi's home: a startup file that takes offered files into the downloads folder, and
    // joins our channel as "irssi".
    QDir base(dir_.path());
    const QString home = dir_.filePath(QStringLiteral("irssi"));
    const QString downloads = dir_.filePath(QStringLiteral("downloads"));
    QVERIFY(base.mkpath(QStringLiteral("irssi")) && base.mkpath(QStringLiteral("downloads")));
    // irssi runs these lines in order as commands. Network t must exist before the server and
    // channel that refer to it, and /connect comes last so that the download settings are in force
    // and -auto joins the channel.
    const QByteArray startup = "/set settings_autosave off\n"
                               "/set dcc_autoget on\n"
                               "/set dcc_download_path " +
                               downloads.toUtf8() +
                               "\n"
                               "/network add -nick irssi t\n"
                               "/server add -network t 127.0.0.1 " +
                               QByteArray::number(server_.port()) +
                               "\n"
                               "/channel add -auto " +
                               channel.toUtf8() +
                               " t\n"
                               "/connect t\n";
    QVERIFY(!writeFile(home + QStringLiteral("/startup"), startup).isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    // With HOME in the temporary folder, the user's own dot files stay out of the run.
    env.insert(QStringLiteral("HOME"), dir_.path());
    irssi_.setProcessEnvironment(env);
    irssi_.setProcessChannelMode(QProcess::MergedChannels);
    // The -c option takes a shell command, hence the quotes around the home path; /dev/null
    // receives the typescript that script would otherwise leave in a file.
    irssi_.start(QStringLiteral("script"),
                 {QStringLiteral("-qfec"), QStringLiteral("irssi --home='%1'").arg(home),
                  QStringLiteral("/dev/null")});
    QVERIFY2(irssi_.waitForStarted(5000), qPrintable(irssi_.errorString()));
    // Seeing irssi among the members proves it has logged in and joined, so the offer has someone
    // to reach. A failure shows the end of its terminal output.
    QTRY_VERIFY2_WITH_TIMEOUT(chat.channel().members().contains("irssi"),
                              irssi_.readAll().right(2000).constData(), waitMs);

    // Us to irssi, which takes every offer.
    const QByteArray toIrssi = randomBytes(1024 * 1024 + 3, 31);
    const QString toIrssiPath = writeFile(dir_.filePath(QStringLiteral("to irssi.bin")), toIrssi);
    // QPointer turns null if the transfer is deleted while the waits below run the event loop.
    QPointer<Transfer> sending = transfers.offerFile(QStringLiteral("irssi"), toIrssiPath);
    QVERIFY2(sending, qPrintable(transfers.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    QCOMPARE(sending->dccSender()->bytesAcknowledged(), toIrssi.size());
    // The name travels without its blank.
    const QString arrived = QDir(downloads).filePath(QStringLiteral("to_irssi.bin"));
    // Polled, because the last acknowledgement does not tell whether irssi has already written
    // everything to disk.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(arrived) == toIrssi, waitMs);

    // irssi to us, typed at its prompt.
    const QByteArray fromIrssi = randomBytes(700 * 1000 + 13, 32);
    const QString fromIrssiPath =
        writeFile(dir_.filePath(QStringLiteral("fromirssi.bin")), fromIrssi);
    // The spy must exist before the command is typed, or the signal could pass unseen.
    QSignalSpy offered(&transfers, &TransferList::transferAdded);
    type("/dcc send tunemark " + fromIrssiPath.toUtf8());
    QVERIFY2(offered.wait(waitMs), irssi_.readAll().right(2000).constData());
    QPointer<Transfer> receiving = offered.first().first().value<Transfer*>();
    QVERIFY(receiving);
    // The size is 700 * 1000 + 13, so the text ends in "(700013 bytes)".
    QCOMPARE(
        receiving->statusText(),
        QStringLiteral("irssi wants to send you fromirssi.bin (%1 bytes)").arg(fromIrssi.size()));
    const QString saved = dir_.filePath(QStringLiteral("saved.bin"));
    QVERIFY(receiving->accept(saved));
    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), waitMs);
    QVERIFY(readFile(saved) == fromIrssi);
    QCOMPARE(transfers.openTransfers(), 0);
}

QTEST_GUILESS_MAIN(TestIrssiInterop)
#include "tst_irssiinterop.moc"
