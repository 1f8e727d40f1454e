// What every HTTP client of the program asks the network for: the proxy the settings name (its
// port as the settings dialog reads it), the program's own name, the body as it is, redirects
// only within the server asked, and the idle limit, against a loopback server that records the
// requests it gets.
#include "model/networkaccess.h"

#include <QElapsedTimer>
#include <QHash>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

using namespace tunemark;

namespace {

// Answers each request head with what `answer` gives for its request line (nothing: silence),
// and records every head it got.
class RecordingServer final : public QObject {
public:
    using Answer = std::function<QByteArray(const QByteArray& requestLine)>;
    RecordingServer(const QString& address, Answer answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress(address), 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QByteArray> heads;

    static QByteArray ok(const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private:
    void read(QTcpSocket* s) {
        QByteArray& pending = buffers_[s];
        pending += s->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = pending.left(end);
        pending.clear();
        heads.append(head);
        const QByteArray reply = answer_(head.left(head.indexOf("\r\n")));
        if (reply.isEmpty())
            return;
        s->write(reply);
        s->disconnectFromHost();
    }

    QTcpServer server_;
    Answer answer_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

QByteArray header(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith(name.toLower() + ':'))
            return l.mid(name.size() + 1).trimmed();
    }
    return "<none>";
}

// Waits for the reply's end; the error it ended with.
QNetworkReply::NetworkError finish(QNetworkReply* reply, int ms = 10000) {
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(ms))
        return QNetworkReply::UnknownNetworkError;
    return reply->error();
}

} // namespace

