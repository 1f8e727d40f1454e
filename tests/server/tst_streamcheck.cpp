// Which announced streams the directory lists: the address rules, and the stream itself asked
// for its audio, against stream servers of the test's own on 127.0.21.x (and on localhost, at
// a free port, for streams found by name).
#include "streamcheck.h"
#include "support/tlsfront.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace tunemark::server;

namespace {

// This address falls under the loopback rule, so a test that announces it gets past the address
// rules only with privateStreams set or with a loopback announcer such as 127.0.0.5.
const QString streamHost = QStringLiteral("127.0.21.1");
// Announcers on the internet, far from the test's streams (only ever compared, never used).
const QHostAddress elsewhere(QStringLiteral("203.0.113.7"));
// A second announcer lets anAnswerIsKeptAndShared show that an answer found for one announcer
// serves another as well.
const QHostAddress elsewhereToo(QStringLiteral("198.51.100.9"));

// Silent and Nothing both send no answer but fail differently: Silent accepts the connection and
// reads the request, so the check runs into its time limit, while Nothing has no listener left, so
// the connection is refused at once.
enum class Answer { Audio, Ogg, Html, NoType, NotFound, Redirect, Silent, Nothing };

// A stream server: answers each request head as `answer` says and keeps the connection open,
// as a stream does; over TLS with `tls`.
class FakeStream {
public:
    // Starts listening during construction, so port() and url() can be used right away. The
    // connected lambdas hold `this`, so the object must stay where it was built. A failed QVERIFY
    // only records the failure and leaves the constructor, and the test goes on with a half-built
    // stream.
    explicit FakeStream(Answer answer, const QHostAddress& address = QHostAddress(streamHost),
                        const QSslConfiguration* tls = nullptr)
        : answer_(answer) {
        // The declared return type lets both branches hand back a QTcpServer pointer. QSslServer
        // derives from QTcpServer, so the rest of the class treats plain and TLS servers alike.
        auto server = [tls]() -> std::unique_ptr<QTcpServer> {
            if (!tls)
                return std::make_unique<QTcpServer>();
            auto secure = std::make_unique<QSslServer>();
            secure->setSslConfiguration(*tls);
            return secure;
        };
        // Port 0 lets the system pick a free port, so streams of several tests or parallel runs do
        // not collide.
        QVERIFY(servers_.emplace_back(server())->listen(address, 0));
        port_ = servers_.front()->serverPort();
        if (address == QHostAddress(QHostAddress::LocalHost)) {
            // "localhost" may be found at either.
            servers_.emplace_back(server());
            // A URL holds one port, so the IPv6 listener must take the number the IPv4 one was
            // given. Where that fails, for instance on a machine without IPv6, the entry is
            // dropped and the stream is served over IPv4 alone.
            if (!servers_.back()->listen(QHostAddress::LocalHostIPv6, port_))
                servers_.pop_back();
        }
        // This signal comes when a socket is ready in the pending queue, which for a QSslServer is
        // after the handshake and not at the bare TCP connection. The raw pointer is copied into
        // the lambda because the loop variable is only a reference to the vector's element.
        for (auto& server : servers_)
            QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(),
                             [this, s = server.get()] { accept(s); });
        if (answer == Answer::Nothing) {
            // Destroying the server closes its listening socket, while port_ keeps the number so
            // that url() still names a port where connections are refused.
            servers_.clear(); // the port stays, with nobody on it
        }
    }
    quint16 port() const { return port_; }
    // An empty host stands for streamHost, even when the stream listens elsewhere, so tests on
    // localhost have to pass the name. The path is filled in last, so a percent sequence inside it
    // is not taken for a placeholder.
    QString url(const QString& path = QStringLiteral("/live"), QString host = {}) const {
        if (host.isEmpty())
            host = streamHost;
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port_).arg(path);
    }
    // Counts complete request heads, at most one for each connection. A client that connects
    // without finishing its head is not counted.
    int requests = 0;
    QByteArray lastHead;

