// The proxy typed into the configuration dialog carries the station-list download, through a
// real tinyproxy.
#include "config/secretstore.h"
#include "configsupport.h"
#include "model/settings.h"
#include "support/answeringdialogrunner.h"
#include "support/companionserver.h"
#include "support/enginesupport.h"
#include "support/recordingseams.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// A tinyproxy of the test's own, in the foreground on a free loopback port.
class Tinyproxy {
public:
    // Looks in the three listed folders instead of PATH, so a tinyproxy in /usr/sbin is found even
    // for an account whose PATH leaves that folder out. An empty result means none of them has it.
    static QString binary() {
        return QStandardPaths::findExecutable(
            QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"),
                                          QStringLiteral("/usr/local/bin")});
    }

    // Asks the process to end and kills it after three seconds without an exit. The last wait
    // collects it, because a QProcess destroyed while its process runs warns and kills it there.
    ~Tinyproxy() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }

    bool start(const QString& folder, const QByteArray& basicAuth) {
        // Port 0 makes the system pick a free port. The probe has to let go of it before tinyproxy
        // can bind the same number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return false;
        port_ = probe.serverPort();
        probe.close();
        const QString config = folder + QStringLiteral("/tinyproxy.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("Port " + QByteArray::number(port_) +
                   "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogLevel Info\nMaxClients 10\n"
                   "Timeout 30\n");
        if (!basicAuth.isEmpty())
            file.write("BasicAuth " + basicAuth + "\n");
        // Flushes the buffered text, so that tinyproxy finds the whole file when it starts.
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(binary(), {QStringLiteral("-d"), QStringLiteral("-c"), config});
        if (!process_.waitForStarted(5000))
            return false;
        // A started process need not accept connections yet. Connecting until it works ends the
        // wait as soon as the port answers, and a tinyproxy that quits early fails the start at
        // once instead of after five seconds.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port_);
            if (socket.waitForConnected(200))
                return true;
            if (process_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

    quint16 port() const { return port_; }
    // readAll() empties the process's buffer, so the text is gathered in log_: a caller that polls
    // still sees the lines earlier calls took out.
    QByteArray log() {
        log_ += process_.readAll();
        return log_;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
    QByteArray log_;
};

} // namespace

class TestProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listDownloadGoesThroughProxy_data();
    void listDownloadGoesThroughProxy();
};

void TestProxy::initTestCase() {
    setKeychainEnabled(false);
    if (Tinyproxy::binary().isEmpty())
        QFAIL("tinyproxy is not installed (scripts/setup installs it)");
}

// In the last row the proxy wants s3cret-pass while the dialog is given guess: the request must
// still show up in the proxy's log, but not at the station server.
void TestProxy::listDownloadGoesThroughProxy_data() {
    QTest::addColumn<QByteArray>("basicAuth");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("listed");
    QTest::newRow("open proxy") << QByteArray() << QString() << QString() << true;
    QTest::newRow("basic auth") << QByteArray("radio s3cret-pass") << "radio"
                                << "s3cret-pass" << true;
    QTest::newRow("basic auth, wrong password") << QByteArray("radio s3cret-pass") << "radio"
                                                << "guess" << false;
}

void TestProxy::listDownloadGoesThroughProxy() {
    QFETCH(QByteArray, basicAuth);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, listed);
    EngineRig rig("127.0.12.1", "127.0.12.2");
    AnsweringDialogRunner runner;
    // Declared before proxy and server, hence destroyed after them: the folder with the proxy's
    // configuration and the message log is there as long as they are.
    QTemporaryDir data;

    Tinyproxy proxy;
    QVERIFY2(proxy.start(data.path(), basicAuth), proxy.log().constData());
    CompanionServer server({"--listen", "127.0.12.1", "--listen", "127.0.12.2", "--udp-port", "0",
                            "--motd-log", data.filePath("motd.log")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString player = data.filePath(QStringLiteral("player"));
    QVERIFY(makeStandInPlayer(player + "/stand-in", data.filePath("played")));
    QVERIFY(writeCompleteConfig(player, QStringLiteral("stand-in")));

    // The dialog's values reach the download as the window passes them on.
    PlayerConfig config;
    SettingsDialog dialog(config);
    QList<HttpProxy> applied;
    connect(&dialog, &SettingsDialog::settingsApplied, this, [&](const AppliedSettings& s) {
        applied.append(s.proxy);
        rig.engine->setProxy(s.proxy);
    });
    QVERIFY(!dialog.needsSetup());
    runner.answers = {QDialog::Accepted};
    // Runs while openModal() has the dialog on show. The port is typed here because it is known
    // only after start() has picked it.
    runner.onShow = [&](QDialog& d) {
        retype(d, "proxyAddressEdit", QStringLiteral("127.0.0.1"));
        retype(d, "proxyPortEdit", QString::number(proxy.port()));
        retype(d, "proxyUserEdit", user);
        retype(d, "proxyPasswordEdit", password);
    };
    dialog.openModal();
    QCOMPARE(runner.shown.size(), 1);
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied[0].port, QByteArray::number(proxy.port()));

    rig.genre = 11;
    QVERIFY(rig.refresh());
    // The log arrives from another process, so it is polled. A client sends a proxy the full
    // address, whereas the server below sees just the path; a direct download would leave this
    // line out.
    QTRY_VERIFY(proxy.log().contains("GET http://127.0.12.1:8000/info-Jazz"));
    QCOMPARE(server.output().contains("GET /info-Jazz"), listed);
    // A single row does not count as a list, so the refused download may leave one.
    QCOMPARE(rig.grid.rowCount() > 1, listed);
}

QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
