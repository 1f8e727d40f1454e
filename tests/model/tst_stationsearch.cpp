/*
 * Checks the search by name and the station filter that sit between the station grid and its
 * views, along with the text folding they rest on. The tests fill a StationGridModel, put a
 * FavouritesFilter on top of it, set a search text, the favourites view or a station filter, and
 * compare the names left over, in order. The filter has to keep up when the grid is sorted, reset
 * or written to beneath it, and some of those checks wait for the event loop.
 */
#include "model/favouritesfilter.h"
#include "model/searchtext.h"
#include "model/station.h"
#include "model/stationgridmodel.h"

#include <QSignalSpy>
#include <QTest>

using namespace tunemark;

namespace {

// Rows named by the texts (UTF-8), each with its own address; the names listed in `ticked` are
// favourites.
void fillNames(StationGridModel& grid, const QStringList& names, const QStringList& ticked = {}) {
    std::vector<StationRow> rows;
    for (qsizetype i = 0; i < names.size(); ++i) {
        StationRow row;
        row.setText(ColName, names[i].toUtf8());
        row.setText(ColAddress, "10.0.0." + QByteArray::number(i + 1) + ":8000");
        row.hasCheckBox = true;
        // Favourites are picked by name, so two rows with the same name would both be ticked.
        row.favourite = ticked.contains(names[i]);
        rows.push_back(row);
    }
    grid.setRows(std::move(rows));
}

// Row numbers in the filter differ from those in the grid as soon as a row is hidden, so each one
// is mapped back before the name is read.
QStringList shownNames(const FavouritesFilter& filter, const StationGridModel& grid) {
    QStringList names;
    for (int r = 0; r < filter.rowCount(); ++r) {
        const int row = filter.mapToSource(filter.index(r, ColName)).row();
        names.append(QString::fromUtf8(grid.cellText(row, ColName)));
    }
    return names;
}

// What a search must show, worked out the slow way: every name folded afresh.
QStringList expectedNames(const QStringList& names, const QString& text) {
    QStringList kept;
    const QString needle = foldedForSearch(text);
    for (const QString& name : names) {
        // An empty needle is contained in any name, so an empty search text keeps the whole list,
        // in its order.
        if (foldedForSearch(name).contains(needle))
            kept.append(name);
    }
    return kept;
}

// The names mix case, accents and full-width letters, so "rock" must find three of them written in
// three ways. Expected results list the names in this order.
const QStringList SampleNames = {
    QStringLiteral("Rock FM"),           QStringLiteral("Café del Mar"),
    QStringLiteral("JAZZ Lounge"),       QStringLiteral("Radio Zürich"),
    QStringLiteral("ｒｏｃｋ Wide"),     QStringLiteral("Crème Brûlée Beats"),
    QStringLiteral("classic rock 24/7"), QStringLiteral("Ñandú Tango"),
};

// A bit rate of 0 stands for a rate that is not known.
struct Sample {
    const char* name;
    std::int32_t bitrate;
    const char* codec;
    bool broken;
};

// Chosen so that neighbouring cases differ in one thing: MP3 and mp3 in letter case only, AAC and
// AAC+ by one sign, and a single broken stream whose rate alone would pass a limit of 128.
const Sample FilterSamples[] = {
    {"Rock 320", 320, "MP3", false}, {"Rock 128", 128, "mp3", false},
    {"Jazz 96", 96, "AAC", false},   {"Jazz Broken", 192, "AAC+", true},
    {"Unknown Rate", 0, "", false},  {"Ogg 128", 128, "OGG", false},
};

void fillSamples(StationGridModel& grid) {
    std::vector<StationRow> rows;
    int i = 0;
    for (const Sample& sample : FilterSamples) {
        StationRow row;
        row.setText(ColName, sample.name);
        row.setText(ColAddress, "10.0.1." + QByteArray::number(++i) + ":8000");
        row.setText(ColCodec, sample.codec);
        // The station filter is tested on these two fields, which are set directly and not as cell
        // texts.
        row.bitrate = sample.bitrate;
        row.broken = sample.broken;
        rows.push_back(row);
    }
    grid.setRows(std::move(rows));
}

} // namespace

