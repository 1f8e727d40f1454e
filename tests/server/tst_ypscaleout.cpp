// The directory scaled out as docs/deploy.md draws it: two tunemark-server instances sharing
// one PostgreSQL behind Debian's haproxy, which checks /healthz, and a real icecast2 announcing
// through the balancer. One instance is killed outright, then the database goes away for ten
// seconds: the stream stays listed and its touches go on.
#include "httpclient.h"
#include "support/companionserver.h"
#include "support/icecastserver.h"
#include "support/postgresserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tunemark::test;

namespace {

const QString balancer = QStringLiteral("127.0.3.122");
const QStringList instances = {QStringLiteral("127.0.3.120"), QStringLiteral("127.0.3.121")};
const QString haproxyPath = QStringLiteral("/usr/sbin/haproxy");

using Record = QHash<QByteArray, QByteArray>;

Record streamIn(const QString& host, const QString& listenUrl) {
    const QList<QByteArray> parts =
        httpGet(QStringLiteral("http://%1:8000/info-Jazz").arg(host), 5000).body.split('\\');
    if (parts.size() < 3 || parts[1] != "fieldcount")
        return {};
    const int n = parts[2].toInt();
    const QList<QByteArray> names = parts.mid(3, n);
    for (qsizetype i = 3 + n; n > 0 && i + n <= parts.size(); i += n) {
        Record r;
        for (int f = 0; f < n; ++f)
            r.insert(names[f], parts[i + f]);
        if (r.value("listenurl") == listenUrl.toUtf8()) {
            r.remove("uptime"); // grows while the test runs
            return r;
        }
    }
    return {};
}

QByteArray health(const QString& host) {
    return rawExchange(host, 8000,
                       "GET /healthz HTTP/1.1\r\nHost: lists\r\nConnection: close\r\n\r\n", 5000);
}

QByteArray healthStatus(const QString& host) {
    return health(host).left(12);
}

// How many touches the instance has answered with YPResponse: 1.
int touchesAnswered(CompanionServer& server) {
    return int(server.output().count("yp touch from 127.0.0.1: ok"));
}

} // namespace

class TestYpScaleOut : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void directoryBehindBalancerOutlivesFaults();
    void cleanupTestCase();

private:
    std::unique_ptr<CompanionServer> startInstance(int i);
    // What the instances wrote, for messages.
    QString outputs() {
        QString text;
        for (auto& server : servers_)
            text += QString::fromUtf8(server ? server->output() : QByteArray()) + "\n";
        return text;
    }
    QString ypUrl() const { return QStringLiteral("http://%1:8000/cgi-bin/yp-cgi").arg(balancer); }

    QTemporaryDir dir_;
    std::unique_ptr<PostgresServer> postgres_;
    std::unique_ptr<CompanionServer> servers_[2];
    QProcess haproxy_;
};

std::unique_ptr<CompanionServer> TestYpScaleOut::startInstance(int i) {
    // Touched every 30 s (Icecast's shortest), as a deployment would run it.
    auto server = std::make_unique<CompanionServer>(
        QStringList{"--listen", instances[i], "--udp-port", "0", "--motd-log",
                    dir_.filePath(QStringLiteral("motd%1.log").arg(i)), "--directory",
                    postgres_->url(), "--yp-touch-freq", "30"});
    if (!server->start()) {
        qWarning() << server->errorString();
        return nullptr;
    }
    return server;
}

