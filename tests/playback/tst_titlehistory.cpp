// The titles heard: newest first, a repeat right after itself kept once, no more than the
// limit, kept in a file across runs; their exports as text and CSV and the lookup address.
#include "playback/titlehistory.h"
#include "support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace tunemark;

namespace {

// A fixed offset of 7200 seconds, two hours east of UTC, so the +02:00 and the clock times
// expected below do not depend on the zone of the machine.
const QDateTime Evening(QDate(2024, 5, 1), QTime(21, 4), QTimeZone(7200));

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file closes on return, so the bytes are in place when a history reads the path next.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTitleHistory : public QObject {
    Q_OBJECT
private slots:
    void newestFirstWithoutRepeats();
    void oldestGoBeyondTheLimit();
    void keptAcrossRestarts();
    void limitHoldsAcrossRestarts();
    void filesOfOthersAreReadWithCare_data();
    void filesOfOthersAreReadWithCare();
    void failedWriteIsSaidAndKeepsTheOldFile();
    void likedThroughTheCheckBox();
    void exports_data();
    void exports();
    void lookUpAddress_data();
    void lookUpAddress();
};

void TestTitleHistory::newestFirstWithoutRepeats() {
    TitleHistory history;
    // Counts the insert signals: a title that is turned down must not announce a row, or attached
    // views would expect one that is not there.
    QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
    // Local time, unlike Evening, so the 21:05 expected in the row text below holds in whatever
    // zone the test runs.
    const QDateTime at(QDate(2024, 5, 1), QTime(21, 4));
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), at);
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), at.addSecs(30)); // again
    history.add(QStringLiteral("Owl"), QString(), at.addSecs(40));                 // no title
    history.add(QStringLiteral("Owl"), QStringLiteral("B - Two"), at.addSecs(60));
    // Only the entry right before counts as a repeat. B - Two has come in between, so A - One gets
    // a second row.
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), at.addSecs(120));  // played again
    history.add(QStringLiteral("Bird"), QStringLiteral("A - One"), at.addSecs(180)); // elsewhere
    // Six calls, four rows: the immediate repeat and the empty title leave nothing behind.
    QCOMPARE(history.rowCount(), 4);
    QCOMPARE(inserted.size(), 4);
    QCOMPARE(history.entry(0).station, QStringLiteral("Bird"));
    QCOMPARE(history.entry(1).title, QStringLiteral("A - One"));
    QCOMPARE(history.entry(2).title, QStringLiteral("B - Two"));
    // The first A - One keeps the time it was first heard; the repeat 30 seconds later does not
    // move it.
    QCOMPARE(history.entry(3).heard, at);
    QCOMPARE(history.data(history.index(2)).toString(), QStringLiteral("21:05  B - Two (Owl)"));
    QCOMPARE(history.data(history.index(2), TitleHistory::TitleRole).toString(),
             QStringLiteral("B - Two"));
}

void TestTitleHistory::oldestGoBeyondTheLimit() {
    TitleHistory history;
    // Titles 0 to MaxEntries + 4 go in, five too many. Titles 0 to 4 drop out, which leaves Title
    // 5 in the last row.
    for (int i = 0; i < TitleHistory::MaxEntries + 5; ++i)
        history.add(QStringLiteral("Owl"), QStringLiteral("Title %1").arg(i));
    QCOMPARE(history.rowCount(), TitleHistory::MaxEntries);
    QCOMPARE(history.entry(0).title, QStringLiteral("Title %1").arg(TitleHistory::MaxEntries + 4));
    QCOMPARE(history.entry(TitleHistory::MaxEntries - 1).title, QStringLiteral("Title 5"));
}

void TestTitleHistory::keptAcrossRestarts() {
    QTemporaryDir dir;
    // The folder data does not exist yet in the fresh directory, so saving has to create it before
    // the file can appear.
    const QString path = dir.filePath(QStringLiteral("data/titles.json"));
    std::vector<TitleHistory::Entry> written;
    {
        TitleHistory history;
        history.add(QStringLiteral("Owl"), QStringLiteral("Heard before the file"), Evening);
        // With no file there to read, the title already heard must survive the call.
        history.keepIn(path);
        QCOMPARE(history.size(), 1);
        history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), Evening.addSecs(60));
        history.add(QStringLiteral("Bird & Co"), QStringLiteral("B \"Two\""), Evening.addSecs(120));
        // Row 1 is A - One, since the newest title, from Bird & Co, has taken row 0.
        history.setLiked(1, true);
        // Written once the event loop turns, not at each change.
        QVERIFY(!QFile::exists(path));
        // QTRY_VERIFY runs the event loop while it waits, and that lets the postponed write
        // happen.
        QTRY_VERIFY(QFile::exists(path));
        QVERIFY(history.saveError().isEmpty());
        // A copy, because this history is gone at the end of the block, before the next one reads
        // the file.
        written = history.entries();
    }
    TitleHistory restarted;
    restarted.keepIn(path);
    QCOMPARE(restarted.size(), 3);
    QVERIFY(restarted.entries() == written);
    QVERIFY(restarted.entry(1).liked);
    QCOMPARE(restarted.entry(2).heard, Evening);
    // Titles heard before the file is read come first.
    TitleHistory early;
    // A day later than the titles in the file. The one title in memory goes on top of the three
    // read, making four.
    early.add(QStringLiteral("Owl"), QStringLiteral("Newest"), Evening.addDays(1));
    early.keepIn(path);
    QCOMPARE(early.size(), 4);
    QCOMPARE(early.entry(0).title, QStringLiteral("Newest"));
    QCOMPARE(early.entry(1).title, QStringLiteral("B \"Two\""));
}

