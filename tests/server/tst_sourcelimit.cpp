// The share of the server's time each source has: what it owes after its work, when it may go
// on, and the bound on what it can owe and on the sources remembered.
#include "sourcelimit.h"

#include <QTest>

using namespace tunemark::server;

namespace {

constexpr qint64 Ms = 1000000; // nanoseconds
const QByteArray source("\x7f\x00\x03\x01", 4);

} // namespace

class TestSourceLimit : public QObject {
    Q_OBJECT
private slots:
    void timeBudget_data();
    void timeBudget();
    void sourcesHaveBudgetsOfTheirOwn();
    void fullTableSharesOneBudget();
};

void TestSourceLimit::timeBudget_data() {
    QTest::addColumn<int>("perSecondMs");
    QTest::addColumn<int>("chargedMs");
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<int>("wait");
    QTest::newRow("within its share") << 100 << 100 << 0 << 0;
    QTest::newRow("owes, told the whole seconds") << 100 << 350 << 0 << 3;
    QTest::newRow("pays off as time passes") << 100 << 350 << 1000 << 2;
    QTest::newRow("paid off") << 100 << 350 << 2500 << 0;
    QTest::newRow("what it may owe is bounded")
        << 100 << 60000 << 0 << SourceTimeBudget::MaxDebtSeconds;
    QTest::newRow("no saving beyond a second") << 100 << 150 << 60000 << 0;
    QTest::newRow("no budget: no limit") << 0 << 60000 << 0 << 0;
}

void TestSourceLimit::timeBudget() {
    QFETCH(int, perSecondMs);
    QFETCH(int, chargedMs);
    QFETCH(int, laterMs);
    QFETCH(int, wait);
    SourceTimeBudget budget(perSecondMs);
    const qint64 start = 5000 * Ms;
    QCOMPARE(budget.waitSeconds(source, start), 0);
    budget.charge(source, qint64(chargedMs) * Ms, start);
    QCOMPARE(budget.waitSeconds(source, start + qint64(laterMs) * Ms), wait);
}

void TestSourceLimit::sourcesHaveBudgetsOfTheirOwn() {
    SourceTimeBudget budget(100);
    const QByteArray other("\x7f\x00\x03\x02", 4);
    // A long pause saves no more than a second's share.
    budget.charge(source, 1 * Ms, 0);
    budget.charge(source, 250 * Ms, 100000 * Ms);
    QCOMPARE(budget.waitSeconds(source, 100000 * Ms), 2);
    QCOMPARE(budget.waitSeconds(other, 100000 * Ms), 0);
}

// Past the table's size, new sources share one budget instead of growing the table; sources
// whose budget is full again make room.
void TestSourceLimit::fullTableSharesOneBudget() {
    SourceTimeBudget budget(100, 2);
    const QByteArray a("a"), b("b"), c("c"), d("d");
    budget.charge(a, 500 * Ms, 0);
    budget.charge(b, 500 * Ms, 0);
    budget.charge(c, 500 * Ms, 0); // shared with every newcomer
    QCOMPARE(budget.waitSeconds(d, 0), 4);
    QCOMPARE(budget.waitSeconds(a, 0), 4);
    // Once a and b are paid off and saved up again, a newcomer has a budget of its own.
    const qint64 later = 20000 * Ms;
    budget.charge(c, 500 * Ms, later);
    QCOMPARE(budget.waitSeconds(d, later), 0);
    QCOMPARE(budget.waitSeconds(c, later), 4);
}

QTEST_GUILESS_MAIN(TestSourceLimit)
#include "tst_sourcelimit.moc"