private:
    void accept(QTcpServer* server) {
        // Drains the queue, since more than one connection may be waiting when the signal arrives;
        // nextPendingConnection returns null once it is empty.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request head may arrive in several pieces, so the bytes are collected for each
                // socket until the empty line is there.
                QByteArray& head = heads_[socket];
                head += socket->readAll();
                // Bytes that follow an answered head are still collected but bring no second
                // response, so `requests` does not grow with later data on the same connection.
                if (!head.contains("\r\n\r\n") || answered_.contains(socket))
                    return;
                answered_.insert(socket);
                ++requests;
                lastHead = head;
                // For Answer::Silent the response is empty, so nothing goes out although the
                // request was counted and its head kept.
                socket->write(response());
            });
        }
    }
    QByteArray response() const {
        switch (answer_) {
        case Answer::Audio:
            // There is no Content-Length and the connection stays open, so the body has no end, as
            // with a live stream. A check that waited for the whole reply would run into its time
            // limit instead of accepting.
            return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\n\r\n" +
                   QByteArray(8192, '\xff');
        case Answer::Ogg:
            return "HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\nOggS";
        case Answer::Html:
            return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                   "Content-Length: 13\r\n\r\n<html></html>";
        case Answer::NoType:
            // The body is the same as for Audio, so the missing type alone makes the difference.
            return "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(8192, '\xff');
        case Answer::NotFound:
            // The type claims audio on purpose: the refusal has to come from the status code, not
            // from the content type.
            return "HTTP/1.1 404 Not Found\r\nContent-Type: audio/mpeg\r\nContent-Length: "
                   "0\r\n\r\n";
        case Answer::Redirect:
            // The target is another loopback address with a port of its own. The expected refusal
            // names the redirect itself, so a check that followed it would give a different text
            // and fail the test.
            return "HTTP/1.1 302 Found\r\nLocation: http://127.0.21.2:22/\r\n"
                   "Content-Length: 0\r\n\r\n";
        case Answer::Silent:
        case Answer::Nothing:
            break;
        }
        return {};
    }

    Answer answer_;
    // Holds one server, or two at the same port for localhost, and is empty for Answer::Nothing.
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    quint16 port_ = 0;
    QHash<QTcpSocket*, QByteArray> heads_;
    QSet<QTcpSocket*> answered_;
};

// One check's outcome, once it has one.
struct Outcome {
    // Has three states: no value while the check is running, an empty string when the stream may
    // be listed, and otherwise the text that tells the announcer why not.
    std::optional<QString> refusal;
    bool answered() const { return refusal.has_value(); }
};

// The outcome is shared with the callback because the answer may come during the call to check()
// or long after. If a test gives up early and returns, a late callback still writes to a living
// object. Callers may look at answered() straight after this returns, to tell an immediate answer
// from one that needs the network.
std::shared_ptr<Outcome> start(StreamCheck& check, const QString& url,
                               const QHostAddress& announcer, QObject* context = nullptr) {
    auto outcome = std::make_shared<Outcome>();
    check.check(url, announcer, context, [outcome](const QString& r) { outcome->refusal = r; });
    return outcome;
}

// The limit is short so that silent streams do not hold up the run. The default of 1500 ms also
// appears, as 1.5 seconds, in a refusal text the tests expect.
StreamCheckSettings looseSettings(int timeoutMs = 1500) {
    StreamCheckSettings s;
    // The test's streams are on loopback; this lets an announcer elsewhere name them, so they
    // are asked as any stream on the internet would be.
    s.privateStreams = true;
    s.timeoutMs = timeoutMs;
    return s;
}

} // namespace

class TestStreamCheck : public QObject {
    Q_OBJECT
private slots:
    void addressRules_data();
    void addressRules();
    void refusedWithoutAsking_data();
    void refusedWithoutAsking();
    void streamIsAskedForAudio_data();
    void streamIsAskedForAudio();
    void anAnswerIsKeptAndShared();
    void checksWaitingPerAnnouncerAreBounded();
    void noAnswerOnceTheAskerIsGone();
    void secureStreamIsAskedUnderItsName();
    void withoutStreamChecksTheRulesDecide();
    void contentTypes_data();
    void contentTypes();
};

