// File transfers between the program and WeeChat, a widely used IRC client, through ngircd on
// loopback: WeeChat sends a file to us and we send one to it, both arriving byte for byte. WeeChat
// runs headless, driven only by commands on its command line, and is stopped at the end.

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
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Upper limit for each network step. The waiting macros return as soon as their condition holds,
// so a high limit costs time only in a failing run.
constexpr int waitMs = 30000;
const QString channel = QStringLiteral("#xfer");

} // namespace

class TestWeechatInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void filesBothWays();

private:
    // Members are destroyed in reverse order, so the process object goes before the folder it
    // works in, and the server goes last.
    IrcServerFixture server_{IrcServerFixture::Kind::Ngircd};
    QTemporaryDir dir_;
    QProcess weechat_;
};

void TestWeechatInterop::initTestCase() {
    // QSignalSpy keeps signal arguments as QVariant, so the pointer type is registered before the
    // test builds its spy.
    qRegisterMetaType<Transfer*>();
    if (QStandardPaths::findExecutable(QStringLiteral("weechat-headless")).isEmpty())
        QFAIL("weechat-headless is missing: scripts/setup installs it");
    QVERIFY(dir_.isValid());
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

// Qt Test calls this even when the test function has returned early on a failed check, so WeeChat
// does not outlive the run.
void TestWeechatInterop::cleanupTestCase() {
    if (weechat_.state() != QProcess::NotRunning) {
        weechat_.terminate();
        if (!weechat_.waitForFinished(5000))
            weechat_.kill();
        // Collects the process after a kill; if it already ended above, this returns at once.
        weechat_.waitForFinished(5000);
    }
}

void TestWeechatInterop::filesBothWays() {
    ScopedSeams seams;
    ChatSession session;
    ChatConnection& chat = session.connection();
    TransferList transfers(session);
    // The channel is chosen before any connection exists; the wait for InChannel below confirms
    // that the join followed.
    session.goToChannel(channel);
    chat.connectToServer(server_.address(), QStringLiteral("tunemark"));
    QTRY_COMPARE_WITH_TIMEOUT(chat.state(), ChatConnection::State::Registered, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(chat.channel().state(), ChatChannel::State::InChannel, waitMs);

    QDir base(dir_.path());
    QVERIFY(base.mkpath(QStringLiteral("weechat")) && base.mkpath(QStringLiteral("downloads")));
    const QString downloads = dir_.filePath(QStringLiteral("downloads"));
    // 700013 bytes is 683 blocks of 1024 and 621 over, so the size is not a whole number of such
    // blocks.
    const QByteArray fromWee = randomBytes(700 * 1000 + 13, 21);
    const QString fromWeePath = dir_.filePath(QStringLiteral("fromwee.bin"));
    {
        // The inner scope closes the file, which flushes it to disk before WeeChat opens it.
        QFile file(fromWeePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(fromWee), fromWee.size());
    }

    // WeeChat joins the channel and, once registered, offers its file to us.
    const QString commands = QStringLiteral("/server add t 127.0.0.1/%1"
                                            ";/set irc.server.t.nicks wee"
                                            ";/set irc.server.t.autojoin %2"
                                            ";/set irc.server.t.command \"/dcc send tunemark %3\""
                                            ";/set xfer.file.auto_accept_files on"
                                            ";/set xfer.file.use_nick_in_filename off"
                                            ";/set xfer.file.download_path %4"
                                            ";/connect t")
                                 .arg(server_.port())
                                 .arg(channel, fromWeePath, downloads);
    // The spy must exist before WeeChat starts, or an early offer could go unrecorded.
    QSignalSpy offered(&transfers, &TransferList::transferAdded);
    const QString savedFromWee = dir_.filePath(QStringLiteral("saved.bin"));
    // With both channels merged, readAll() below puts WeeChat's error output into the failure
    // message too.
    weechat_.setProcessChannelMode(QProcess::MergedChannels);
    // A folder of its own keeps WeeChat away from the user's settings. Within the commands,
    // /connect comes last so that the nick, channel and download settings are already in place.
    weechat_.start(QStringLiteral("weechat-headless"),
                   {QStringLiteral("--dir"), dir_.filePath(QStringLiteral("weechat")),
                    QStringLiteral("--no-script"), QStringLiteral("--plugins"),
                    QStringLiteral("irc,xfer"), QStringLiteral("--stdout"),
                    QStringLiteral("--run-command"), commands});
    QVERIFY2(weechat_.waitForStarted(5000), qPrintable(weechat_.errorString()));

    // WeeChat to us.
    QVERIFY2(offered.wait(waitMs), weechat_.readAll().constData());
    // QPointer turns null if the transfer is deleted, so a later check cannot follow a dangling
    // pointer.
    QPointer<Transfer> receiving = offered.takeFirst().first().value<Transfer*>();
    QVERIFY(receiving);
    QCOMPARE(receiving->statusText(),
             QStringLiteral("wee wants to send you fromwee.bin (%1 bytes)").arg(fromWee.size()));
    QVERIFY(receiving->accept(savedFromWee));
    QTRY_COMPARE_WITH_TIMEOUT(receiving->statusText(), QStringLiteral("Done Receiving"), waitMs);
    QVERIFY(readFile(savedFromWee) == fromWee);

    // Us to WeeChat, once it is in the channel.
    QTRY_VERIFY_WITH_TIMEOUT(chat.channel().members().contains("wee"), waitMs);
    const QByteArray toWee = randomBytes(1024 * 1024 + 3, 22);
    // The blank in the name is deliberate: the arrival check below expects "to_wee.bin".
    const QString toWeePath = dir_.filePath(QStringLiteral("to wee.bin"));
    {
        QFile file(toWeePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(toWee), toWee.size());
    }
    QPointer<Transfer> sending = transfers.offerFile(QStringLiteral("wee"), toWeePath);
    QVERIFY2(sending, qPrintable(transfers.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(sending->statusText(), QStringLiteral("Done Sending"), waitMs);
    QCOMPARE(sending->bytesDone(), toWee.size());
    QCOMPARE(sending->dccSender()->bytesAcknowledged(), toWee.size());
    // The name travels without its blank.
    const QString arrived = QDir(downloads).filePath(QStringLiteral("to_wee.bin"));
    // Polled because our side can be done before WeeChat has written its last bytes to disk.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(arrived) == toWee, waitMs);
    QCOMPARE(transfers.openTransfers(), 0);
}

QTEST_MAIN(TestWeechatInterop)
#include "tst_weechatinterop.moc"