void TestTitleHistory::limitHoldsAcrossRestarts() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("titles.json"));
    std::vector<HeardTitle> many;
    // Counts down because the file lists the newest first: Title i is heard i seconds after
    // Evening, so the highest number has to be written at the front.
    for (int i = TitleHistory::MaxEntries + 4; i >= 0; --i)
        many.push_back(
            {Evening.addSecs(i), QStringLiteral("Owl"), QStringLiteral("Title %1").arg(i)});
    QVERIFY(writeAll(path, titleHistoryDocument(many)));
    TitleHistory history;
    history.keepIn(path);
    QCOMPARE(history.size(), TitleHistory::MaxEntries);
    QCOMPARE(history.entry(0).title, QStringLiteral("Title %1").arg(TitleHistory::MaxEntries + 4));
    // Full, the next title pushes the oldest out of the file too.
    history.add(QStringLiteral("Owl"), QStringLiteral("One more"));
    // Writes at once, so the file can be read back without waiting for the event loop.
    QVERIFY(history.save());
    // The second argument is far from MaxEntries on purpose: a file left with too many titles
    // would show in the count below instead of being cut to the right size while parsing.
    const std::vector<HeardTitle> kept = parseTitleHistory(readAll(path), 1 << 20);
    QCOMPARE(int(kept.size()), TitleHistory::MaxEntries);
    QCOMPARE(kept.front().title, QStringLiteral("One more"));
    // Loading left Title 5 as the oldest, and One more pushed it out.
    QCOMPARE(kept.back().title, QStringLiteral("Title 6"));
}

void TestTitleHistory::filesOfOthersAreReadWithCare_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("titles");
    const QByteArray time = "\"heard\": \"2024-05-01T21:04:00+02:00\"";
    QTest::newRow("not JSON") << QByteArray("titles: a, b") << QStringList();
    QTest::newRow("an object") << QByteArray("{\"title\": \"A\"}") << QStringList();
    // Empty bytes stand for a missing file: the test writes nothing for this row.
    QTest::newRow("no file at all") << QByteArray() << QStringList();
    // Bad entries are skipped one at a time and do not spoil the rest. Only the third has both a
    // time and a title that is a string; 7 and "text" are not objects, and the last title is a
    // number.
    QTest::newRow("entries without a title or a time")
        << "[{" + time + "}, {\"title\": \"No time\"}, {" + time +
               ", \"title\": \"Kept\"}, 7, \"text\", {" + time + ", \"title\": 5}]"
        << QStringList{"Kept"};
    // The doubled backslashes leave the escapes to the JSON parser, which turns them into a real
    // line break and U+202E, a character that reverses the direction of the text after it. Both
    // are removed without a blank in their place, giving ABC.
    QTest::newRow("a line break and a bidi override in a title")
        << "[{" + time + ", \"title\": \"A\\nB\\u202eC\", \"station\": \"S\\r\"}]"
        << QStringList{"ABC"};
    // Cut to the limit with no ellipsis, unlike a title shown from a stream.
    QTest::newRow("a very long title")
        << "[{" + time + ", \"title\": \"" + QByteArray(5000, 'x') + "\"}]"
        << QStringList{QString(int(MaxHeardTextLength), QLatin1Char('x'))};
}

void TestTitleHistory::filesOfOthersAreReadWithCare() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, titles);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("titles.json"));
    if (!file.isEmpty())
        QVERIFY(writeAll(path, file));
    TitleHistory history;
    history.keepIn(path);
    QStringList read;
    for (const auto& entry : history.entries()) {
        read << entry.title;
        // Only the row with "S\r" as its station puts this to the test; stations need the same
        // cleaning as titles.
        QVERIFY(!entry.station.contains(QLatin1Char('\r')));
    }
    QCOMPARE(read, titles);
}