void TestStreamCheck::addressRules_data() {
    QTest::addColumn<QString>("announcer");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("privateStreams");
    QTest::addColumn<QString>("refusal"); // what the refusal says; empty: may be listed
    // What isAnnouncersHost should say. It is true for equal addresses and for two loopback
    // addresses, and it is independent of whether the stream may be listed.
    QTest::addColumn<bool>("ownHost");

    const QString loopback =
        QStringLiteral("a loopback address, which is each listener's own machine");
    const QString privateNet = QStringLiteral("on a private network, which listeners cannot reach");
    const QString linkLocal = QStringLiteral("a link-local address, which listeners cannot reach");
    const QString metadata =
        QStringLiteral("the address of a cloud server's metadata service, which is never listed");
    const QString nothing = QStringLiteral("no machine's address");
    const QString multicast = QStringLiteral("a multicast address, which is no one machine");
    // Rows give only the tail of the sentence; the lambda puts the target's address in front. An
    // empty tail means that no refusal is expected.
    auto row = [](const char* name, const char* announcer, const char* target, bool loose,
                  const QString& what, bool own = false) {
        QTest::newRow(name) << QString::fromLatin1(announcer) << QString::fromLatin1(target)
                            << loose
                            << (what.isEmpty()
                                    ? QString()
                                    : QStringLiteral("The stream's address %1 is %2")
                                          .arg(QHostAddress(QString::fromLatin1(target))
                                                   .toString()
                                                   .replace(QLatin1String("::ffff:"), QString()),
                                               what))
                            << own;
    };
    row("loopback, announcer elsewhere", "203.0.113.7", "127.0.0.1", false, loopback);
    row("IPv6 loopback, announcer elsewhere", "2001:db8::7", "::1", false, loopback);
    row("loopback, announcer on loopback", "127.0.0.5", "127.0.7.9", false, {}, true);
    // Being on loopback opens only loopback to an announcer, not the private networks its machine
    // may reach.
    row("another private address", "127.0.0.5", "10.1.2.3", false, privateNet);
    row("private, announcer on another private network", "192.168.1.5", "10.9.8.7", false,
        privateNet);
    row("private, announcer on the same network", "10.0.0.5", "10.9.8.7", false, {});
    row("private, announcer is the host", "10.0.0.5", "10.0.0.5", false, {}, true);
    row("private 172.16/12, its last address", "203.0.113.7", "172.31.255.254", false, privateNet);
    row("just past 172.16/12", "203.0.113.7", "172.32.0.1", false, {});
    row("carrier-grade address translation", "203.0.113.7", "100.64.1.1", false, privateNet);
    row("unique local IPv6", "2001:db8::7", "fd12:3456::1", false, privateNet);
    row("IPv4 inside IPv6", "203.0.113.7", "::ffff:10.0.0.1", false, privateNet);
    row("cloud metadata", "127.0.0.5", "169.254.169.254", false, metadata);
    // A link-local announcer may otherwise name a link-local stream, as the fe80::2 row shows, so
    // the metadata address has to be ruled out before that allowance applies.
    row("cloud metadata, announcer link-local", "169.254.3.4", "169.254.169.254", false, metadata);
    row("cloud metadata, private streams allowed", "203.0.113.7", "169.254.169.254", true,
        metadata);
    // This address is also a unique local one, which privateStreams would let through. It is
    // refused only because the metadata rule holds regardless of that setting.
    row("cloud metadata over IPv6", "2001:db8::7", "fd00:ec2::254", true, metadata);
    row("link-local IPv4", "127.0.0.5", "169.254.10.20", false, linkLocal);
    row("link-local IPv6", "127.0.0.5", "fe80::1", false, linkLocal);
    row("link-local IPv6, announcer link-local", "fe80::2", "fe80::1", false, {});
    row("unspecified IPv4", "127.0.0.5", "0.0.0.0", false, nothing);
    row("this network", "203.0.113.7", "0.1.2.3", true, nothing);
    row("unspecified IPv6", "127.0.0.5", "::", false, nothing);
    row("broadcast", "127.0.0.5", "255.255.255.255", true,
        QStringLiteral("the broadcast address, which is every machine of a network"));
    row("multicast IPv4", "127.0.0.5", "239.1.2.3", true, multicast);
    row("multicast IPv6", "2001:db8::7", "ff02::1", true, multicast);
    row("reserved", "203.0.113.7", "240.1.2.3", true,
        QStringLiteral("a reserved address, which no machine has"));
    row("public", "203.0.113.7", "198.51.100.20", false, {});
    row("public, the announcer's own", "198.51.100.20", "198.51.100.20", false, {}, true);
    row("public IPv6", "2001:db8::7", "2001:db8:5::1", false, {});
    // privateStreams makes the stream listable but does not make it the announcer's own, so
    // ownHost stays false.
    row("loopback, private streams allowed", "203.0.113.7", "127.0.0.1", true, {});
    row("private, private streams allowed", "203.0.113.7", "192.168.1.10", true, {});
}