class TestNetworkAccess : public QObject {
    Q_OBJECT
private slots:
    void proxyFromTheSettings_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<bool>("used");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("none") << QByteArray() << QByteArray("8080") << false << 0;
        QTest::newRow("port given")
            << QByteArray("proxy.example") << QByteArray("8080") << true << 8080;
        // The settings dialog shows and applies 80 for a port the person cleared.
        QTest::newRow("port cleared") << QByteArray("proxy.example") << QByteArray() << true << 80;
        QTest::newRow("port not a number")
            << QByteArray("proxy.example") << QByteArray("http") << true << 80;
        QTest::newRow("port past the range")
            << QByteArray("proxy.example") << QByteArray("99999") << true << 65535;
    }
    void proxyFromTheSettings() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, port);
        QFETCH(bool, used);
        QFETCH(int, expectedPort);
        const HttpProxy settings{host, port, "alice", "s3cret"};
        const QNetworkProxy proxy = networkProxy(settings);
        NetworkAccess access;
        access.setProxy(settings);
        QCOMPARE(access.proxyInUse(), used);
        if (!used) {
            QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
            QCOMPARE(access.proxyName(), QString());
            return;
        }
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QString::fromLatin1(host));
        QCOMPARE(int(proxy.port()), expectedPort);
        QCOMPARE(proxy.user(), QStringLiteral("alice"));
        QCOMPARE(proxy.password(), QStringLiteral("s3cret"));
        QCOMPARE(access.proxyName(), QStringLiteral("proxy.example:%1").arg(expectedPort));
    }

    // What goes on the wire: the program's name, the body as it is unless the client takes
    // any encoding, past the caches when asked; through the proxy once one is set, and
    // directly again once it is emptied.
    void requestsCarryTheProgramsRules_data() {
        QTest::addColumn<bool>("identity");
        QTest::addColumn<bool>("noCache");
        QTest::newRow("list download") << true << false;
        QTest::newRow("banner") << true << true;
        QTest::newRow("play count") << false << false;
    }
    void requestsCarryTheProgramsRules() {
        QFETCH(bool, identity);
        QFETCH(bool, noCache);
        RecordingServer server(QStringLiteral("127.0.0.1"),
                               [](const QByteArray&) { return RecordingServer::ok("x"); });
        QVERIFY(server.port() != 0);
        NetworkAccess access;
        access.setUserAgent("Tunemark/test");
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/a").arg(server.port()));
        const NetworkAccess::Request request{url, identity, noCache, 0};
        const auto run = [&](const NetworkAccess::Request& r) {
            QNetworkReply* reply = access.get(r);
            const QNetworkReply::NetworkError error = finish(reply);
            const QByteArray body = reply->readAll();
            delete reply;
            return error == QNetworkReply::NoError && body == "x";
        };
        QVERIFY(run(request));
        // The server plays the proxy: a host nobody resolves reaches it only through one.
        access.setProxy({"127.0.0.1", QByteArray::number(server.port()), {}, {}});
        QVERIFY(run({QUrl(QStringLiteral("http://tunemark.invalid/b")), identity, noCache, 0}));
        access.setProxy({});
        QVERIFY(run(request));

        QCOMPARE(server.heads.size(), 3);
        QVERIFY(server.heads[0].startsWith("GET /a HTTP/1.1"));
        QVERIFY(server.heads[1].startsWith("GET http://tunemark.invalid/b HTTP/1.1"));
        QVERIFY(server.heads[2].startsWith("GET /a HTTP/1.1"));
        for (const QByteArray& head : server.heads) {
            QCOMPARE(header(head, "User-Agent"), QByteArray("Tunemark/test"));
            QCOMPARE(header(head, "Accept-Encoding") == "identity", identity);
            QCOMPARE(header(head, "Cache-Control"),
                     noCache ? QByteArray("no-cache") : QByteArray("<none>"));
        }
    }

    // Only the server asked may move a document, and only five times: whatever another host
    // answered would be taken for it.
    void redirectsStayWithTheServer_data() {
        QTest::addColumn<QByteArray>("target"); // where /start sends the client
        QTest::addColumn<int>("error");
        QTest::newRow("same server") << QByteArray("/hop5") << int(QNetworkReply::NoError);
        QTest::newRow("five hops") << QByteArray("/hop2") << int(QNetworkReply::NoError);
        QTest::newRow("six hops") << QByteArray("/hop1")
                                  << int(QNetworkReply::TooManyRedirectsError);
        QTest::newRow("another host")
            << QByteArray("elsewhere") << int(QNetworkReply::InsecureRedirectError);
    }
    void redirectsStayWithTheServer() {
        QFETCH(QByteArray, target);
        QFETCH(int, error);
        RecordingServer elsewhere(QStringLiteral("127.0.0.2"),
                                  [](const QByteArray&) { return RecordingServer::ok("other"); });
        QVERIFY(elsewhere.port() != 0);
        const QByteArray away = "http://127.0.0.2:" + QByteArray::number(elsewhere.port()) + "/";
        RecordingServer server(QStringLiteral("127.0.0.1"), [&](const QByteArray& line) {
            const QByteArray path = line.split(' ').value(1);
            QByteArray next;
            if (path == "/start")
                next = target == "elsewhere" ? away : target;
            else if (path.startsWith("/hop") && path != "/hop6")
                next = "/hop" + QByteArray::number(path.mid(4).toInt() + 1);
            if (next.isEmpty())
                return RecordingServer::ok("here");
            return "HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + next +
                   "\r\nContent-Length: 0\r\n\r\n";
        });
        NetworkAccess access;
        QNetworkReply* reply =
            access.get({QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(server.port()))});
        QCOMPARE(int(finish(reply)), error);
        if (error == QNetworkReply::NoError)
            QCOMPARE(reply->readAll(), QByteArray("here"));
        delete reply;
        QVERIFY(elsewhere.heads.isEmpty());
    }

    // A server that takes the request and says nothing: the idle limit ends the reply; without
    // one the client keeps waiting.
    void idleLimitEndsASilentReply() {
        RecordingServer silent(QStringLiteral("127.0.0.1"),
                               [](const QByteArray&) { return QByteArray(); });
        NetworkAccess access;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()));
        QNetworkReply* unlimited = access.get({url});
        QNetworkReply* limited = access.get({url, true, false, 300});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(finish(limited), QNetworkReply::OperationCanceledError);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(300);
        QVERIFY(!unlimited->isFinished());
        delete unlimited;
        delete limited;
    }
};

QTEST_GUILESS_MAIN(TestNetworkAccess)
#include "tst_networkaccess.moc"
