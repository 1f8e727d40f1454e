#include "platform/echo.h"
#include "platform/echoskip.h"

#include <QTest>

#include <thread>
#include <vector>

using namespace tunemark;

Q_DECLARE_METATYPE(tunemark::EchoMethod)

class TestEcho : public QObject {
    Q_OBJECT

private:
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
        QByteArray reply = echoRequestPacket(0x1234, 7, 0x0807060504030201u);
        reply[0] = 0;
        QByteArray ip(20, '\0');
        ip[0] = 0x45;
        QByteArray ipWithOptions(24, '\0');
        ipWithOptions[0] = 0x46;
        QTest::newRow("ping socket reply") << reply << false << true;
        QTest::newRow("raw socket reply") << ip + reply << true << true;
        QTest::newRow("raw socket reply, IP options") << ipWithOptions + reply << true << true;
        QTest::newRow("request, not reply")
            << echoRequestPacket(0x1234, 7, 0x0807060504030201u) << false << false;
        QTest::newRow("no token") << reply.left(15) << false << false;
        QTest::newRow("header longer than datagram")
            << QByteArray(1, char(0x4F)) + QByteArray(30, '\0') << true << false;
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
        QCOMPARE(reply.has_value(), parsed);
        if (parsed) {
            QCOMPARE(reply->identifier, std::uint16_t(0x1234));
            QCOMPARE(reply->sequence, std::uint16_t(7));
            QCOMPARE(reply->token, std::uint64_t(0x0807060504030201u));
        }
    }

    void preferredMethodIsUsable() { QVERIFY(echoMethodUsable(preferredEchoMethod())); }

    void loopbackStationsAnswer_data() { addMethods(); }
    void loopbackStationsAnswer() {
        QFETCH(EchoMethod, method);
        TUNEMARK_SKIP_UNUSABLE(method);
        EchoRequester requester(method);
        QCOMPARE(requester.method(), method);
        // Several hosts in turn: each change of host must reach the new host.
        for (const char* host : {"127.0.5.1", "127.0.5.2", "127.0.5.2", "127.0.0.1"}) {
            const auto rtt = requester.echo(host, "8000");
            QVERIFY2(rtt.has_value(), host);
            QVERIFY(*rtt >= 0 && *rtt < EchoRequester::DefaultTimeoutMs);
        }
    }

    void hostThatDoesNotResolveFails_data() { addMethods(); }
    void hostThatDoesNotResolveFails() {
        QFETCH(EchoMethod, method);
        TUNEMARK_SKIP_UNUSABLE(method);
        EchoRequester requester(method);
        QVERIFY(!requester.echo("", "8000").has_value());
        // The failure is not remembered for the next host.
        QVERIFY(requester.echo("127.0.5.3", "8000").has_value());
    }

    void connectTimeNeedsAPort() {
        EchoRequester requester(EchoMethod::TcpConnect);
        QVERIFY(!requester.echo("127.0.5.4", "x").has_value());
        QVERIFY(!requester.echo("127.0.5.4", "70000").has_value());
        QVERIFY(requester.echo("127.0.5.4", "0080").has_value());
    }

    // Ten requesters side by side, as in a refresh pass: each gets its own replies, none waits
    // out its time-out because another took its reply.
    void requestersSideBySide_data() { addMethods(); }
    void requestersSideBySide() {
        QFETCH(EchoMethod, method);
        TUNEMARK_SKIP_UNUSABLE(method);
        constexpr int Threads = 10, Echoes = 200;
        std::vector<int> answered(Threads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([t, method, &answered] {
                EchoRequester requester(method, 1500);
                for (int i = 0; i < Echoes; ++i) {
                    // Half the threads share one host, so source alone cannot tell replies apart.
                    const QByteArray host =
                        t % 2 ? QByteArray("127.0.5.20") : "127.0.5." + QByteArray::number(30 + t);
                    if (requester.echo(host, "8000"))
                        ++answered[static_cast<std::size_t>(t)];
                }
            });
        }
        for (auto& th : threads)
            th.join();
        for (int t = 0; t < Threads; ++t)
            QCOMPARE(answered[static_cast<std::size_t>(t)], Echoes);
    }
};

TUNEMARK_TEST_MAIN(QCoreApplication, TestEcho)
#include "tst_echo.moc"