void TestStreamCheck::addressRules() {
    QFETCH(QString, announcer);
    QFETCH(QString, target);
    QFETCH(bool, privateStreams);
    QFETCH(QString, refusal);
    QFETCH(bool, ownHost);
    QCOMPARE(streamAddressRefusal(QHostAddress(target), QHostAddress(announcer), privateStreams),
             refusal);
    QCOMPARE(isAnnouncersHost(QHostAddress(target), QHostAddress(announcer)), ownHost);
}

// The refusals of the rules reach the announcer without a single packet to the address, as the
// announcer sent them (a name that resolves there too).
void TestStreamCheck::refusedWithoutAsking_data() {
    QTest::addColumn<QString>("listenUrl");
    QTest::addColumn<QString>("announcer");
    QTest::addColumn<QString>("refusal");

    // Nothing listens here, so a check that did connect would report a refused connection. The
    // exact wording shows that the address rule decided first.
    QTest::newRow("loopback with nothing listening, announcer elsewhere")
        << "http://127.0.21.9:9/live"
        << "203.0.113.7"
        << "The stream's address 127.0.21.9 is a loopback address, which is each listener's own "
           "machine";
    QTest::newRow("another private address's port 22")
        << "http://192.168.1.1:22/"
        << "127.0.0.5"
        << "The stream's address 192.168.1.1 is on a private network, which listeners cannot "
           "reach";
    QTest::newRow("the metadata address")
        << "http://169.254.169.254/latest/meta-data/"
        << "127.0.0.5"
        << "The stream's address 169.254.169.254 is the address of a cloud server's metadata "
           "service, which is never listed";
    QTest::newRow("link-local IPv6")
        << "http://[fe80::1]:8000/live"
        << "127.0.0.5"
        << "The stream's address fe80::1 is a link-local address, which listeners cannot reach";
    QTest::newRow("0.0.0.0") << "http://0.0.0.0:8000/live"
                             << "127.0.0.5"
                             << "The stream's address 0.0.0.0 is no machine's address";
    QTest::newRow("broadcast")
        << "http://255.255.255.255:8000/live"
        << "127.0.0.5"
        << "The stream's address 255.255.255.255 is the broadcast address, which is every "
           "machine of a network";
    // The address is public and passes the address rules; the path is what gives it away. %2D is
    // an encoded hyphen, so the path has to be decoded before it can be recognised as yp-cgi.
    QTest::newRow("a directory's own address")
        << "http://198.51.100.20:8000/cgi-bin/yp%2Dcgi?action=add&sn=x&listenurl=http://"
           "198.51.100.20:8000/"
        << "203.0.113.7"
        << "The stream's address is where a directory takes announcements, not a stream";
    // For a name the refusal gives both the host and the address found for it, so the announcer
    // can see why a harmless-looking name was turned down.
    QTest::newRow("a name for loopback, announcer elsewhere")
        << "http://localhost:8000/live"
        << "203.0.113.7"
        << "The stream's host localhost is at 127.0.0.1, a loopback address, which is each "
           "listener's own machine";
}

void TestStreamCheck::refusedWithoutAsking() {
    QFETCH(QString, listenUrl);
    QFETCH(QString, announcer);
    QFETCH(QString, refusal);
    // Default settings keep privateStreams off, unlike looseSettings, so the address rules apply
    // in full.
    StreamCheck check({});
    const auto outcome = start(check, listenUrl, QHostAddress(announcer));
    // The wait is there for the localhost row, whose name has to be looked up before the rules can
    // judge its address.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->answered(), 5000);
    // localhost may resolve to ::1 first, and then the same refusal names that address. The test
    // on the URL is needed as well, because the text for fe80::1 also contains "::1".
    if (listenUrl.contains(QLatin1String("localhost")) && outcome->refusal->contains(u"::1")) {
        QCOMPARE(*outcome->refusal,
                 QString(refusal).replace(QLatin1String("127.0.0.1"), QLatin1String("::1")));
        return;
    }
    QCOMPARE(*outcome->refusal, refusal);
}

