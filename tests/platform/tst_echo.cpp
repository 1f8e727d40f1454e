/*
 * Checks the echo transports at two levels. A table of hand-made datagrams goes through
 * parseEchoReply, with no socket involved; the other tests submit jobs to schedulers that own a
 * real transport and talk to loopback addresses. Jobs report through their done callbacks, which
 * run from the event loop, so those tests collect results in local vectors and wait with the QTRY
 * macros before checking them.
 */
#include "platform/echo.h"
#include "platform/echoscheduler.h"
#include "platform/echoskip.h"
#include "platform/netaddress.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tunemark;

// Lets the enum travel through a QTest data table: addColumn stores it as a variant and QFETCH
// takes it out again by type.
Q_DECLARE_METATYPE(tunemark::EchoMethod)

class TestEcho : public QObject {
    Q_OBJECT

private:
    // Adds one row per method, named by echoMethodName. A method the machine does not allow still
    // gets its row; the test function skips it, so the report shows which one was left out.
    static void addMethods() {
        QTest::addColumn<EchoMethod>("method");
        for (EchoMethod m : {EchoMethod::PingSocket, EchoMethod::RawSocket, EchoMethod::TcpConnect})
            QTest::newRow(echoMethodName(m)) << m;
    }

private slots:
    // What a socket delivers: the packet we send, turned into a reply, with or without the IPv4
    // header a raw socket puts first.
    void echoReplyParse_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("withIpHeader");
        QTest::addColumn<bool>("parsed");
        // Starts from a real request and overwrites its first byte, the ICMP type, with 0 for an
        // echo reply. Identifier, sequence and token stay as sent, so the parser must hand back
        // exactly these three values.
        QByteArray reply = echoRequestPacket(0x1234, 7, 0x0807060504030201u);
        reply[0] = 0;
        QByteArray ip(20, '\0');
        // The high half of the byte is the IP version, the low half the header length in 32-bit
        // words: 0x45 is version 4 with 5 * 4 = 20 bytes, 0x46 below 6 * 4 = 24 bytes.
        ip[0] = 0x45;
        QByteArray ipWithOptions(24, '\0');
        ipWithOptions[0] = 0x46;
        QTest::newRow("ping socket reply") << reply << false << true;
        QTest::newRow("raw socket reply") << ip + reply << true << true;
        QTest::newRow("raw socket reply, IP options") << ipWithOptions + reply << true << true;
        QTest::newRow("request, not reply")
            << echoRequestPacket(0x1234, 7, 0x0807060504030201u) << false << false;
        // The ICMP header takes 8 bytes and the token 8 more, so 15 bytes are one short of a whole
        // token.
        QTest::newRow("no token") << reply.left(15) << false << false;
        // 0x4F claims a header of 15 * 4 = 60 bytes, but only 31 are there.
        QTest::newRow("header longer than datagram")
            << QByteArray(1, char(0x4F)) + QByteArray(30, '\0') << true << false;
        // The length half is still a valid 5, so only the version, 6, can get this one refused.
        QTest::newRow("not IPv4") << QByteArray(1, char(0x65)) + ip.mid(1) + reply << true << false;
        QTest::newRow("empty") << QByteArray() << true << false;
    }
    void echoReplyParse() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, withIpHeader);
        QFETCH(bool, parsed);
        const auto reply =
            parseEchoReply(reinterpret_cast<const unsigned char*>(datagram.constData()),
                           std::size_t(datagram.size()), withIpHeader);
        // QCOMPARE leaves the function when it fails, so the optional is read below only when it
        // holds a value.
        QCOMPARE(reply.has_value(), parsed);
        if (parsed) {
            QCOMPARE(reply->identifier, std::uint16_t(0x1234));
            QCOMPARE(reply->sequence, std::uint16_t(7));
            QCOMPARE(reply->token, std::uint64_t(0x0807060504030201u));
        }
    }

    void preferredMethodIsUsable() { QVERIFY(echoMethodUsable(preferredEchoMethod())); }

    // The TCP connect needs the station's port: without one nothing is sent; a station whose
    // port refuses has answered all the same.
    void connectTimeNeedsAPort() {
        EchoScheduler scheduler(openEchoTransport(EchoMethod::TcpConnect));
        QCOMPARE(scheduler.methodName(), QStringLiteral("TCP connect time"));
        std::vector<std::optional<std::int32_t>> results;
        for (const std::optional<std::uint16_t> port :
             {std::optional<std::uint16_t>(), std::optional<std::uint16_t>(80)}) {
            EchoScheduler::Job job;
            job.address = ipv4Literal("127.0.5.4");
            job.port = port;
            job.done = [&results](std::optional<std::int32_t> rtt) { results.push_back(rtt); };
            scheduler.submit(std::move(job));
        }
        QTRY_COMPARE(results.size(), std::size_t(2));
        QVERIFY(!results[0].has_value());
        QVERIFY(results[1].has_value());
        // Two jobs but one echo: the job without a port ends with no result and is not counted as
        // sent.
        QCOMPARE(scheduler.sentEchoes(), 1);
    }

    // Several schedulers side by side, each with a transport of its own: each gets its own
    // replies, none waits out its time-out because another took its reply.
    void transportsSideBySide_data() { addMethods(); }
    void transportsSideBySide() {
        QFETCH(EchoMethod, method);
        TUNEMARK_SKIP_UNUSABLE(method);
        constexpr int Schedulers = 4, Echoes = 200;
        std::vector<std::unique_ptr<EchoScheduler>> schedulers;
        std::vector<int> answered(Schedulers, 0), over(Schedulers, 0);
        for (int t = 0; t < Schedulers; ++t) {
            schedulers.push_back(std::make_unique<EchoScheduler>(openEchoTransport(method)));
            for (int i = 0; i < Echoes; ++i) {
                // Half of them share one host, so the source alone cannot tell replies apart.
                const QByteArray host =
                    t % 2 ? QByteArray("127.0.5.20") : "127.0.5." + QByteArray::number(30 + t);
                EchoScheduler::Job job;
                job.address = ipv4Literal(host);
                job.port = 8000;
                // The loop variable t is captured by value because the callback runs after the
                // loop has moved on; the counters are captured by reference. Finished and answered
                // jobs are counted apart, so a lost reply shows up as a wrong number below and not
                // as an endless wait.
                job.done = [&, t](std::optional<std::int32_t> rtt) {
                    ++over[std::size_t(t)];
                    answered[std::size_t(t)] += rtt ? 1 : 0;
                };
                schedulers.back()->submit(std::move(job));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::count(over.begin(), over.end(), Echoes) == Schedulers, 30000);
        for (int t = 0; t < Schedulers; ++t)
            QCOMPARE(answered[std::size_t(t)], Echoes);
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestEcho)
#include "tst_echo.moc"