void TestYpScaleOut::initTestCase() {
    if (!QFileInfo(haproxyPath).isExecutable())
        QFAIL("haproxy is missing (scripts/setup installs it)");
    postgres_ = std::make_unique<PostgresServer>(QStringLiteral("127.0.6.5"), 5443);
    QVERIFY2(postgres_->start(), qPrintable(postgres_->errorString()));
    // The first creates the tables, as docs/deploy.md says.
    for (int i = 0; i < 2; ++i) {
        servers_[i] = startInstance(i);
        QVERIFY(servers_[i]);
    }

    // A connection the killed instance refuses goes to the other (retries, redispatch); a
    // server is out after two failed checks half a second apart, back in after one good one.
    QFile config(dir_.filePath(QStringLiteral("haproxy.cfg")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("global\n"
                 "    maxconn 256\n"
                 "defaults\n"
                 "    mode http\n"
                 "    timeout connect 2s\n"
                 "    timeout client 10s\n"
                 "    timeout server 10s\n"
                 "    retries 3\n"
                 "    option redispatch 1\n"
                 "frontend directory\n"
                 "    bind " +
                 balancer.toLatin1() +
                 ":8000\n"
                 "    default_backend instances\n"
                 "backend instances\n"
                 "    balance roundrobin\n"
                 "    option httpchk\n"
                 "    http-check send meth GET uri /healthz\n"
                 "    default-server inter 500ms fall 2 rise 1\n");
    // While every instance fails its check (the database is away), requests still go to them
    // as backups: they serve the lists as last read and keep known sessions' touches.
    config.write("    option allbackups\n");
    for (int i = 0; i < 2; ++i) {
        const QByteArray server = instances[i].toLatin1() + ":8000";
        config.write("    server s" + QByteArray::number(i) + ' ' + server + " check\n");
        config.write("    server s" + QByteArray::number(i) + "-anyway " + server + " backup\n");
    }
    config.close();
    haproxy_.setProcessChannelMode(QProcess::MergedChannels);
    haproxy_.start(haproxyPath, {QStringLiteral("-db"), QStringLiteral("-f"), config.fileName()});
    QVERIFY2(haproxy_.waitForStarted(5000), qPrintable(haproxy_.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(balancer), QByteArray("HTTP/1.1 200"), 10000);
}

void TestYpScaleOut::directoryBehindBalancerOutlivesFaults() {
    IcecastServer icecast(QStringLiteral("127.0.16.20"), 8000, ypUrl());
    QVERIFY2(icecast.startAnnounced(QStringLiteral("/scaled.mp3"), 128, QStringLiteral("Scaled"),
                                    QStringLiteral("Jazz")),
             qPrintable(icecast.diagnostics()));
    QElapsedTimer sinceAdd;
    sinceAdd.start();
    const QString listenUrl = icecast.listenUrl(QStringLiteral("/scaled.mp3"));
    QTRY_VERIFY2_WITH_TIMEOUT(!streamIn(balancer, listenUrl).isEmpty(),
                              qPrintable(icecast.diagnostics() + outputs()), 15000);
    // Each instance reads what the other wrote within a second.
    for (const QString& host : instances)
        QTRY_VERIFY_WITH_TIMEOUT(!streamIn(host, listenUrl).isEmpty(), 5000);
    Record listed = streamIn(balancer, listenUrl);
    QCOMPARE(listed.value("hostname"), QByteArray("Scaled"));
    for (const QString& host : instances)
        QCOMPARE(streamIn(host, listenUrl), listed);

    // One instance dies without a word (the one that took the add, whichever it was); the
    // first touch, about 5 s after the add, goes to the other.
    const int victim = servers_[0]->output().contains("yp add from 127.0.0.1: ok") ? 0 : 1;
    CompanionServer& survivor = *servers_[1 - victim];
    servers_[victim]->process().kill();
    QVERIFY(servers_[victim]->process().waitForFinished(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(touchesAnswered(survivor) == 1, qPrintable(icecast.diagnostics()),
                              15000);
    // The touch tells the listener limit, which the add did not; the rest is as listed.
    Record touched = streamIn(balancer, listenUrl);
    QVERIFY(touched.value("maxplayers").toInt() > 0);
    touched.remove("maxplayers");
    listed.remove("maxplayers");
    QCOMPARE(touched, listed);
    listed = streamIn(balancer, listenUrl);
    QCOMPARE(streamIn(instances[1 - victim], listenUrl), listed);

    // It comes back and lists the stream from the database.
    servers_[victim] = startInstance(victim);
    QVERIFY(servers_[victim]);
    QCOMPARE(streamIn(instances[victim], listenUrl), listed);

    // The database goes away for ten seconds between two touches: health goes 503, through
    // the balancer too, the lists stay, and both instances find the database again by
    // themselves.
    QVERIFY2(postgres_->stop(), qPrintable(postgres_->errorString()));
    QElapsedTimer away;
    away.start();
    for (const QString& host : instances) {
        QTRY_COMPARE_WITH_TIMEOUT(healthStatus(host), QByteArray("HTTP/1.1 503"), 5000);
        QCOMPARE(streamIn(host, listenUrl), listed);
    }
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(balancer), QByteArray("HTTP/1.1 503"), 5000);
    QVERIFY(health(balancer).contains("The directory's database has not answered since"));
    QCOMPARE(streamIn(balancer, listenUrl), listed);
    QTest::qWait(std::max<qint64>(0, 10000 - away.elapsed()));
    QVERIFY2(postgres_->start(), qPrintable(postgres_->errorString()));
    for (const QString& host : instances)
        QTRY_COMPARE_WITH_TIMEOUT(healthStatus(host), QByteArray("HTTP/1.1 200"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(balancer), QByteArray("HTTP/1.1 200"), 5000);

    // icecast2's next touch (30 s after the first) is answered, and the stream is listed as
    // before on both.
    QVERIFY2(sinceAdd.elapsed() < 33000,
             qPrintable(QStringLiteral("the blip ran into the second touch: %1 ms after the add")
                            .arg(sinceAdd.elapsed())));
    QTRY_VERIFY2_WITH_TIMEOUT(touchesAnswered(*servers_[0]) + touchesAnswered(*servers_[1]) == 2,
                              qPrintable(icecast.diagnostics() + outputs()), 25000);
    for (auto& server : servers_)
        QVERIFY(!server->output().contains("yp touch from 127.0.0.1: refused"));
    for (const QString& host : instances)
        QCOMPARE(streamIn(host, listenUrl), listed);
}

void TestYpScaleOut::cleanupTestCase() {
    if (haproxy_.state() != QProcess::NotRunning) {
        haproxy_.terminate();
        if (!haproxy_.waitForFinished(5000))
            haproxy_.kill();
    }
    for (auto& server : servers_) {
        if (server && server->process().state() == QProcess::Running)
            QVERIFY(server->stop());
    }
    if (postgres_)
        QVERIFY2(postgres_->stop(), qPrintable(postgres_->errorString()));
}

QTEST_GUILESS_MAIN(TestYpScaleOut)
#include "tst_ypscaleout.moc"
