// tunemark-server against clients that mean it harm: idle connections, clients that never read
// their answer, and a standard output nobody reads. Loops are bounded in count and time.
#include "support/companionserver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tunemark::test;

namespace {

QString address(int n) {
    return QStringLiteral("127.0.3.%1").arg(50 + n);
}

// A client socket from a source address of its own, since the limits go by source.
std::unique_ptr<QTcpSocket> connectFrom(const QString& source, const QString& server) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(source), 0))
        return nullptr;
    socket->connectToHost(server, 8000);
    if (!socket->waitForConnected(2000))
        return nullptr;
    return socket;
}

// One GET from the source address: the status line, or empty when there was no answer in time.
QByteArray statusLineFrom(const QString& source, const QString& server, int timeoutMs = 3000,
                          const QByteArray& path = "/how/") {
    const auto socket = connectFrom(source, server);
    if (!socket)
        return {};
    socket->write("GET " + path + " HTTP/1.1\r\n\r\n");
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (!got.contains("\r\n") && clock.elapsed() < timeoutMs) {
        if (socket->waitForReadyRead(100))
            got += socket->readAll();
        else if (socket->state() != QAbstractSocket::ConnectedState)
            break;
    }
    return got.left(got.indexOf("\r\n"));
}

// A raw client with a tiny receive buffer that sends a request and never reads the answer.
int nonReadingClient(const char* source, const char* server, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8000);
    ::inet_pton(AF_INET, server, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, request.constData(), size_t(request.size()), 0) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Bytes the kernel holds queued to send on the server's port-8000 sockets at the address, those
// closed but not yet gone (FIN-WAIT) included, as `ss -tm` reports them; -1 when ss fails.
qint64 kernelQueuedBytes(const QString& server) {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {"-tmnaH", "src", server + ":8000"});
    if (!ss.waitForFinished(5000) || ss.exitCode() != 0)
        return -1;
    static const QRegularExpression queued(QStringLiteral("skmem:\\([^)]*\\bw(\\d+)"));
    qint64 total = 0;
    auto match = queued.globalMatch(QString::fromLatin1(ss.readAllStandardOutput()));
    while (match.hasNext())
        total += match.next().captured(1).toLongLong();
    return total;
}

// How long a reader may take nothing before the server counts it as stalled (HttpConnection).
constexpr int HttpStalledAfterMs = 2000;

// Requests from one source address on a number of connections at once, each connection asking
// again as soon as its answer is complete, round the given paths; every answer's status line and
// Retry-After header are kept.
class RequestLoop : public QObject {
public:
    struct Answer {
        int status = 0; // 0: the connection ended without a status line
        QByteArray retryAfter;
    };

    RequestLoop(QString source, QString server, QByteArrayList paths, int connections)
        : source_(std::move(source)), server_(std::move(server)), paths_(std::move(paths)) {
        for (int i = 0; i < connections; ++i)
            next();
    }
    void stop() { stopped_ = true; }
    bool idle() const { return open_ == 0; }
    const std::vector<Answer>& answers() const { return answers_; }

private:
    void next() {
        if (stopped_)
            return;
        auto* socket = new QTcpSocket(this);
        ++open_;
        auto got = std::make_shared<QByteArray>();
        const QByteArray path = paths_[int(asked_++ % paths_.size())];
        connect(socket, &QTcpSocket::connected, socket,
                [socket, path] { socket->write("GET " + path + " HTTP/1.1\r\n\r\n"); });
        connect(socket, &QTcpSocket::readyRead, socket, [socket, got] {
            // Only the head is kept; the rest is read and dropped.
            const QByteArray bytes = socket->readAll();
            if (!got->contains("\r\n\r\n"))
                got->append(bytes.left(4096));
        });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket, got] { finish(socket, *got); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, got] {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                finish(socket, *got);
        });
        if (!socket->bind(QHostAddress(source_), 0)) {
            finish(socket, {});
            return;
        }
        socket->connectToHost(server_, 8000);
    }
    void finish(QTcpSocket* socket, const QByteArray& got) {
        if (socket->property("finished").toBool())
            return;
        socket->setProperty("finished", true);
        socket->deleteLater();
        --open_;
        Answer a;
        const QByteArray head = got.left(got.indexOf("\r\n\r\n"));
        const QByteArrayList lines = head.split('\n');
        if (lines.first().startsWith("HTTP/1.1 "))
            a.status = lines.first().mid(9, 3).toInt();
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("retry-after:"))
                a.retryAfter = line.mid(12).trimmed();
        }
        answers_.push_back(a);
        QTimer::singleShot(0, this, [this] { next(); });
    }

    QString source_;
    QString server_;
    QByteArrayList paths_;
    std::vector<Answer> answers_;
    qsizetype asked_ = 0;
    int open_ = 0;
    bool stopped_ = false;
};

} // namespace

class TestServerHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void idleConnectionsDoNotLockOthersOut();
    void clientsThatNeverReadHoldLittleAndAreDropped();
    void stalledReadersMakeRoomForNewClients();
    void unreadStandardOutputDoesNotStopTheServer();
    void oneBusyAddressTakesOnlyItsShare();
    void healthIsAnsweredPastTheShare();

private:
    // A list document of several megabytes, larger than what the kernel buffers on loopback.
    QString bigCatalogue() {
        const QString path = dir_.filePath(QStringLiteral("big.txt"));
        if (!QFile::exists(path)) {
            QProcess generate;
            generate.setStandardOutputFile(path);
            generate.start(CompanionServer::binaryPath(), {"--generate", "40000", "--seed", "3"});
            if (!generate.waitForFinished(30000) || generate.exitCode() != 0)
                QFile::remove(path);
        }
        return path;
    }
    QStringList args(int n, QStringList more) const {
        return QStringList{"--listen", address(n),   "--udp-port",
                           "0",        "--motd-log", dir_.filePath(QStringLiteral("motd.log"))} +
               more;
    }
    QTemporaryDir dir_;
};

void TestServerHostile::initTestCase() {
    QVERIFY(dir_.isValid());
}

// One source fills its own share and no more; many sources filling every slot lose their idle
// connections to a client with a real request.
void TestServerHostile::idleConnectionsDoNotLockOthersOut() {
    const QString server = address(0);
    CompanionServer companion(args(0, {"--max-connections", "20", "--max-per-address", "8"}));
    QVERIFY2(companion.start(), qPrintable(companion.errorString()));

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 12; ++i) {
        if (auto s = connectFrom(QStringLiteral("127.0.3.61"), server))
            idle.push_back(std::move(s));
    }
    QVERIFY(companion.waitForOutput("too many connections from this address, closed"));
    // Its own address is refused, everybody else is served.
    QCOMPARE(statusLineFrom(QStringLiteral("127.0.3.61"), server), QByteArray());
    QCOMPARE(statusLineFrom(QStringLiteral("127.0.3.64"), server), QByteArray("HTTP/1.1 200 OK"));

    // Three more sources fill all 20 slots with idle connections.
    for (const char* source : {"127.0.3.62", "127.0.3.63", "127.0.3.65"}) {
        for (int i = 0; i < 8; ++i) {
            if (auto s = connectFrom(QString::fromLatin1(source), server))
                idle.push_back(std::move(s));
        }
    }
    QVERIFY(companion.waitForOutput("closed to make room"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(statusLineFrom(QStringLiteral("127.0.3.66"), server), QByteArray("HTTP/1.1 200 OK"));
    // Long before the head time-out would have freed a slot.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestServerHostile::clientsThatNeverReadHoldLittleAndAreDropped() {
    const QString catalogue = bigCatalogue();
    QVERIFY(QFile::exists(catalogue));
    const QString server = address(1);
    CompanionServer companion(args(1, {"--catalogue", catalogue, "--write-timeout", "2500"}));
    // Under AddressSanitizer freed memory waits in a quarantine before it is used again, so the
    // resident size would count memory the server has already let go of.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
    companion.process().setProcessEnvironment(environment);
    QVERIFY2(companion.start(30000), qPrintable(companion.errorString()));
    const QByteArray full = statusLineFrom(QStringLiteral("127.0.3.67"), server);
    QCOMPARE(full, QByteArray("HTTP/1.1 200 OK"));
    const qint64 pid = companion.process().processId();
    const qint64 before = residentKiB(pid);
    QVERIFY(before > 0);

    constexpr int Clients = 30;
    std::vector<int> fds;
    for (int i = 0; i < Clients; ++i) {
        // Two sources, each within its connection share.
        const char* source = i % 2 ? "127.0.3.68" : "127.0.3.69";
        const int fd = nonReadingClient(source, qPrintable(server), "GET /info- HTTP/1.1\r\n\r\n");
        QVERIFY(fd >= 0);
        fds.push_back(fd);
    }
    QVERIFY(companion.waitForOutput("\"GET /info-\" 200"));
    QTest::qWait(1000); // every answer has started; a copy per client would be in memory now
    const qint64 during = residentKiB(pid);
    // Each held answer costs at most a write chunk or two, not the document (several MB). A
    // server built with AddressSanitizer pays for red zones around each chunk, its allocator's
    // rounding and the shadow of every page it touches: about half as much again (17 MiB where
    // the plain build holds 12).
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 HeldBound = 24 * 1024;
#else
    constexpr qint64 HeldBound = 16 * 1024;
#endif
    QVERIFY2(during - before < HeldBound,
             qPrintable(QStringLiteral("%1 KiB more while %2 clients do not read")
                            .arg(during - before)
                            .arg(Clients)));
    // Nor does the kernel hold the document for them: each socket's send buffer is bounded.
    const qint64 queued = kernelQueuedBytes(server);
    QVERIFY2(queued >= 0, "ss -tm gave nothing to read");
    QVERIFY2(queued < Clients * 320 * 1024,
             qPrintable(QStringLiteral("%1 KiB queued in the kernel for %2 clients")
                            .arg(queued / 1024)
                            .arg(Clients)));

    QDeadlineTimer deadline(15000);
    while (companion.output().count("write timed out") < Clients && !deadline.hasExpired())
        companion.process().waitForReadyRead(200);
    QCOMPARE(companion.output().count("write timed out"), qsizetype(Clients));
    // Closed with a reset: what the clients never took is gone from the kernel too, while the
    // clients still hold their ends open.
    QTest::qWait(200);
    const qint64 left = kernelQueuedBytes(server);
    QVERIFY2(
        left >= 0 && left < 64 * 1024,
        qPrintable(QStringLiteral("%1 KiB still queued after the time-outs").arg(left / 1024)));
    for (const int fd : fds)
        ::close(fd);
    QCOMPARE(statusLineFrom(QStringLiteral("127.0.3.68"), server), QByteArray("HTTP/1.1 200 OK"));
}

// Every slot taken by clients that fetched the list and then stopped reading: a new client
// still gets its answer, long before their write time-out would have freed a slot.
void TestServerHostile::stalledReadersMakeRoomForNewClients() {
    const QString catalogue = bigCatalogue();
    QVERIFY(QFile::exists(catalogue));
    const QString server = address(2);
    CompanionServer companion(
        args(2, {"--catalogue", catalogue, "--max-connections", "20", "--write-timeout", "60000"}));
    QVERIFY2(companion.start(30000), qPrintable(companion.errorString()));
    std::vector<int> fds;
    for (int i = 0; i < 20; ++i) {
        const char* source = i % 2 ? "127.0.3.70" : "127.0.3.71";
        const int fd = nonReadingClient(source, qPrintable(server), "GET /info- HTTP/1.1\r\n\r\n");
        QVERIFY(fd >= 0);
        fds.push_back(fd);
    }
    QDeadlineTimer started(10000);
    while (companion.output().count("\"GET /info-\" 200") < 20 && !started.hasExpired())
        companion.process().waitForReadyRead(200);
    QCOMPARE(companion.output().count("\"GET /info-\" 200"), qsizetype(20));
    // Long enough for their answers to stall, far less than the write time-out.
    QTest::qWait(HttpStalledAfterMs + 500);
    QCOMPARE(statusLineFrom(QStringLiteral("127.0.3.72"), server), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(companion.waitForOutput("closed to make room"));
    for (const int fd : fds)
        ::close(fd);
}

// Standard output is a pipe that nobody reads: the pipe fills after a few hundred log lines,
// and the server must go on answering (dropping log lines) and still stop when told.
void TestServerHostile::unreadStandardOutputDoesNotStopTheServer() {
    const QString fifo = dir_.filePath(QStringLiteral("stdout.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Held open for reading (and never read), so the server's end is a live, full pipe.
    const int held = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(held >= 0);
    QProcess process;
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setStandardOutputFile(fifo);
    const QString server = address(2);
    process.start(CompanionServer::binaryPath(), args(2, {}));
    QVERIFY(process.waitForStarted(5000));
    QDeadlineTimer ready(10000);
    while (statusLineFrom(QStringLiteral("127.0.3.70"), server, 500).isEmpty() &&
           !ready.hasExpired())
        QTest::qWait(100);

    // Each request logs a line of about 300 bytes: 600 of them are about three pipes full.
    const QByteArray longPath = "/" + QByteArray(250, 'p');
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    for (int i = 0; i < 600 && clock.elapsed() < 30000; ++i) {
        const auto socket = connectFrom(QStringLiteral("127.0.3.70"), server);
        if (!socket)
            break;
        socket->write("GET " + longPath + " HTTP/1.1\r\n\r\n");
        QByteArray got;
        while (!got.contains("\r\n") && socket->waitForReadyRead(2000))
            got += socket->readAll();
        if (!got.startsWith("HTTP/1.1 404"))
            break;
        ++answered;
    }
    QCOMPARE(answered, 600);
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    ::close(held);
}

// One address keeps 24 connections (within its limit of 32) busy on the heaviest paths of a
// large directory, while another asks for a list and a search now and then, as a listener's
// program does. The busy address is told to come back later once it has used its share of the
// server's time; the other is answered every time, and the busy one again once it has waited.
void TestServerHostile::oneBusyAddressTakesOnlyItsShare() {
    const QString catalogue = bigCatalogue();
    QVERIFY(QFile::exists(catalogue));
    const QString server = address(3);
    CompanionServer companion(args(3, {"--catalogue", catalogue}));
    QVERIFY2(companion.start(), qPrintable(companion.errorString()));

    const QString busySource = QStringLiteral("127.0.3.73");
    RequestLoop busy(busySource, server,
                     {"/json/stations/search?name=zzzz&order=name",
                      "/json/stations/search?name=a&order=name&limit=100000", "/yp.xml",
                      "/json/stations/bytag/jazz", "/json/stations/search?order=clickcount"},
                     24);
    RequestLoop listener(QStringLiteral("127.0.3.74"), server,
                         {"/info-Jazz",
                          "/json/stations/search?tag=jazz&hidebroken=true&order=clickcount"
                          "&reverse=true&limit=1000"},
                         1);
    QElapsedTimer clock;
    clock.start();
    auto refused = [&busy] {
        return std::count_if(busy.answers().begin(), busy.answers().end(),
                             [](const RequestLoop::Answer& a) { return a.status == 429; });
    };
    // Until the busy address has been refused for a while, and the listener answered often.
    while ((refused() < 50 || listener.answers().size() < 20) && clock.elapsed() < 20000)
        QTest::qWait(50);
    busy.stop();
    listener.stop();
    QTRY_VERIFY_WITH_TIMEOUT(busy.idle() && listener.idle(), 20000);

    QVERIFY2(refused() >= 50, qPrintable(QString::number(refused())));
    int wait = 0;
    for (const RequestLoop::Answer& a : busy.answers()) {
        QVERIFY2(a.status == 200 || a.status == 429, qPrintable(QString::number(a.status)));
        if (a.status == 429) {
            bool number = false;
            wait = a.retryAfter.toInt(&number);
            QVERIFY2(number && wait >= 1 && wait <= 5, a.retryAfter.constData());
        }
    }
    QVERIFY(listener.answers().size() >= 20);
    for (const RequestLoop::Answer& a : listener.answers())
        QCOMPARE(a.status, 200);

    // Having waited as long as it was told, the busy address is served again.
    QTest::qWait(wait * 1000);
    QCOMPARE(statusLineFrom(busySource, server), QByteArray("HTTP/1.1 200 OK"));
}

// A balancer's health checks come from the address of the clients it forwards: they are
// answered however much of that address's time those clients have used.
void TestServerHostile::healthIsAnsweredPastTheShare() {
    const QString catalogue = bigCatalogue();
    QVERIFY(QFile::exists(catalogue));
    const QString server = address(4);
    CompanionServer companion(args(4, {"--catalogue", catalogue, "--time-per-address", "1"}));
    QVERIFY2(companion.start(30000), qPrintable(companion.errorString()));
    const QString source = QStringLiteral("127.0.3.75");
    const QByteArray refused("HTTP/1.1 429 Too Many Requests");
    QByteArray status;
    for (int i = 0; i < 50 && status != refused; ++i) {
        statusLineFrom(source, server, 10000, "/json/stations/search?name=a&order=name");
        status = statusLineFrom(source, server);
    }
    QCOMPARE(status, refused);
    QCOMPARE(statusLineFrom(source, server, 3000, "/healthz"), QByteArray("HTTP/1.1 200 OK"));
    // The address is still over its share: only the health path was let through.
    QCOMPARE(statusLineFrom(source, server), refused);
}

QTEST_GUILESS_MAIN(TestServerHostile)
#include "tst_serverhostile.moc"
