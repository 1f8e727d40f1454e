#include "manualticks.h"
#include "model/settings.h"
#include "news/newsticker.h"
#include "news/tickerpanel.h"
#include "support/paintcounter.h"
#include "support/recordingseams.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QTest>

using namespace tunemark;
using namespace tunemark::test;

namespace {

QFont testFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

// Rows of the panel that hold text between the columns [left, right).
QSet<int> inkRows(const QImage& image, const QRect& area, int left, int right,
                  const QColor& background) {
    QSet<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = std::max(left, area.left()); x < std::min(right, area.right() + 1); ++x) {
            if (QColor(image.pixel(x, y)) != background) {
                rows.insert(y);
                break;
            }
        }
    }
    return rows;
}

QSet<int> shifted(const QSet<int>& rows, int by, const QRect& area) {
    QSet<int> out;
    for (int y : rows) {
        if (y + by >= area.top() && y + by <= area.bottom())
            out.insert(y + by);
    }
    return out;
}

QString rowsText(const QSet<int>& rows) {
    QList<int> sorted(rows.begin(), rows.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (int y : sorted)
        out.append(QString::number(y));
    return out.join(u',');
}

} // namespace

class TickerPanelTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void slidePaintsTheItemsWhereTheyStand_data();
    void slidePaintsTheItemsWhereTheyStand();
    void clickSwitchesOffAndOn();
    void repaintsOnlyItselfAndOnlyWhenSomethingMoved();

private:
    std::unique_ptr<TemporaryHome> home_;
};

void TickerPanelTest::init() {
    home_ = std::make_unique<TemporaryHome>();
    // Nobody listens here: the panel's own downloads fail at once and change nothing.
    writeSettingByName("webserver", "127.0.30.39:1");
}

void TickerPanelTest::cleanup() {
    home_.reset();
}

void TickerPanelTest::slidePaintsTheItemsWhereTheyStand_data() {
    QTest::addColumn<int>("at"); // ms after the document
    // Pixels the narrow item has moved up; -1: it rests alone; -2: the wide one rests.
    QTest::addColumn<int>("rise");

    // The narrow item rests 3000 ms; the slide starts at the first tick after that (3200) and
    // moves one pixel per 200 ms. From its start, the wide item is drawn one line lower.
    QTest::newRow("rest") << 2800 << -1;
    QTest::newRow("slide starts") << 3200 << 0;
    QTest::newRow("1 px") << 3400 << 1;
    QTest::newRow("5 px") << 4200 << 5;
    QTest::newRow("9 px") << 5000 << 9;
    QTest::newRow("next item in place") << 8000 << -2;
}

// Two items told apart by their width: ink right of the narrow one belongs to the wide one.
void TickerPanelTest::slidePaintsTheItemsWhereTheyStand() {
    QFETCH(int, at);
    QFETCH(int, rise);
    ManualTicks ticks(1000);
    const QString narrow = QStringLiteral("H");
    const QString wide = QStringLiteral("HHHHHHHHHHHHHHHHHHHH");

    auto makePanel = [](const QByteArray& document) {
        auto* ticker = new NewsTicker;
        auto panel = std::make_unique<TickerPanel>(*ticker);
        ticker->setParent(panel.get());
        panel->setFont(testFont());
        panel->resize(TickerPanel::PanelWidth, 19);
        panel->ticker().takeDocument(document);
        panel->ticker().switchOn();
        return panel;
    };
    // What the wide item looks like at rest, and where the narrow one sits at rest.
    const auto reference = makePanel(wide.toLatin1());
    const auto panel = makePanel((narrow + u'\n' + wide).toLatin1());
    const QRect area = panel->contentsRect();
    const QColor background = panel->palette().color(QPalette::Window);
    const int lineHeight = panel->fontMetrics().height();
    QCOMPARE(panel->ticker().lineHeight(), lineHeight);
    QVERIFY(lineHeight > 9);
    const int narrowRight = area.left() + 3 + panel->fontMetrics().horizontalAdvance(narrow) + 2;
    const int wideRight = area.left() + 3 + panel->fontMetrics().horizontalAdvance(wide);
    const QSet<int> wideAtRest =
        inkRows(reference->grab().toImage(), area, narrowRight, wideRight, background);
    const QSet<int> narrowAtRest =
        inkRows(panel->grab().toImage(), area, area.left(), narrowRight, background);
    QVERIFY(!wideAtRest.isEmpty());
    QVERIFY(!narrowAtRest.isEmpty());

    // The ticker is driven tick by tick as its timer would, 200 ms apart.
    for (int t = 200; t <= at; t += NewsTicker::PeriodMs) {
        ticks.set(1000 + t);
        panel->ticker().timerFired();
    }
    const QImage image = panel->grab().toImage();
    const QSet<int> wideNow = inkRows(image, area, narrowRight, wideRight, background);
    if (rise == -2) {
        QCOMPARE(rowsText(wideNow), rowsText(wideAtRest));
        return;
    }
    if (rise == -1) {
        QCOMPARE(rowsText(wideNow), QString());
        QCOMPARE(rowsText(inkRows(image, area, area.left(), narrowRight, background)),
                 rowsText(narrowAtRest));
        return;
    }
    // The wide item follows the narrow one in from below, one line height behind it.
    QCOMPARE(rowsText(wideNow), rowsText(shifted(wideAtRest, lineHeight - rise, area)));
    QSet<int> narrowNow = inkRows(image, area, area.left(), narrowRight, background);
    narrowNow.subtract(shifted(wideAtRest, lineHeight - rise, area));
    QCOMPARE(rowsText(narrowNow), rowsText(shifted(narrowAtRest, -rise, area)));
}

