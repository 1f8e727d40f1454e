/*
 * Exercises the station grid model through its public calls: sorting, the data roles, writes that
 * name a row, favourite marks and play counts. For the sort tests, a text such as "9999|60|320|5"
 * is split at the bars, each part becomes a row showing it in one column, and the grid is read
 * back from top to bottom after the sort. The other tests build rows from a placeholder or a
 * published station, change the grid, and then check cells, indexes or recorded signals. Row
 * numbers mean positions as shown, so a sort changes which station a number names.
 */
#include "model/station.h"
#include "model/stationgridmodel.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace tunemark;

namespace {

// A row whose column shows `text`, made as a pass makes rows: an empty text is a station not
// queried yet, "unknown" a value its directory does not give, a number one it does.
StationRow rowShowing(int column, const QByteArray& text, qsizetype position) {
    Station station;
    // The address and URL carry the starting position, "#0", "#1" and so on, so rows with equal
    // sort values can still be told apart after a sort.
    station.address = "#" + QByteArray::number(position);
    station.url = station.address;
    // (Without votes, a directory's station shows none.)
    if (text.isEmpty() && column != ColFavourite && column != ColName && column != ColVotes)
        return placeholderRow(station.address);
    // The ping is not part of the station; it goes to publishedRow beside it and stays 0 when
    // another column is tested.
    std::int32_t ping = 0;
    switch (column) {
    case ColPing:
        ping = text.toInt();
        break;
    case ColListeners:
        if (text == UnknownText) {
            station.listenersKnown = false;
        } else {
            // "12/50" gives 12 listeners of at most 50. value() returns an empty text for a
            // missing part, which toInt() turns into 0, so a text without a slash gets a maximum
            // of 0.
            station.listeners = text.split('/').value(0).toInt();
            station.maxListeners = text.split('/').value(1).toInt();
        }
        break;
    case ColBitrate:
        station.bitrate = text.toInt();
        break;
    case ColUptime:
        station.uptimeKnown = text != UnknownText;
        station.uptime = station.uptimeKnown ? text : QByteArray();
        break;
    case ColVotes:
        // An empty text becomes -1, which keeps a station without votes apart from one with 0
        // votes.
        station.votes = text.isEmpty() ? -1 : text.toInt();
        break;
    case ColName:
        station.name = text;
        break;
    default:
        break;
    }
    // publishedRow is given an entry of a StationList, so the station first goes into a list of
    // one under its own key.
    StationList one;
    one.append(station.key(), station);
    StationRow row = publishedRow(one[0], ping);
    // The favourite mark is set on the finished row, as it does not come from the station. Only a
    // single blank means ticked; an empty text leaves the box unticked.
    if (column == ColFavourite) {
        row.hasCheckBox = true;
        row.favourite = text == " ";
    }
    return row;
}

// A grid whose rows show the given texts in one column and their original position in column
// 7, so the order after a sort can be read back.
void fillColumn(StationGridModel& grid, int column, const QList<QByteArray>& texts) {
    std::vector<StationRow> rows;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        StationRow row = rowShowing(column, texts[i], i);
        // Guards the test data itself: if a row did not show exactly the text asked for, the order
        // compared after the sort would say nothing about that text.
        QCOMPARE(row.cell(column), texts[i]);
        rows.push_back(row);
    }
    grid.setRows(std::move(rows));
}

// Reads the cells by row number from 0 upwards, which gives the order after a sort and not the
// order in which rows were handed over.
QList<QByteArray> columnOrder(const StationGridModel& grid, int column) {
    QList<QByteArray> texts;
    for (int r = 0; r < grid.rowCount(); ++r)
        texts.append(grid.cellText(r, column));
    return texts;
}

