#include "news/tickeranimation.h"

#include <QList>
#include <QTest>

using namespace tunemark;

namespace {

constexpr int Height = 10; // so a slide takes 10 x 200 ms

struct Step {
    std::uint32_t at; // ms after the document arrived
    TickerFrame expected;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

namespace QTest {
template <> char* toString(const TickerFrame& f) {
    return qstrdup(QByteArray("{current " + QByteArray::number(f.current) + ", next " +
                              QByteArray::number(f.next) + ", rise " + QByteArray::number(f.rise) +
                              "}")
                       .constData());
}
} // namespace QTest

class TickerAnimationTest : public QObject {
    Q_OBJECT
private slots:
    void cycle_data();
    void cycle();
    void shorterDocumentRestartsWithFullRest();
    void documentThatKeepsTheIndicesCarriesOn();
    void nothingMovesWithoutItems();
};

void TickerAnimationTest::cycle_data() {
    QTest::addColumn<std::uint32_t>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<Step>>("steps");

    // The first look after the document jumps to the end of a slide: item 0 takes the top and
    // rests. The rest ends at the first look after 3000 ms, and the slide is timed from there.
    const QList<Step> three = {
        {0, {0, 1, 0}},           {3000, {0, 1, 0}},       {3200, {0, 1, 0, true}},
        {3400, {0, 1, 1, true}},  {4200, {0, 1, 5, true}}, {5199, {0, 1, 9, true}},
        {5200, {1, 2, 0}},        {8200, {1, 2, 0}},       {8400, {1, 2, 0, true}},
        {9000, {1, 2, 3, true}},  {10400, {2, 0, 0}},      {13600, {2, 0, 0, true}},
        {14000, {2, 0, 2, true}}, {15600, {0, 1, 0}},
    };
    QTest::newRow("three items") << std::uint32_t(1000) << 3 << three;
    QTest::newRow("three items across the tick count's wrap")
        << std::uint32_t(0xFFFFF000u) << 3 << three;

    QTest::newRow("one item rises into its own place")
        << std::uint32_t(500) << 1
        << QList<Step>{{0, {0, 0, 0}},    {3200, {0, 0, 0, true}}, {3800, {0, 0, 3, true}},
                       {5200, {0, 0, 0}}, {8400, {0, 0, 0, true}}, {9400, {0, 0, 5, true}},
                       {10400, {0, 0, 0}}};

    // Ticks that come late move the item by the time that passed, not by one step each.
    QTest::newRow("late ticks do not slow the slide")
        << std::uint32_t(0) << 2
        << QList<Step>{{0, {0, 1, 0}},    {3100, {0, 1, 0, true}},  {4600, {0, 1, 7, true}},
                       {9000, {1, 0, 0}}, {12100, {1, 0, 0, true}}, {12300, {1, 0, 1, true}}};
}

void TickerAnimationTest::cycle() {
    QFETCH(std::uint32_t, start);
    QFETCH(int, count);
    QFETCH(QList<Step>, steps);
    TickerAnimation animation;
    animation.setItemCount(count, start);
    for (const Step& step : std::as_const(steps)) {
        const TickerFrame frame = animation.advance(start + step.at, Height);
        if (frame != step.expected)
            QFAIL(qPrintable(QStringLiteral("at %1 ms: %2, expected %3")
                                 .arg(step.at)
                                 .arg(QString::fromLatin1(QTest::toString(frame)),
                                      QString::fromLatin1(QTest::toString(step.expected)))));
        QCOMPARE(animation.frame(), frame);
    }
}

void TickerAnimationTest::shorterDocumentRestartsWithFullRest() {
    TickerAnimation animation;
    animation.setItemCount(5, 0);
    std::uint32_t now = 0;
    animation.advance(now, Height);
    // Walk on to item 4 (index 3): each item rests, then slides for 2000 ms.
    while (animation.frame().current != 3) {
        now += 200;
        animation.advance(now, Height);
    }
    now += 1000; // part of the way into its rest
    animation.advance(now, Height);
    animation.setItemCount(2, now);
    QCOMPARE(animation.frame(), (TickerFrame{0, 1, 0}));
    QCOMPARE(animation.advance(now + 3000, Height), (TickerFrame{0, 1, 0}));
    QCOMPARE(animation.advance(now + 3200, Height), (TickerFrame{0, 1, 0, true}));
    QCOMPARE(animation.advance(now + 3400, Height), (TickerFrame{0, 1, 1, true}));
}

void TickerAnimationTest::documentThatKeepsTheIndicesCarriesOn() {
    TickerAnimation animation;
    animation.setItemCount(3, 0);
    animation.advance(0, Height);
    animation.advance(3200, Height);
    QCOMPARE(animation.advance(3800, Height), (TickerFrame{0, 1, 3, true}));
    // Same indices still valid: the slide goes on where it was.
    animation.setItemCount(4, 3900);
    QCOMPARE(animation.advance(4000, Height), (TickerFrame{0, 1, 4, true}));
}

void TickerAnimationTest::nothingMovesWithoutItems() {
    TickerAnimation animation;
    QCOMPARE(animation.advance(123456, Height), TickerFrame{});
    QCOMPARE(animation.itemCount(), 0);
}

QTEST_APPLESS_MAIN(TickerAnimationTest)
#include "tst_tickeranimation.moc"