void TickerPanelTest::clickSwitchesOffAndOn() {
    ManualTicks ticks(1000);
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* before = new QLabel(QStringLiteral("status"), &bar);
    auto* panel = new TickerPanel(*new NewsTicker(&bar), &bar);
    panel->setFont(testFont());
    layout->addWidget(before);
    layout->addWidget(panel);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    panel->ticker().takeDocument("first item\nsecond item");
    panel->ticker().switchOn();
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);

    const QColor background = panel->palette().color(QPalette::Window);
    const QRect area = panel->contentsRect();
    const int invitationEnd =
        area.left() + 3 + panel->fontMetrics().horizontalAdvance(TickerPanel::Invitation);
    const int itemEnd =
        area.left() + 3 + panel->fontMetrics().horizontalAdvance(QStringLiteral("first item"));
    QVERIFY(invitationEnd > itemEnd + 10);
    auto inkBeyondItem = [&] {
        return !inkRows(panel->grab().toImage(), area, itemEnd + 3, invitationEnd, background)
                    .isEmpty();
    };
    QVERIFY(!inkBeyondItem());

    // A click on the panel's edge is not inside it.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(0, panel->height() / 2));
    QVERIFY(panel->ticker().isOn());

    QTest::mouseClick(panel, Qt::RightButton, {}, panel->rect().center());
    QVERIFY(!panel->ticker().isOn());
    QCOMPARE(panel->frameShadow(), QFrame::Raised);
    QVERIFY(inkBeyondItem()); // the invitation is longer than the item

    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rect().center());
    QVERIFY(panel->ticker().isOn());
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);
    QVERIFY(!inkBeyondItem());
    QCOMPARE(panel->ticker().items(), (QStringList{"first item", "second item"}));

    // The hand is the panel's own; the rest of the bar keeps the arrow.
    QCOMPARE(panel->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(before->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(bar.cursor().shape(), Qt::ArrowCursor);
}

void TickerPanelTest::repaintsOnlyItselfAndOnlyWhenSomethingMoved() {
    ManualTicks ticks(1000);
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* before = new QLabel(QStringLiteral("status"), &bar);
    auto* panel = new TickerPanel(*new NewsTicker(&bar), &bar);
    layout->addWidget(before);
    layout->addWidget(panel);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    panel->ticker().takeDocument("one\ntwo");
    panel->ticker().switchOn();
    QTest::qWait(50);
    PaintCounter barPaints(&bar);
    PaintCounter beforePaints(before);
    PaintCounter panelPaints(panel);

    // Resting: ticks come, nothing moves, nothing is painted.
    for (int t = 200; t <= 3000; t += 200) {
        ticks.set(1000 + t);
        panel->ticker().timerFired();
    }
    QTest::qWait(100);
    QCOMPARE(panelPaints.count, 0);

    // Sliding: the panel alone is painted as the items move.
    for (int t = 3200; t <= 4400; t += 200) {
        ticks.set(1000 + t);
        panel->ticker().timerFired();
        QTRY_VERIFY(panelPaints.count >= (t - 3200) / 200);
    }
    QVERIFY(panelPaints.count >= 6);
    QCOMPARE(barPaints.count, 0);
    QCOMPARE(beforePaints.count, 0);
}

QTEST_MAIN(TickerPanelTest)
#include "tst_tickerpanel.moc"
