#include "model/settings.h"
#include "motd/motdexchange.h"
#include "motd/usagereport.h"
#include "motdpeer.h"
#include "platform/seams.h"
#include "support/recordingseams.h"

#include <QSignalSpy>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// A tick count that moves only when the test says so.
class ManualTicks final : public TickSource {
public:
    // The object installs itself and its destructor puts nullptr back, so only one can serve at a
    // time. The tests declare it ahead of the clock or report that reads it, so it is destroyed
    // after them.
    explicit ManualTicks(std::uint32_t start) : now_(start) { installTickSource(this); }
    ~ManualTicks() override { installTickSource(nullptr); }
    std::uint32_t now() override { return now_; }
    void set(std::uint32_t tick) { now_ = tick; }

private:
    std::uint32_t now_;
};

// Keeps the peers of the tests apart: 0 gives an address ending in 80, 2 one ending in 82.
QString address(int n) {
    return QStringLiteral("127.0.20.%1").arg(80 + n);
}

constexpr std::uint32_t minute = 60000;

// What happens to the program, at a tick offset from the start of the run.
using Events = QList<std::pair<char, uint>>;

} // namespace

class TestUsageReport : public QObject {
    Q_OBJECT
private slots:
    void wholeMinutes_data();
    void wholeMinutes();
    void clock_data();
    void clock();
    void reportReachesServerOnce();
    void reportWithoutIdentifier();
    void reportWhileSplashExchangeStillOpen();
};

void TestUsageReport::wholeMinutes_data() {
    QTest::addColumn<uint>("milliseconds");
    QTest::addColumn<int>("minutes");
    QTest::newRow("nothing") << 0u << 0;
    QTest::newRow("29 s") << 29000u << 0;
    // The turning point lies between 33 s (0.55 min, still 0) and 36 s (0.6 min, already 1), not
    // at the half minute.
    QTest::newRow("33 s") << 33000u << 0;
    QTest::newRow("36 s") << 36000u << 1;
    QTest::newRow("89 s") << 89000u << 1;
    QTest::newRow("2.5 min rounds down") << 150000u << 2;
    QTest::newRow("2.6 min rounds up") << 156000u << 3;
    // 4294967295 / 60000 is 71582.79, which rounds up to 71583. Adding a rounding term in 32 bits
    // before the division would overflow here.
    QTest::newRow("the longest run a tick can count") << 0xffffffffu << 71583;
}

void TestUsageReport::wholeMinutes() {
    QFETCH(uint, milliseconds);
    QFETCH(int, minutes);
    // The qualified name is needed: inside this class a plain wholeMinutes would find the test
    // method of the same name.
    QCOMPARE(tunemark::wholeMinutes(milliseconds), minutes);
}

// events: "m" minimise or "r" restore, each at a tick offset from the start of the run.
void TestUsageReport::clock_data() {
    QTest::addColumn<uint>("start");
    QTest::addColumn<Events>("events");
    QTest::addColumn<uint>("end");
    QTest::addColumn<uint>("run");
    QTest::addColumn<uint>("visible");

    using E = Events;
    QTest::newRow("never minimised: equal")
        << 1000u << E{} << 5 * minute << 5 * minute << 5 * minute;
    QTest::newRow("minimised after the first minute for good")
        << 1000u << E{{'m', minute}} << 10 * minute << 10 * minute << minute;
    // Visible for 2 min before the gap and 1 min after it: 3 of 6.
    QTest::newRow("minimised and restored") << 1000u << E{{'m', 2 * minute}, {'r', 5 * minute}}
                                            << 6 * minute << 6 * minute << 3 * minute;
    // The start lies 65536 ms before the wrap, so minimising after 3 min happens at tick 114464, a
    // smaller number than the start. Unsigned differences still give the right spans: 3 min and 6
    // min visible.
    QTest::newRow("tick wraps past 2^32 during the run")
        << 0xffff0000u << E{{'m', 3 * minute}, {'r', 4 * minute}} << 10 * minute << 10 * minute
        << 9 * minute;
    // Kept as a signed 32-bit number, the tick would turn negative 65536 ms into this run.
    QTest::newRow("passes 2^31 during the run")
        << 0x7fff0000u << E{} << 3 * minute << 3 * minute << 3 * minute;
    // A restore that lands exactly on tick 0 still starts a visible period.
    QTest::newRow("restored at tick 0") << 0u - 2 * minute << E{{'m', minute}, {'r', 2 * minute}}
                                        << 3 * minute << 3 * minute << 2 * minute;
    // The second minimise must not add the minute already spent hidden, so 1 min stays visible,
    // not 2.
    QTest::newRow("minimised twice counts once")
        << 500u << E{{'m', minute}, {'m', 2 * minute}} << 3 * minute << 3 * minute << minute;
    QTest::newRow("restored without being minimised changes nothing")
        << 500u << E{{'r', minute}} << 3 * minute << 3 * minute << 3 * minute;
}