void TestStreamCheck::streamIsAskedForAudio_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("a served audio stream") << int(Answer::Audio) << false << QString();
    QTest::newRow("an Ogg stream as Icecast types it") << int(Answer::Ogg) << false << QString();
    QTest::newRow("a stream found by its host name") << int(Answer::Audio) << true << QString();
    QTest::newRow("an HTML page")
        << int(Answer::Html) << false
        << "The stream's address answers with text/html; charset=utf-8, not audio";
    QTest::newRow("no content type")
        << int(Answer::NoType) << false
        << "The stream's address answers without saying what it sends, not with audio";
    QTest::newRow("not found") << int(Answer::NotFound) << false
                               << "The stream's address answers HTTP 404, not a stream";
    QTest::newRow("a redirect")
        << int(Answer::Redirect) << false
        << "The stream's address answers with a redirect (HTTP 302); announce the address it "
           "leads to";
    // The 1.5 seconds come from timeoutMs in streamIsAskedForAudio; the two have to be changed
    // together.
    QTest::newRow("a silent port") << int(Answer::Silent) << false
                                   << "The stream did not answer at its address within 1.5 seconds";
    QTest::newRow("nothing listening")
        << int(Answer::Nothing) << false
        << "Nothing answers at the stream's address (the connection was refused)";
}

void TestStreamCheck::streamIsAskedForAudio() {
    QFETCH(int, answer);
    QFETCH(bool, byName);
    QFETCH(QString, refusal);
    // By name, the stream listens on the localhost addresses, since the name does not lead to
    // streamHost.
    FakeStream stream(Answer(answer),
                      byName ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(streamHost));
    const int timeoutMs = 1500;
    StreamCheck check(looseSettings(timeoutMs));
    // The query is part of the URL so that the request line checked below shows it is passed on
    // unchanged.
    const QString url = stream.url(QStringLiteral("/live.mp3?x=1"),
                                   byName ? QStringLiteral("localhost") : QString());
    QElapsedTimer clock;
    clock.start();
    const auto outcome = start(check, url, elsewhere);
    // This is only how long the test is willing to wait, 4500 ms. The real bound is the check on
    // `took` below, which allows 2500 ms, so a slow answer is reported with its time.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->answered(), timeoutMs + 3000);
    const qint64 took = clock.elapsed();
    QCOMPARE(*outcome->refusal, refusal);
    // Bounded in time: a stream that never answers costs the time limit and no more.
    QVERIFY2(took < timeoutMs + 1000, qPrintable(QString::number(took)));
    // A silent stream must be given its full time. The 50 ms leave room for a timer that fires
    // slightly early.
    if (Answer(answer) == Answer::Silent)
        QVERIFY2(took >= timeoutMs - 50, qPrintable(QString::number(took)));
    if (Answer(answer) == Answer::Nothing || Answer(answer) == Answer::Silent)
        return;
    QCOMPARE(stream.requests, 1);
    QVERIFY2(stream.lastHead.startsWith("GET /live.mp3?x=1 HTTP/1.1\r\n"),
             stream.lastHead.constData());
    // The request went to the address that was checked, under the stream's own host name.
    const QByteArray host = (byName ? QByteArray("localhost") : streamHost.toLatin1()) + ':' +
                            QByteArray::number(stream.port());
    QVERIFY2(stream.lastHead.contains("\r\nHost: " + host + "\r\n"), stream.lastHead.constData());
}

// Kept answers are told apart by the full URL and not by the announcer, and refusals are kept like
// acceptances. The request counters of the two streams are the evidence.
void TestStreamCheck::anAnswerIsKeptAndShared() {
    FakeStream audio(Answer::Audio);
    FakeStream html(Answer::Html);
    StreamCheck check(looseSettings());
    // Two announcers name one stream in the same moment: it is asked once.
    const auto first = start(check, audio.url(), elsewhere);
    const auto second = start(check, audio.url(), elsewhereToo);
    const auto page = start(check, html.url(), elsewhere);
    QTRY_VERIFY_WITH_TIMEOUT(first->answered() && second->answered() && page->answered(), 5000);
    QCOMPARE(*first->refusal, QString());
    QCOMPARE(*second->refusal, QString());
    QVERIFY(!page->refusal->isEmpty());
    QCOMPARE(audio.requests, 1);
    QCOMPARE(html.requests, 1);

    // Announced again, from anywhere: the kept answers, at once, without a request.
    const auto again = start(check, audio.url(), elsewhereToo);
    const auto pageAgain = start(check, html.url(), elsewhereToo);
    // No event loop has run since the two calls, so these answers must have been delivered inside
    // check() itself.
    QVERIFY(again->answered() && pageAgain->answered());
    QCOMPARE(*again->refusal, QString());
    QCOMPARE(*pageAgain->refusal, *page->refusal);
    QCOMPARE(audio.requests, 1);
    QCOMPARE(html.requests, 1);

    // Another stream of the same server is another question.
    const auto other = start(check, audio.url(QStringLiteral("/other")), elsewhere);
    QTRY_VERIFY_WITH_TIMEOUT(other->answered(), 5000);
    // The second request shows that the path belongs to the key: /other on the same address and
    // port does not reuse the answer for /live.
    QCOMPARE(audio.requests, 2);
}