// A full disk, stood in for by a file size limit: the write fails whole.
void TestTitleHistory::failedWriteIsSaidAndKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("titles.json"));
    TitleHistory history;
    history.keepIn(path);
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), Evening);
    QVERIFY(history.save());
    const QByteArray before = readAll(path);
    {
        // Ten bytes more than the file with one title: too little for a second entry, so the write
        // starts and then fails. The limit ends with the block, which lets the later save succeed.
        test::FileSizeLimit limit(rlim_t(before.size() + 10));
        history.add(QStringLiteral("Owl"), QStringLiteral("B - Two"), Evening.addSecs(60));
        QVERIFY(!history.save());
        QVERIFY(!history.saveError().isEmpty());
    }
    // Byte for byte the same, so a save must not empty or overwrite the old file before the new
    // content is written in full.
    QCOMPARE(readAll(path), before);
    // The title whose save failed is still in memory, so a plain retry writes both and clears the
    // error.
    QVERIFY(history.save());
    QVERIFY(history.saveError().isEmpty());
    QCOMPARE(parseTitleHistory(readAll(path), 10).size(), std::size_t(2));
}

void TestTitleHistory::likedThroughTheCheckBox() {
    TitleHistory history;
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), Evening);
    const QModelIndex row = history.index(0);
    QVERIFY(history.flags(row) & Qt::ItemIsUserCheckable);
    QCOMPARE(history.data(row, Qt::CheckStateRole), QVariant(Qt::Unchecked));
    QSignalSpy changed(&history, &QAbstractItemModel::dataChanged);
    // The same call a view makes when the box is ticked. It must return true and send one
    // dataChanged, or views keep showing the old state.
    QVERIFY(history.setData(row, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(history.entry(0).liked);
    QCOMPARE(history.data(row, TitleHistory::LikedRole), QVariant(true));
    QCOMPARE(changed.size(), 1);
    QVERIFY(history.setData(row, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!history.entry(0).liked);
}

void TestTitleHistory::exports_data() {
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QByteArray>("expected");
    // Oldest first, the reverse of the rows in the model. A title without a station gets no empty
    // brackets.
    QTest::newRow("text") << false
                          << QByteArray("2024-05-01 21:04  A - One (Owl)\n"
                                        "2024-05-01 21:05  =SUM(A1) \"live\", with commas\n"
                                        "2024-05-01 21:06  B - Two (Bird)  (liked)\n");
    // Text fields are quoted and quotes inside them doubled. A title starting with = gets an
    // apostrophe in front, so a spreadsheet shows it instead of calculating it. Not liked is an
    // empty field, and lines end in CR LF.
    QTest::newRow("CSV") << true
                         << QByteArray("heard,station,title,liked\r\n"
                                       "2024-05-01T21:04:00+02:00,\"Owl\",\"A - One\",\r\n"
                                       "2024-05-01T21:05:00+02:00,\"\",\"'=SUM(A1) \"\"live\"\", "
                                       "with commas\",\r\n"
                                       "2024-05-01T21:06:00+02:00,\"Bird\",\"B - Two\",yes\r\n");
}

void TestTitleHistory::exports() {
    QFETCH(bool, csv);
    QFETCH(QByteArray, expected);
    TitleHistory history;
    history.add(QStringLiteral("Owl"), QStringLiteral("A - One"), Evening);
    history.add(QString(), QStringLiteral("=SUM(A1) \"live\", with commas"), Evening.addSecs(60));
    history.add(QStringLiteral("Bird"), QStringLiteral("B - Two"), Evening.addSecs(120));
    // Row 0 is the newest, from Bird, which the exports put on their last line.
    history.setLiked(0, true);
    QCOMPARE(csv ? titlesAsCsv(history.entries()) : titlesAsText(history.entries()), expected);
}

void TestTitleHistory::lookUpAddress_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::newRow("artist and title")
        << "Miles Davis - So What"
        << "https://musicbrainz.org/search?query=Miles%20Davis%20-%20So%20What&type=recording"
           "&method=indexed";
    // Left as they are, & would end the query value and # would start the fragment, so the search
    // would lose part of the title. Dots need no escape.
    QTest::newRow("characters of the address")
        << "AC/DC - T.N.T. & more?#"
        << "https://musicbrainz.org/search?query=AC%2FDC%20-%20T.N.T.%20%26%20more%3F%23"
           "&type=recording&method=indexed";
    // Each byte of the UTF-8 form is escaped by itself: ö is C3 B6 and becomes %C3%B6.
    QTest::newRow("beyond ASCII")
        << QStringLiteral("Björk - Jóga")
        << "https://musicbrainz.org/search?query=Bj%C3%B6rk%20-%20J%C3%B3ga"
           "&type=recording&method=indexed";
}

void TestTitleHistory::lookUpAddress() {
    QFETCH(QString, title);
    QFETCH(QString, url);
    QCOMPARE(recordingSearchUrl(title), url);
}

QTEST_GUILESS_MAIN(TestTitleHistory)
#include "tst_titlehistory.moc"