// Empty parts are kept, so "10|20|" gives three texts, the last one empty, which stands for a row
// with nothing in that column.
QList<QByteArray> split(const char* text) {
    return QByteArray(text).split('|');
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once per table row and picks up the values with QFETCH.
class TestStationGridModel : public QObject {
    Q_OBJECT

private slots:
    void uptimeMinutes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("minutes");
        // 2 days are 2880 minutes and 3 hours are 180, so with the 15 the sum is 3075.
        QTest::newRow("days hours minutes") << QByteArray("2d 3h 15m") << qint64(3075);
        QTest::newRow("minutes only") << QByteArray("45m") << qint64(45);
        QTest::newRow("digits without unit are dropped") << QByteArray("90") << qint64(0);
        QTest::newRow("one day") << QByteArray("1d") << qint64(1440);
        QTest::newRow("upper case units") << QByteArray("1D2H") << qint64(1560);
        // The digits gather until a unit comes, so 1 and 2 join across the blank into 12 minutes.
        QTest::newRow("a blank does not clear the digits") << QByteArray("1 2m") << qint64(12);
        QTest::newRow("unit without digits") << QByteArray("dhm") << qint64(0);
        // The oversized number drops out alone; reading goes on behind it and the 5 minutes still
        // count.
        QTest::newRow("too many digits count nothing")
            << QByteArray("99999999999m 5m") << qint64(5);
        QTest::newRow("empty") << QByteArray() << qint64(0);
    }
    void uptimeMinutes() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, minutes);
        // The namespace is written out because the test slot has the same name and would hide the
        // function under test.
        QCOMPARE(tunemark::uptimeMinutes(text), minutes);
    }

    void sortStyles_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The table holds the order as a plain int; sortStyles turns it back into a Qt::SortOrder.
        const int up = Qt::AscendingOrder, down = Qt::DescendingOrder;
        // Text order would put 320 before 60 and 9999.
        QTest::newRow("ping as numbers")
            << int(ColPing) << up << QByteArray("9999|60|320|5") << QByteArray("5|60|320|9999");
        QTest::newRow("bitrate as numbers, descending")
            << int(ColBitrate) << down << QByteArray("128|64|1000|0")
            << QByteArray("1000|128|64|0");
        // The empty text makes a placeholder row, which must come before a station whose bit rate
        // is written as 0.
        QTest::newRow("a bitrate not yet known sorts as none")
            << int(ColBitrate) << up << QByteArray("64||0") << QByteArray("|0|64");
        // Two rows share the count 10, so the maximum decides between them and 10/20 comes before
        // 10/50.
        QTest::newRow("listeners by count, then maximum")
            << int(ColListeners) << up << QByteArray("12/50|9/100|10/50|10/20")
            << QByteArray("9/100|10/20|10/50|12/50");
        QTest::newRow("listeners of a count below zero")
            << int(ColListeners) << up << QByteArray("0/7|-3/2|0/3") << QByteArray("-3/2|0/3|0/7");
        QTest::newRow("unwritten listeners sort first")
            << int(ColListeners) << up << QByteArray("5/10||0/0") << QByteArray("|0/0|5/10");
        // In minutes the texts are 1440, 1439, 0 and 12. "15" has no unit and so counts as 0,
        // which puts it first.
        QTest::newRow("uptime by minutes")
            << int(ColUptime) << up << QByteArray("1d|23h 59m|15|1 2m")
            << QByteArray("15|1 2m|23h 59m|1d");
        QTest::newRow("unknown uptime last, ascending")
            << int(ColUptime) << up << QByteArray("2h|unknown|45m") << QByteArray("45m|2h|unknown");
        QTest::newRow("uptime descending")
            << int(ColUptime) << down << QByteArray("2h|3d|45m") << QByteArray("3d|2h|45m");
        // The third letter puts Alpha before alpine and Beat before beta; a comparison by
        // character code would put both capitalised names first.
        QTest::newRow("names without regard to case")
            << int(ColName) << up << QByteArray("beta|Alpha|alpine|Beat")
            << QByteArray("Alpha|alpine|Beat|beta");
        // A directory without listener counts or uptimes: those cells sort last either way.
        QTest::newRow("unknown listeners last")
            << int(ColListeners) << up << QByteArray("unknown|3/10|1/5")
            << QByteArray("1/5|3/10|unknown");
        // Turning the order round must not bring the unknown row to the top, so it cannot simply
        // be treated as a very large or very small number.
        QTest::newRow("unknown listeners last, descending")
            << int(ColListeners) << down << QByteArray("1/5|unknown|3/10")
            << QByteArray("3/10|1/5|unknown");
        QTest::newRow("unknown uptime last, descending")
            << int(ColUptime) << down << QByteArray("unknown|2h|1d") << QByteArray("1d|2h|unknown");
        QTest::newRow("votes as numbers")
            << int(ColVotes) << down << QByteArray("3|120|45") << QByteArray("120|45|3");
        // A directory without votes shows none; such a row sorts as no votes at all.
        QTest::newRow("no votes sort with none")
            << int(ColVotes) << up << QByteArray("2||0") << QByteArray("|0|2");
        // The input splits into empty, blank, empty, blank. A ticked box reads as a blank, so
        // descending order brings both ticked rows to the top.
        QTest::newRow("favourites group together")
            << int(ColFavourite) << down << QByteArray("| || ") << QByteArray(" | ||");
    }
    void sortStyles() {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        StationGridModel grid;
        fillColumn(grid, column, before.split('|'));
        grid.sort(column, Qt::SortOrder(order));
        QCOMPARE(columnOrder(grid, column), after.split('|'));
        QCOMPARE(grid.sortColumn(), column);
    }

    // What a view or a proxy would sort by: the typed value of the cell, nothing for a value
    // the directory does not give.
    void sortRoleValues_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("ping") << int(ColPing) << QByteArray("60") << QVariant(qlonglong(60));
        // The pair keeps the count and the maximum as separate numbers, so a sort can fall back on
        // the second when the first is equal.
        QTest::newRow("listeners") << int(ColListeners) << QByteArray("3/10")
                                   << QVariant(QVariantList{qlonglong(3), qlonglong(10)});
        QTest::newRow("unknown listeners")
            << int(ColListeners) << QByteArray(UnknownText) << QVariant();
        // One day is 1440 minutes and two hours are 120, together 1560.
        QTest::newRow("uptime") << int(ColUptime) << QByteArray("1d 2h")
                                << QVariant(qlonglong(1560));
        QTest::newRow("unknown uptime") << int(ColUptime) << QByteArray(UnknownText) << QVariant();
        QTest::newRow("name") << int(ColName) << QByteArray("Beat FM")
                              << QVariant(QStringLiteral("beat fm"));
        QTest::newRow("favourite") << int(ColFavourite) << QByteArray(" ") << QVariant(true);
        QTest::newRow("not a favourite") << int(ColFavourite) << QByteArray() << QVariant(false);
    }
    void sortRoleValues() {
        QFETCH(int, column);
        QFETCH(QByteArray, text);
        QFETCH(QVariant, value);
        StationGridModel grid;
        fillColumn(grid, column, {text});
        const QVariant sortValue = grid.index(0, column).data(StationGridModel::SortRole);
        // Validity is compared first because an unknown value must give an invalid QVariant, not a
        // 0 or an empty text that would sort among real values.
        QCOMPARE(sortValue.isValid(), value.isValid());
        if (value.isValid())
            QCOMPARE(sortValue, value);
    }

    // Rows that compare equal keep their order in both directions; the row travels whole.
    void sortIsStableAndMovesWholeRows() {
        StationGridModel grid;
        fillColumn(grid, ColPing, split("7|3|7|3|7"));
        // The 3s started at positions 1 and 3 and the 7s at 0, 2 and 4; within each group that
        // order must survive.
        grid.sort(ColPing, Qt::AscendingOrder);
        QCOMPARE(columnOrder(grid, ColUrl), split("#1|#3|#0|#2|#4"));
        // Merely reversing the ascending result would give #4, #2, #0, #3, #1. The groups change
        // places, but the rows inside them do not.
        grid.sort(ColPing, Qt::DescendingOrder);
        QCOMPARE(columnOrder(grid, ColUrl), split("#0|#2|#4|#1|#3"));
    }

    // Cutting the grid keeps the rows shown first, not the ones stored first.
    void fewerRowsKeepTheRowsShownFirst() {
        StationGridModel grid;
        fillColumn(grid, ColPing, split("30|10|20"));
        grid.sort(ColPing, Qt::AscendingOrder);
        // The rows came in as 30, 10, 20 and are shown as 10, 20, 30. Cutting by the order of
        // arrival would leave 30 and 10 instead of 10 and 20.
        grid.setRowCount(2);
        QCOMPARE(columnOrder(grid, ColPing), split("10|20"));
        // Growing again does not bring the 30 back; the third row is a fresh, empty one.
        grid.setRowCount(3);
        QCOMPARE(columnOrder(grid, ColPing), split("10|20|"));
        grid.setRow(2, placeholderRow("new"));
        QCOMPARE(grid.cellText(2, ColAddress), QByteArray("new"));
        // The grid keeps at least one row, so asking for none leaves the first row shown.
        grid.setRowCount(0);
        QCOMPARE(grid.rowCount(), 1);
        QCOMPARE(columnOrder(grid, ColPing), split("10"));
    }

    void startsSortedByPingAscending() {
        StationGridModel grid;
        QCOMPARE(grid.sortColumn(), int(ColPing));
        QCOMPARE(grid.sortOrder(), Qt::AscendingOrder);
        fillColumn(grid, ColPing, split("300|20|100"));
        // Filling the grid does not sort it, so the rows stay as handed over until this call
        // applies the current column and order.
        grid.sortByCurrentColumn();
        QCOMPARE(columnOrder(grid, ColPing), split("20|100|300"));
    }

    void sortIsRefusedWhileLocked() {
        StationGridModel grid;
        fillColumn(grid, ColName, split("b|a"));
        grid.setSortLocked(true);
        grid.sort(ColName, Qt::AscendingOrder);
        QCOMPARE(columnOrder(grid, ColName), split("b|a"));
        // A refused sort must not be remembered either: the sort column is still the ping the grid
        // started with.
        QCOMPARE(grid.sortColumn(), int(ColPing));
    }

    void selectionFollowsItsRowThroughASort() {
        StationGridModel grid;
        fillColumn(grid, ColPing, split("30|10|20"));
        // A persistent index follows its row only if the model updates it whenever rows move. The
        // 30 is the largest ping, so it must end at row 2.
        const QPersistentModelIndex selected = grid.index(0, ColName); // the 30 row
        grid.sort(ColPing, Qt::AscendingOrder);
        QCOMPARE(selected.row(), 2);
    }

    void rolesOfAPublishedRow() {
        Station station;
        station.address = "127.0.4.9";
        station.port = "8000";
        // The byte e9 followed by a blank is not valid UTF-8, so the model has to read this name
        // as Windows-1252 to show the accent.
        station.name = "Caf\xe9 Jazz"; // Windows-1252 bytes
        // As many listeners as the maximum allows is what brings up the picture for a full station
        // in the listeners column.
        station.listeners = 10;
        station.maxListeners = 10;
        StationGridModel grid;
        grid.setRowCount(2);
        StationList one;
        one.append(station.key(), station);
        grid.setRow(1, publishedRow(one[0], 320));
        QCOMPARE(grid.rowCount(), 2);
        const QModelIndex name = grid.index(1, ColName);
        QCOMPARE(name.data().toString(), QStringLiteral("Caf\u00e9 Jazz"));
        QCOMPARE(name.data(StationGridModel::PictureRole).toInt(), int(PicPingFair));
        QCOMPARE(grid.index(1, ColListeners).data(StationGridModel::PictureRole).toInt(),
                 int(PicFull));
        QCOMPARE(grid.index(1, ColAddress).data().toString(), QStringLiteral("127.0.4.9:8000"));
        // The picture for the ping stands in the name column, so the ping cell itself must offer
        // none.
        QVERIFY(!grid.index(1, ColPing).data(StationGridModel::PictureRole).isValid());
        QCOMPARE(grid.headerData(ColPing, Qt::Horizontal).toString(), QStringLiteral("Ping"));
        QCOMPARE(grid.headerData(ColAddress, Qt::Horizontal).toString(),
                 QStringLiteral("IP Address"));
        // StationColumnCount is one past the last column, so there is no heading for it.
        QVERIFY(!grid.headerData(StationColumnCount, Qt::Horizontal).isValid());
        QVERIFY(!grid.headerData(0, Qt::Vertical).isValid());
        QCOMPARE(
            grid.headerData(ColFavourite, Qt::Horizontal, StationGridModel::PictureRole).toInt(),
            int(PicFavouritesHeading));
        QVERIFY(grid.flags(grid.index(1, ColFavourite)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(grid.flags(grid.index(1, ColName)) & Qt::ItemIsUserCheckable));
    }

    // A worker's row replaces what the query found out, not the favourite mark of the row.
    void writingARowKeepsItsFavouriteMark() {
        StationGridModel grid;
        grid.setRows({placeholderRow("127.0.4.1:8000")});
        grid.markFavourites(1, [](QByteArrayView) { return true; });
        Station station;
        station.address = "127.0.4.1";
        station.port = "8000";
        StationList one;
        one.append(station.key(), station);
        grid.setRow(0, publishedRow(one[0], 5));
        // The published row was never marked as a favourite, yet the box stays ticked while the
        // ping changes to 5.
        QCOMPARE(grid.index(0, ColFavourite).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(grid.cellText(0, ColFavourite), QByteArray(" "));
        QCOMPARE(grid.cellText(0, ColPing), QByteArray("5"));
    }

    // A pass's batch of rows reaches the views as one change per run of neighbouring rows,
    // never covering a row it did not write, each row written as setRow writes it: favourite
    // marks kept, rows outside the grid left out.
    void aBatchIsOneChangePerRunOfRows() {
        StationGridModel grid;
        std::vector<StationRow> placeholders;
        for (int r = 0; r < 6; ++r)
            placeholders.push_back(
                placeholderRow("127.0.4." + QByteArray::number(r + 1) + ":8000"));
        grid.setRows(std::move(placeholders));
        // Only row 4 has this key, since the addresses count from 1 and the rows from 0.
        grid.markFavourites(6, [](QByteArrayView key) { return key == "127.0.4.5:8000"; });
        QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
        std::vector<std::pair<int, StationRow>> batch;
        // The rows come unsorted, with one below and one past the grid. Without -1 and 9, rows 1
        // and 2 are neighbours and form one change, and row 4 forms another; the signals come from
        // the top down, not in batch order.
        for (const int r : {4, 1, 2, -1, 9}) {
            // The new address differs from the key that was marked, so the tick found on row 4
            // afterwards can only come from the row it replaced.
            StationRow row = placeholderRow(QByteArray("#") + QByteArray::number(r));
            row.setText(ColName, "station " + QByteArray::number(r));
            batch.emplace_back(r, std::move(row));
        }
        grid.setRowBatch(std::move(batch));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[0][0].toModelIndex(), grid.index(1, 0));
        QCOMPARE(changed[0][1].toModelIndex(), grid.index(2, StationColumnCount - 1));
        QCOMPARE(changed[1][0].toModelIndex(), grid.index(4, 0));
        QCOMPARE(changed[1][1].toModelIndex(), grid.index(4, StationColumnCount - 1));
        QCOMPARE(grid.cellText(1, ColName), QByteArray("station 1"));
        QCOMPARE(grid.cellText(2, ColName), QByteArray("station 2"));
        QCOMPARE(grid.cellText(4, ColName), QByteArray("station 4"));
        // The search sees the new names.
        QCOMPARE(grid.searchName(4), QByteArrayView("station 4"));
        // Row 3 lies between the two runs and must keep its old address; a single change from 1 to
        // 4 would have covered it.
        QCOMPARE(grid.cellText(3, ColAddress), QByteArray("127.0.4.4:8000"));
        QCOMPARE(grid.index(4, ColFavourite).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(grid.index(2, ColFavourite).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(grid.rowCount(), 6);

        // An empty batch, or one whose rows all lie outside, must send no signal at all, so the
        // count stays at 2. Row 6 is the first one past the grid.
        grid.setRowBatch({});
        std::vector<std::pair<int, StationRow>> outside;
        outside.emplace_back(6, placeholderRow("beyond"));
        grid.setRowBatch(std::move(outside));
        QCOMPARE(changed.size(), 2);
    }

    void checkingABoxIsAnnounced() {
        StationGridModel grid;
        grid.setRows({placeholderRow("127.0.4.1:8000"), placeholderRow("127.0.4.2:8000")});
        QSignalSpy toggled(&grid, &StationGridModel::favouriteToggled);
        QVERIFY(grid.setData(grid.index(1, ColFavourite), Qt::Checked, Qt::CheckStateRole));
        // Only the favourite column takes a check state. Elsewhere setData returns false and no
        // signal is sent, so the count below stays at 1.
        QVERIFY(!grid.setData(grid.index(1, ColName), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled[0][0].toInt(), 1);
        QCOMPARE(toggled[0][1].toBool(), true);
    }

    // A station started three times stays marked until its row is written anew; the mark
    // travels with the row through a sort.
    void playsAreCountedUntilTheRowIsWritten() {
        StationGridModel grid;
        fillColumn(grid, ColPing, split("30|10"));
        QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
        for (int i = 0; i < 3; ++i)
            grid.markPlayed(0);
        QCOMPARE(changed.size(), 3);
        // The third argument of dataChanged lists the roles that changed, so views learn that only
        // the play count is new.
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{StationGridModel::PlaysRole});
        QCOMPARE(grid.index(0, ColName).data(StationGridModel::PlaysRole).toInt(), 3);
        QCOMPARE(grid.index(1, ColName).data(StationGridModel::PlaysRole).toInt(), 0);
        // The row with ping 30 was played and moves to row 1, and its count has to go with it.
        grid.sort(ColPing, Qt::AscendingOrder);
        QCOMPARE(grid.row(1).plays, 3);
        QCOMPARE(grid.row(0).plays, 0);
        // Unlike the favourite mark, the play count does not survive a new row being written, even
        // one with the same address.
        grid.setRow(1, placeholderRow("#0"));
        QCOMPARE(grid.row(1).plays, 0);
    }

    void resetLeavesOneEmptyRow() {
        StationGridModel grid;
        grid.setRows({placeholderRow("a"), placeholderRow("b")});
        grid.resetGrid();
        QCOMPARE(grid.rowCount(), 1);
        QCOMPARE(grid.cellText(0, ColAddress), QByteArray());
        // An empty list of rows is treated like a reset: one row is left.
        grid.setRows({});
        QCOMPARE(grid.rowCount(), 1);
    }

    void rowsOutsideTheGridAreIgnored() {
        StationGridModel grid;
        QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
        // A new grid has a single row, number 0, so -1 and 1 are the nearest numbers on either
        // side of it.
        grid.setRow(-1, placeholderRow("before"));
        grid.setRow(1, placeholderRow("beyond"));
        grid.setCellText(-1, ColName, "x");
        grid.setCellText(0, StationColumnCount, "x");
        grid.setFavourite(1, true);
        grid.markPlayed(5);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(grid.cellText(0, ColAddress), QByteArray());
        // Reading a row outside the grid gives a row with empty cells.
        QCOMPARE(grid.row(1).cell(ColAddress), QByteArray());
    }
};

// The tests need no window, so only a core application is started. The moc output is included here
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStationGridModel)
#include "tst_stationgridmodel.moc"
