// The titles heard in a session: newest first, a repeat right after itself kept once, and no
// more than the limit.
#include "playback/titlehistory.h"

#include <QSignalSpy>
#include <QTest>

using namespace tunemark;

class TestTitleHistory : public QObject {
    Q_OBJECT
private slots:
    void newestFirstWithoutRepeats();
    void oldestGoBeyondTheLimit();
};

void TestTitleHistory::newestFirstWithoutRepeats() {
    TitleHistory history;
    // Spies on the model's own signal: four rows and four signals together show that each kept
    // title was announced by itself and the dropped ones not at all.
    QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
    const QDateTime at(QDate(2024, 5, 1), QTime(21, 4));
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), at);
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), at.addSecs(30)); // again
    history.add(QStringLiteral("Owl"), QString(), at.addSecs(40));                 // no title
    history.add(QStringLiteral("Owl"), QStringLiteral("B - Two"), at.addSecs(60));
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), at.addSecs(120));  // played again
    history.add(QStringLiteral("Bird"), QStringLiteral("A - One"), at.addSecs(180)); // elsewhere
    // Six calls leave four rows. The repeat after 30 s and the empty title are dropped; "A - One"
    // counts again at 120 s because "B - Two" came between, and at 180 s because the station
    // differs.
    QCOMPARE(history.rowCount(), 4);
    QCOMPARE(inserted.size(), 4);
    QCOMPARE(history.entry(0).station, QStringLiteral("Bird"));
    QCOMPARE(history.entry(1).title, QStringLiteral("A - One"));
    QCOMPARE(history.entry(2).title, QStringLiteral("B - Two"));
    // The oldest row keeps the time it was first heard; the repeat 30 s later does not move it.
    QCOMPARE(history.entry(3).heard, at);
    // Row 2 was added 60 s after 21:04, hence 21:05.
    QCOMPARE(history.data(history.index(2)).toString(), QStringLiteral("21:05  B - Two (Owl)"));
    QCOMPARE(history.data(history.index(2), TitleHistory::TitleRole).toString(),
             QStringLiteral("B - Two"));
}

void TestTitleHistory::oldestGoBeyondTheLimit() {
    TitleHistory history;
    // The number keeps neighbouring titles different, or they would be dropped as repeats. Titles
    // 0 to MaxEntries + 4 go in and the five oldest, 0 to 4, fall out, which leaves "Title 5"
    // last.
    for (int i = 0; i < TitleHistory::MaxEntries + 5; ++i)
        history.add(QStringLiteral("Owl"), QStringLiteral("Title %1").arg(i));
    QCOMPARE(history.rowCount(), TitleHistory::MaxEntries);
    QCOMPARE(history.entry(0).title, QStringLiteral("Title %1").arg(TitleHistory::MaxEntries + 4));
    QCOMPARE(history.entry(TitleHistory::MaxEntries - 1).title, QStringLiteral("Title 5"));
}

QTEST_GUILESS_MAIN(TestTitleHistory)
#include "tst_titlehistory.moc"