// The limit is 2 for each announcer. /a and /b come from one /64 and fill it, /c is the third and
// is turned away at once, and /d from another announcer still gets its check. The paths differ
// because equal URLs would share a single check and not fill the limit.
void TestStreamCheck::checksWaitingPerAnnouncerAreBounded() {
    FakeStream silent(Answer::Silent);
    StreamCheckSettings settings = looseSettings(800);
    settings.perAnnouncer = 2;
    StreamCheck check(settings);
    // Two addresses of one /64 are one announcer.
    const QHostAddress one(QStringLiteral("2001:db8:1:2::1"));
    const QHostAddress sameNetwork(QStringLiteral("2001:db8:1:2::99"));
    const auto a = start(check, silent.url(QStringLiteral("/a")), one);
    const auto b = start(check, silent.url(QStringLiteral("/b")), sameNetwork);
    const auto c = start(check, silent.url(QStringLiteral("/c")), one);
    const auto d = start(check, silent.url(QStringLiteral("/d")), elsewhere);
    // Nothing has been processed yet, so unanswered here means that the check was taken on, while
    // a refusal for the limit is given within the call.
    QVERIFY(!a->answered() && !b->answered() && !d->answered());
    QVERIFY(c->answered());
    QCOMPARE(*c->refusal, QStringLiteral("Too many streams from this address are being checked at "
                                         "once; try again in a minute"));
    QTRY_VERIFY_WITH_TIMEOUT(a->answered() && b->answered() && d->answered(), 3000);
    QVERIFY(a->refusal->contains(u"did not answer"));
    QVERIFY(d->refusal->contains(u"did not answer"));
    // Their time is up: the announcer may have its checks again.
    const auto e = start(check, silent.url(QStringLiteral("/e")), one);
    // Taken on and not refused at once, so finished checks have given their places back. A path
    // not used before keeps an earlier answer from being reused.
    QVERIFY(!e->answered());
    QTRY_VERIFY_WITH_TIMEOUT(e->answered(), 3000);
}

// The context is destroyed before the event loop runs, so the answer cannot have come already. The
// second caller asks for the same URL: once it has its answer, the first callback would have had
// its turn too, and `called` can be judged without a fixed wait.
void TestStreamCheck::noAnswerOnceTheAskerIsGone() {
    FakeStream audio(Answer::Audio);
    StreamCheck check(looseSettings());
    auto context = std::make_unique<QObject>();
    bool called = false;
    check.check(audio.url(), elsewhere, context.get(),
                [&called](const QString&) { called = true; });
    context.reset();
    const auto later = start(check, audio.url(), elsewhereToo);
    QTRY_VERIFY_WITH_TIMEOUT(later->answered(), 5000);
    QCOMPARE(*later->refusal, QString());
    QVERIFY(!called);
}

