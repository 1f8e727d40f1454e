#include "platform/echo.h"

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
    static void skipUnusable(EchoMethod method) {
        if (!echoMethodUsable(method))
            QSKIP("This machine does not allow this echo method");
    }

private slots:
    void preferredMethodIsUsable() { QVERIFY(echoMethodUsable(preferredEchoMethod())); }

    void loopbackStationsAnswer_data() { addMethods(); }
    void loopbackStationsAnswer() {
        QFETCH(EchoMethod, method);
        skipUnusable(method);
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
        skipUnusable(method);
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
        skipUnusable(method);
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

QTEST_GUILESS_MAIN(TestEcho)
#include "tst_echo.moc"