void TestUsageReport::clock() {
    QFETCH(uint, start);
    QFETCH(Events, events);
    QFETCH(uint, end);
    QFETCH(uint, run);
    QFETCH(uint, visible);
    ManualTicks ticks(start);
    UsageClock usage;
    for (const auto& [what, at] : events) {
        ticks.set(start + at);
        if (what == 'm')
            usage.minimised();
        else
            usage.restored();
    }
    ticks.set(start + end);
    QCOMPARE(usage.runMilliseconds(), run);
    QCOMPARE(usage.visibleMilliseconds(), visible);
}

// Near the wrap of the tick count: 2 min 5 s run, minimised after 1 min 10 s.
void TestUsageReport::reportReachesServerOnce() {
    TemporaryHome home;
    QVERIFY(writeInstallationCode("Ab12-Cd34-Ef56-Gh78"));
    MotdPeer peer(address(0), "MOTD");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // The tick wraps 30001 ms into the run, before the window is minimised. The 125000 ms of the
    // run are 2.08 min and the 70000 ms visible are 1.17 min, hence the 2 and 1 that end the
    // expected line.
    const std::uint32_t start = 0xffffffffu - 30000;
    ManualTicks ticks(start);

    UsageReport report(peer.address(), peer.port());
    ticks.set(start + 70000);
    report.minimised();
    ticks.set(start + 125000);
    report.send();
    report.send();
    const QByteArray expected = "TIME|100105|tunemark|Ab12-Cd34-Ef56-Gh78|2|1|";
    QCOMPARE(report.sentText(), expected);
    QTRY_COMPARE(peer.received("TIME"), QList<QByteArray>{expected});
    // Gives a line from the second send() time to arrive; without the wait the count of 1 would
    // prove little.
    QTest::qWait(200);
    QCOMPARE(peer.received("TIME").size(), 1);
}

void TestUsageReport::reportWithoutIdentifier() {
    TemporaryHome home;
    MotdPeer peer(address(1), "MOTD");
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    ManualTicks ticks(100);
    UsageReport report(peer.address(), peer.port());
    ticks.set(100 + 36000);
    // No installation code was written in this home, so its field stays empty between the bars,
    // and the line goes out all the same.
    report.send();
    QTRY_COMPARE(peer.received("TIME"), QList<QByteArray>{"TIME|100105|tunemark||1|1|"});
}

// The main window may close while the splash window's exchange is still waiting; the report
// does not depend on it.
void TestUsageReport::reportWhileSplashExchangeStillOpen() {
    TemporaryHome home;
    ScopedSeams seams;
    MotdPeer peer(address(2), "MOTD", {"--motd-silent"});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    ManualTicks ticks(5000);
    // Built before the exchange starts, yet the expected line carries the code the exchange ends
    // up with, so a code read once at construction could be out of date.
    UsageReport report(peer.address(), peer.port());
    MotdExchange exchange;
    MotdExchange::Request request;
    request.host = peer.address();
    request.port = peer.port();
    exchange.start(request);
    // Makes sure the exchange has sent its request and is waiting on the silent peer when the
    // report goes out.
    QTRY_COMPARE(peer.received("MOTD").size(), 1);
    ticks.set(5000 + 3 * minute);
    report.send();
    QTRY_COMPARE(peer.received("TIME"), QList<QByteArray>{"TIME|100105|tunemark|" +
                                                          exchange.installationCode() + "|3|3|"});
}

QTEST_GUILESS_MAIN(TestUsageReport)
#include "tst_usagereport.moc"