// Uses one self-signed certificate made out to localhost in three cases: not trusted, trusted
// under the right name, and trusted but reached under an address it does not cover.
void TestStreamCheck::secureStreamIsAskedUnderItsName() {
    QTemporaryDir dir;
    QString error;
    const auto made = tunemark::test::makeSelfSignedCertificate(
        dir.path(), QStringLiteral("stream"), QStringLiteral("localhost"), 2, &error);
    QVERIFY2(made, qPrintable(error));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(made->certificateFile);
    QCOMPARE(certificates.size(), 1);
    const QSslCertificate& certificate = certificates.front();
    QFile key(made->keyFile);
    QVERIFY(key.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
    FakeStream stream(Answer::Audio, QHostAddress(QHostAddress::LocalHost), &tls);
    auto secure = [&](const QString& path, const QString& host) {
        // url() writes http, and the paths and hosts passed here do not contain "http:", so the
        // replacement touches the scheme alone.
        return stream.url(path, host).replace(QLatin1String("http:"), QLatin1String("https:"));
    };

    StreamCheck check(looseSettings());
    const auto untrusted =
        start(check, secure(QStringLiteral("/live"), QStringLiteral("localhost")), elsewhere);
    QTRY_VERIFY_WITH_TIMEOUT(untrusted->answered(), 5000);
    QCOMPARE(*untrusted->refusal,
             QStringLiteral("The stream's server has no valid certificate for localhost"));

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // The default configuration belongs to the whole process. The guard puts it back even when a
    // failed check returns early; otherwise later tests would go on trusting this certificate.
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(saved); });
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    // The request goes to the address found for the name, and the certificate is checked
    // against the name, as a listener's player checks it.
    StreamCheck trusted(looseSettings());
    const auto byName =
        start(trusted, secure(QStringLiteral("/live"), QStringLiteral("localhost")), elsewhere);
    // The same server and the same trusted certificate, but the certificate names localhost only,
    // so trust alone is not enough for 127.0.0.1.
    const auto byAddress =
        start(trusted, secure(QStringLiteral("/live"), QStringLiteral("127.0.0.1")), elsewhere);
    QTRY_VERIFY_WITH_TIMEOUT(byName->answered() && byAddress->answered(), 5000);
    QCOMPARE(*byName->refusal, QString());
    QCOMPARE(*byAddress->refusal,
             QStringLiteral("The stream's server has no valid certificate for 127.0.0.1"));
    // The attempt by address fails at the certificate, before a request is sent, so the last head
    // seen comes from the attempt by name.
    QVERIFY2(stream.lastHead.contains("\r\nHost: localhost:" + QByteArray::number(stream.port()) +
                                      "\r\n"),
             stream.lastHead.constData());
}

// With verify off, the address rules alone decide: an HTML page that would fail the audio check is
// listed, and the metadata address is still refused. The second half shows the announcer's own
// streams being accepted without a request under default settings.
void TestStreamCheck::withoutStreamChecksTheRulesDecide() {
    FakeStream html(Answer::Html);
    StreamCheckSettings settings = looseSettings();
    settings.verify = false;
    StreamCheck unchecked(settings);
    const auto listed = start(unchecked, html.url(), elsewhere);
    QVERIFY(listed->answered());
    QCOMPARE(*listed->refusal, QString());
    const auto refused = start(unchecked, QStringLiteral("http://169.254.169.254/"), elsewhere);
    QVERIFY(refused->answered());
    QVERIFY(refused->refusal->contains(u"metadata"));

    // Without the looser rule, a loopback stream is the announcer's own only from loopback.
    StreamCheck strict({});
    const auto own = start(strict, html.url(), QHostAddress(QStringLiteral("127.0.0.5")));
    QVERIFY(own->answered());
    QCOMPARE(*own->refusal, QString());
    // The stream does not listen at the localhost addresses, so an empty refusal means that
    // resolving the name was enough. The lookup is also why this case has to wait while the one
    // above does not.
    const auto byName = start(strict, html.url(QStringLiteral("/x"), QStringLiteral("localhost")),
                              QHostAddress(QStringLiteral("127.0.0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(byName->answered(), 5000);
    QCOMPARE(*byName->refusal, QString());
    QCOMPARE(html.requests, 0);
}

// The type is judged without regard to case, surrounding blanks or parameters. "audio/" fails for
// lack of a subtype, and audio/mpeg inside a parameter of text/plain must not count.
void TestStreamCheck::contentTypes_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("audio");
    QTest::newRow("mp3") << QByteArray("audio/mpeg") << true;
    QTest::newRow("aac, with a parameter") << QByteArray("audio/aacp; charset=x") << true;
    QTest::newRow("upper case, blanks") << QByteArray("  Audio/OGG ") << true;
    QTest::newRow("ogg") << QByteArray("application/ogg") << true;
    QTest::newRow("html") << QByteArray("text/html") << false;
    QTest::newRow("audio alone") << QByteArray("audio/") << false;
    QTest::newRow("audio in a parameter") << QByteArray("text/plain; x=audio/mpeg") << false;
    QTest::newRow("octet stream") << QByteArray("application/octet-stream") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestStreamCheck::contentTypes() {
    QFETCH(QByteArray, type);
    QFETCH(bool, audio);
    QCOMPARE(isAudioContentType(type), audio);
}

// Runs the tests under a QCoreApplication, which provides the event loop that sockets and timers
// need without requiring a display.
QTEST_GUILESS_MAIN(TestStreamCheck)
#include "tst_streamcheck.moc"