// Slots ending in _data supply the table rows for the test of the same name; the remaining tests
// build their own sequence of steps.
class TestStationSearch : public QObject {
    Q_OBJECT

private slots:
    void folding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii upper case") << QStringLiteral("ROCK FM") << QStringLiteral("rock fm");
        QTest::newRow("acute accent") << QStringLiteral("Café") << QStringLiteral("cafe");
        QTest::newRow("several marks")
            << QStringLiteral("Crème Brûlée") << QStringLiteral("creme brulee");
        QTest::newRow("upper case umlaut") << QStringLiteral("ÜBER") << QStringLiteral("uber");
        QTest::newRow("tilde") << QStringLiteral("Ñandú") << QStringLiteral("nandu");
        // A plain e followed by the separate mark U+0301 looks like the single letter é and must
        // fold to the same text.
        QTest::newRow("combining mark typed apart")
            << QStringLiteral("Cafe\u0301") << QStringLiteral("cafe");
        // One character becomes two here, so a folded name can be longer than the name shown and
        // positions in the two need not match.
        QTest::newRow("ligature") << QStringLiteral("\uFB01ve") << QStringLiteral("five");
        QTest::newRow("full width letters") << QStringLiteral("ＲＯＣＫ") << QStringLiteral("rock");
        // The capital sigma becomes a small one and the iota loses its accent, so folding is not
        // limited to Latin letters.
        QTest::newRow("greek final sigma folds")
            << QStringLiteral("ΣΟΦΊΑ") << QStringLiteral("σοφια");
        QTest::newRow("empty") << QString() << QString();
    }
    void folding() {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(foldedForSearch(text), folded);
    }

    void modelKeepsFoldedNames() {
        StationGridModel grid;
        fillNames(grid, {QStringLiteral("Café"), QStringLiteral("Zürich")});
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("cafe"));
        QCOMPARE(grid.index(1, ColName).data(StationGridModel::SearchNameRole).toString(),
                 QStringLiteral("zurich"));
        // Every way a name is written keeps its folded twin in step, also after a sort.
        grid.setCellText(0, ColName, "ÉCOLE");
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("ecole"));
        StationRow row;
        row.setText(ColName, "Ärger");
        grid.setRow(1, row);
        QCOMPARE(grid.searchName(1).toByteArray(), QByteArray("arger"));
        grid.sort(ColName, Qt::DescendingOrder);
        // The literal is cut in two because C is a hexadecimal digit and would otherwise be read
        // as part of the \x89 escape.
        QCOMPARE(grid.cellText(0, ColName), QByteArray("\xc3\x89"
                                                       "COLE"));
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("ecole"));
        // Cutting the grid right after a sort must keep the folded name belonging to the row that
        // stays.
        grid.setRowCount(1);
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("ecole"));
        // A name in Windows-1252 folds as it is shown.
        grid.setCellText(0, ColName, "Caf\xe9");
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("cafe"));
        // Names written over and over (a pass renames every row) never lose their folded twin
        // when the old ones are cleared away.
        grid.setRowCount(3);
        for (int i = 0; i < 20000; ++i)
            grid.setCellText(i % 3, ColName, "Station NUMBER " + QByteArray::number(i));
        // The writes go round the three rows in turn. The last number divisible by 3 below 20000
        // is 19998, so row 0 ends with that one, row 1 with 19999 and row 2 with 19997.
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("station number 19998"));
        QCOMPARE(grid.searchName(1).toByteArray(), QByteArray("station number 19999"));
        QCOMPARE(grid.searchName(2).toByteArray(), QByteArray("station number 19997"));
        // A placeholder is folded when first searched, and again once its station's row comes.
        grid.setRows({placeholderRow("Radio.EXAMPLE:8000"), placeholderRow("b:1")});
        // A placeholder shows its address as its name, so the address can be searched, in lower
        // case, until the real name arrives.
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("radio.example:8000"));
        StationRow named;
        named.setText(ColName, "Nova FM");
        // The folded text was already worked out by the search above, so it has to be replaced
        // with the new name, while row 1 keeps its own.
        grid.setRow(0, named);
        QCOMPARE(grid.searchName(0).toByteArray(), QByteArray("nova fm"));
        QCOMPARE(grid.searchName(1).toByteArray(), QByteArray("b:1"));
    }

    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("favouritesOnly");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty shows all") << QString() << false << SampleNames;
        QTest::newRow("case ignored")
            << QStringLiteral("ROCK") << false
            << QStringList{QStringLiteral("Rock FM"), QStringLiteral("ｒｏｃｋ Wide"),
                           QStringLiteral("classic rock 24/7")};
        QTest::newRow("accent in the name, none typed")
            << QStringLiteral("cafe") << false << QStringList{QStringLiteral("Café del Mar")};
        QTest::newRow("accent typed and in the name, other case")
            << QStringLiteral("ZÜRICH") << false << QStringList{QStringLiteral("Radio Zürich")};
        // The typed text is folded like the names: both sides become "nandu", wherever the tilde
        // stood.
        QTest::newRow("tilde typed on the other letter")
            << QStringLiteral("nañdu") << false << QStringList{QStringLiteral("Ñandú Tango")};
        QTest::newRow("accents typed, others in the name")
            << QStringLiteral("crëme brulée") << false
            << QStringList{QStringLiteral("Crème Brûlée Beats")};
        QTest::newRow("middle of a name")
            << QStringLiteral("rich") << false << QStringList{QStringLiteral("Radio Zürich")};
        QTest::newRow("nothing matches") << QStringLiteral("polka") << false << QStringList{};
        // Other names contain an r as well, but only the two ticked ones may appear.
        QTest::newRow("within favourites")
            << QStringLiteral("r") << true
            << QStringList{QStringLiteral("Rock FM"), QStringLiteral("Café del Mar")};
        QTest::newRow("favourite filtered away")
            << QStringLiteral("mar") << true << QStringList{QStringLiteral("Café del Mar")};
        QTest::newRow("favourites, empty text")
            << QString() << true
            << QStringList{QStringLiteral("Rock FM"), QStringLiteral("Café del Mar")};
    }
    void search() {
        QFETCH(QString, text);
        QFETCH(bool, favouritesOnly);
        QFETCH(QStringList, shown);
        StationGridModel grid;
        fillNames(grid, SampleNames, {QStringLiteral("Rock FM"), QStringLiteral("Café del Mar")});
        FavouritesFilter filter(grid);
        filter.apply(favouritesOnly);
        filter.setNameFilter(text);
        QCOMPARE(shownNames(filter, grid), shown);
        // This count is taken after the favourites view but before the search text, so it is 2 or
        // the full list however few rows match.
        QCOMPARE(filter.rowsBeforeSearch(), favouritesOnly ? 2 : SampleNames.size());
        QCOMPARE(filter.searching(), !text.isEmpty());
    }

    // Typing forward narrows the rows found before; deleting, replacing and typing a text that
    // does not extend the last one must not keep anything the narrowing left behind.
    void typingSequence() {
        StationGridModel grid;
        fillNames(grid, SampleNames);
        FavouritesFilter filter(grid);
        QSignalSpy changed(&filter, &FavouritesFilter::shownRowsChanged);
        // From "c" to "cafe" each text extends the last. "ock" after "rock" and "zu" after "o" do
        // not, so the search must start again from all rows. "zür" extends "zu" only once folded,
        // and "x" matches nothing before the empty text brings everything back.
        const QStringList typed = {"c", "ca", "caf", "cafe", "caf", "ca", "c",  "cl",  "c", "",
                                   "r", "ro", "roc", "rock", "ock", "o",  "zu", "zür", "x", ""};
        for (const QString& text : typed) {
            filter.setNameFilter(text);
            QCOMPARE(shownNames(filter, grid), expectedNames(SampleNames, text));
        }
        // Only shows that the signal is sent at all; how often is left open, since some steps
        // leave the same rows showing.
        QVERIFY(changed.count() > 0);
    }

    void favouritesViewLeftWithSearchOn() {
        StationGridModel grid;
        fillNames(grid, SampleNames, {QStringLiteral("JAZZ Lounge")});
        FavouritesFilter filter(grid);
        filter.apply(true);
        filter.setNameFilter(QStringLiteral("o"));
        QCOMPARE(shownNames(filter, grid), QStringList{QStringLiteral("JAZZ Lounge")});
        // Leaving the view reorders the rows (the favourite first); the search keeps narrowing
        // the new order.
        filter.apply(false);
        QStringList reordered = SampleNames;
        // The favourite moves from third place to the top; the other names keep their order among
        // themselves.
        reordered.move(reordered.indexOf(QStringLiteral("JAZZ Lounge")), 0);
        QCOMPARE(shownNames(filter, grid), expectedNames(reordered, QStringLiteral("o")));
    }

    // The station filter: a least bit rate (an unknown rate is less), a codec in any letter
    // case, broken streams hidden; together with the search, a row must pass both.
    void stationFilter_data() {
        QTest::addColumn<int>("minBitrate");
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<bool>("hideBroken");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        const QStringList all = {"Rock 320",    "Rock 128",     "Jazz 96",
                                 "Jazz Broken", "Unknown Rate", "Ogg 128"};
        QTest::newRow("none") << 0 << QByteArray() << false << QString() << all;
        // The limit itself passes, so 128 stays. 96 falls out, and so does the unknown rate, which
        // counts as 0.
        QTest::newRow("at least 128 kbit/s")
            << 128 << QByteArray() << false << QString()
            << QStringList{"Rock 320", "Rock 128", "Jazz Broken", "Ogg 128"};
        QTest::newRow("MP3 in any case")
            << 0 << QByteArray("Mp3") << false << QString() << QStringList{"Rock 320", "Rock 128"};
        // The codec is compared as a whole, not as a beginning, so AAC+ does not pass for AAC.
        QTest::newRow("AAC is not AAC+")
            << 0 << QByteArray("AAC") << false << QString() << QStringList{"Jazz 96"};
        QTest::newRow("broken hidden")
            << 0 << QByteArray() << true << QString()
            << QStringList{"Rock 320", "Rock 128", "Jazz 96", "Unknown Rate", "Ogg 128"};
        // Only "Jazz Broken" has this codec and a high enough rate, and hiding broken streams
        // removes it, so nothing is left.
        QTest::newRow("all three")
            << 128 << QByteArray("aac+") << true << QString() << QStringList{};
        QTest::newRow("with the search") << 128 << QByteArray() << true << QStringLiteral("rock")
                                         << QStringList{"Rock 320", "Rock 128"};
    }
    void stationFilter() {
        QFETCH(int, minBitrate);
        QFETCH(QByteArray, codec);
        QFETCH(bool, hideBroken);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        StationGridModel grid;
        fillSamples(grid);
        FavouritesFilter filter(grid);
        filter.setNameFilter(search);
        const StationFilter wanted{minBitrate, codec, hideBroken};
        filter.setStationFilter(wanted);
        QCOMPARE(shownNames(filter, grid), shown);
        // Either the station filter or the search text is enough for the filter to count as
        // narrowing.
        QCOMPARE(filter.narrowing(), wanted.active() || !search.isEmpty());
        // The count covers all six rows, so neither the station filter nor the search may lower
        // it.
        QCOMPARE(filter.rowsBeforeSearch(), grid.rowCount());
        // Lifted, every row is back.
        filter.setNameFilter(QString());
        filter.setStationFilter({});
        QCOMPARE(filter.rowCount(), grid.rowCount());
    }

    // Rows a pass writes pass the station filter or fail it once written.
    void stationFilterTakesRowsAsWritten() {
        StationGridModel grid;
        grid.setRowCount(2);
        FavouritesFilter filter(grid);
        // Only the least rate is set: no codec is asked for and broken streams are not hidden.
        filter.setStationFilter({128, {}, false});
        StationRow fast;
        fast.setText(ColName, "Fast");
        fast.setText(ColAddress, "10.0.2.1:8000");
        fast.bitrate = 256;
        StationRow slow = fast;
        slow.setText(ColName, "Slow");
        slow.bitrate = 32;
        grid.setRow(0, fast);
        grid.setRow(1, slow);
        // QTRY_COMPARE keeps running the event loop until the values match or time runs out, so
        // the filter may take in written rows a little later.
        QTRY_COMPARE(shownNames(filter, grid), QStringList{QStringLiteral("Fast")});
        // The name stays "Fast" and only the rate drops to 64, so the row has to be tested again
        // even though its name did not change.
        StationRow slower = fast;
        slower.bitrate = 64;
        grid.setRow(0, slower);
        QTRY_COMPARE(filter.rowCount(), 0);
    }

    void sortAndNewRowsKeepTheSearch() {
        StationGridModel grid;
        fillNames(grid, SampleNames);
        FavouritesFilter filter(grid);
        filter.setNameFilter(QStringLiteral("ROCK"));
        grid.sort(ColName, Qt::AscendingOrder);
        // The sort happens in the grid, and the filter has to show the three matches in the new
        // order. The full-width letters come after the plain ones.
        QCOMPARE(shownNames(filter, grid),
                 (QStringList{QStringLiteral("classic rock 24/7"), QStringLiteral("Rock FM"),
                              QStringLiteral("ｒｏｃｋ Wide")}));
        // A new pass: placeholder rows come, then named rows replace them one by one.
        grid.resetGrid();
        // The reset grid still has one row, but its empty name does not contain "rock", so the
        // filter shows none.
        QCOMPARE(filter.rowCount(), 0);
        grid.setRowCount(3);
        QCOMPARE(filter.rowCount(), 0);
        StationRow named;
        named.setText(ColName, "Rocksteady");
        // Only the middle row gets a matching name; the empty rows around it stay hidden.
        grid.setRow(1, named);
        QTRY_COMPARE(shownNames(filter, grid), QStringList{QStringLiteral("Rocksteady")});
        // Changing a single cell has to be noticed just like a whole new row: the name no longer
        // matches and the row goes.
        grid.setCellText(1, ColName, "Ska");
        QTRY_COMPARE(filter.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStationSearch)
#include "tst_stationsearch.moc"
