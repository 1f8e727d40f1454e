// The search strip above the grid and the window's keys: typing narrows the grid (with the
// favourites view), Escape ends the search, the totals panel counts what is shown, and the grid,
// genre buttons and search field are reachable from the keyboard.
#include "model/settings.h"
#include "query/playerlauncher.h"
#include "query/stationdirectory.h"
#include "support/answeringdialogrunner.h"
#include "support/recordingseams.h"
#include "support/windowrig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace tunemark;
using namespace tunemark::test;

namespace {

// Nothing listens here, so a pass started by a key ends soon without rows.
const QByteArray ListServer1 = "127.0.17.1";
const QByteArray ListServer2 = "127.0.17.2";

// The position in this list is the grid row, and tests address rows by it: JAZZ Lounge is row 2
// and classic rock row 4. The accented names are spelled as UTF-8 bytes, so changing a name or its
// place shifts the expected results below.
const QList<QByteArray> Names = {"Rock FM",      "Caf\xc3\xa9 del Mar",
                                 "JAZZ Lounge",  "Radio Z\xc3\xbcrich",
                                 "classic rock", "Cr\xc3\xa8me Beats"};

void fillStations(WindowRig& rig, const QList<QByteArray>& favourites = {}) {
    std::vector<StationRow> rows;
    for (qsizetype i = 0; i < Names.size(); ++i) {
        StationRow row;
        row.setText(ColName, Names[i]);
        row.setText(ColAddress, "10.0.0." + QByteArray::number(i + 1) + ":8000");
        row.hasCheckBox = true;
        row.favourite = favourites.contains(Names[i]);
        rows.push_back(row);
    }
    rig.app.stations().setRows(std::move(rows));
}

// Walks the filtered view but reads each name from the station model, mapping the view's row back
// to its source row. The names come in the order the view shows them, so comparisons check order
// as well as content.
QList<QByteArray> shownNames(WindowRig& rig) {
    QList<QByteArray> names;
    const FavouritesFilter& shown = rig.shown();
    for (int r = 0; r < shown.rowCount(); ++r) {
        const int row = shown.mapToSource(shown.index(r, ColName)).row();
        names.append(rig.app.stations().cellText(row, ColName));
    }
    return names;
}

} // namespace

class TestStationSearchBar : public QObject {
    Q_OBJECT
private slots:
    // Settings are written before the window is built, so it starts with them. A QVERIFY that
    // fails here makes Qt Test skip the test function.
    void init() {
        home_ = std::make_unique<TemporaryHome>();
        seams_ = std::make_unique<ScopedSeams>();
        dialogs_ = std::make_unique<AnsweringDialogRunner>();
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(writeSettingByName("listserver1", ListServer1));
        QVERIFY(writeSettingByName("listserver2", ListServer2));
        // The tips window would take the keyboard from the main window.
        QVERIFY(writeSettingByName("showtips", "X"));
        window_ = std::make_unique<WindowRig>(data_->path());
        window_->window.show();
        // The settings dialog of a first start is answered as soon as the window shows.
        QTRY_COMPARE(dialogs_->shown.size(), 1);
        // Qt gives keyboard focus only within the active window, so the focus checks and shortcuts
        // in the tests depend on this activation having finished.
        window_->splash().hide();
        window_->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window_->window));
    }
    // Takes things down in the reverse order of init, so the window goes first, while the data
    // directory and seams it ran with still exist.
    void cleanup() {
        window_.reset();
        data_.reset();
        dialogs_.reset();
        seams_.reset();
        home_.reset();
    }

    void typingNarrowsTheGrid_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("favouritesOnly");
        QTest::addColumn<QList<QByteArray>>("shown");
        QTest::addColumn<QString>("totals");
        QTest::newRow("case ignored")
            << QStringLiteral("ROCK") << false << QList<QByteArray>{"Rock FM", "classic rock"}
            << QStringLiteral("2 of 6 servers shown");
        QTest::newRow("accents ignored")
            << QStringLiteral("cafe") << false << QList<QByteArray>{"Caf\xc3\xa9 del Mar"}
            << QStringLiteral("1 of 6 servers shown");
        QTest::newRow("accent typed")
            << QStringLiteral("zÜr") << false << QList<QByteArray>{"Radio Z\xc3\xbcrich"}
            << QStringLiteral("1 of 6 servers shown");
        // Of the three favourites JAZZ Lounge has no "r", which leaves two. The total is 3 rather
        // than 6 because the search counts within the favourites view.
        QTest::newRow("within favourites")
            << QStringLiteral("r") << true << QList<QByteArray>{"Rock FM", "Cr\xc3\xa8me Beats"}
            << QStringLiteral("2 of 3 servers shown");
        QTest::newRow("nothing found") << QStringLiteral("polka") << false << QList<QByteArray>{}
                                       << QStringLiteral("0 of 6 servers shown");
    }
    void typingNarrowsTheGrid() {
        QFETCH(QString, typed);
        QFETCH(bool, favouritesOnly);
        QFETCH(QList<QByteArray>, shown);
        QFETCH(QString, totals);
        fillStations(*window_, {"Rock FM", "JAZZ Lounge", "Cr\xc3\xa8me Beats"});
        // No list is fetched here, so the signal is emitted by hand to give the panel totals that
        // must come back after Escape.
        emit window_->app.directory().totalsChanged(321, 6);
        QCOMPARE(window_->statusPanelText(MainWindow::TotalsPanel),
                 QStringLiteral("321 listeners on 6 servers"));
        if (favouritesOnly)
            window_->button("favouritesButton").click();

        QLineEdit& field = window_->searchBar().field();
        field.setFocus();
        QTest::keyClicks(&field, typed);
        // Compared without waiting: the grid and the panel must already be up to date when the
        // last key has been handled.
        QCOMPARE(shownNames(*window_), shown);
        QCOMPARE(window_->statusPanelText(MainWindow::TotalsPanel), totals);

        // Escape shows every row of the view again, and the view's count or the list's totals
        // come back.
        QTest::keyClick(&field, Qt::Key_Escape);
        QCOMPARE(field.text(), QString());
        // Escape clears the search but leaves the favourites view on, so the three favourites
        // remain and the panel still counts them against all 6.
        QCOMPARE(shownNames(*window_).size(), favouritesOnly ? 3 : Names.size());
        QCOMPARE(window_->statusPanelText(MainWindow::TotalsPanel),
                 favouritesOnly ? QStringLiteral("3 of 6 servers shown")
                                : QStringLiteral("321 listeners on 6 servers"));
    }

    // The bit rate, codec and broken filters narrow the grid with the search, the totals panel
    // counts what shows, and the choice is kept for the next start.
    void filtersNarrowTheGridAndAreKept() {
        fillStations(*window_);
        StationGridModel& grid = window_->app.stations();
        // One rate and one codec for each row of Names. At least 128 keeps rows 0, 1, 4 and 5
        // (320, 128, 192, 128) and drops 64 and 0. MP3 then removes row 1, which is AAC, and
        // hiding broken stations removes row 4.
        const std::int32_t rates[] = {320, 128, 64, 0, 192, 128};
        const char* codecs[] = {"MP3", "AAC", "MP3", "", "MP3", "MP3"};
        for (int r = 0; r < grid.rowCount(); ++r) {
            StationRow row = grid.row(r);
            row.bitrate = rates[r];
            row.setText(ColCodec, codecs[r]);
            row.broken = r == 4; // "classic rock"
            grid.setRow(r, row);
        }
        emit window_->app.directory().totalsChanged(321, 6);
        StationSearchBar& bar = window_->searchBar();
        const int atLeast128 = bar.bitrateBox().findData(128);
        QVERIFY(atLeast128 > 0);
        bar.bitrateBox().setCurrentIndex(atLeast128);
        // QComboBox emits activated only when a person chooses an entry, not on setCurrentIndex,
        // so the test emits it itself.
        emit bar.bitrateBox().activated(atLeast128);
        QTRY_COMPARE(shownNames(*window_),
                     (QList<QByteArray>{"Rock FM", "Caf\xc3\xa9 del Mar", "classic rock",
                                        "Cr\xc3\xa8me Beats"}));
        QCOMPARE(window_->statusPanelText(MainWindow::TotalsPanel),
                 QStringLiteral("4 of 6 servers shown"));
        bar.hideBrokenBox().setChecked(true);
        const int mp3 = bar.codecBox().findData(QStringLiteral("MP3"));
        bar.codecBox().setCurrentIndex(mp3);
        emit bar.codecBox().activated(mp3);
        QTRY_COMPARE(shownNames(*window_), (QList<QByteArray>{"Rock FM", "Cr\xc3\xa8me Beats"}));
        QLineEdit& field = bar.field();
        field.setFocus();
        QTest::keyClicks(&field, QStringLiteral("rock"));
        QCOMPARE(shownNames(*window_), QList<QByteArray>{"Rock FM"});
        QCOMPARE(window_->statusPanelText(MainWindow::TotalsPanel),
                 QStringLiteral("1 of 6 servers shown"));

        // The next start shows and applies the same filters.
        window_.reset();
        // The first window is gone before this one is built on the same data directory and
        // settings, so the filters can only come from what was stored.
        window_ = std::make_unique<WindowRig>(data_->path());
        StationSearchBar& again = window_->searchBar();
        QCOMPARE(again.bitrateBox().currentData().toInt(), 128);
        QCOMPARE(again.codecBox().currentData().toString(), QStringLiteral("MP3"));
        QVERIFY(again.hideBrokenBox().isChecked());
        QCOMPARE(window_->shown().stationFilter(), (StationFilter{128, "MP3", true}));
    }

    void enterPlaysTheStation() {
        // Handed to the outside player, whose launch shows which row was played.
        QVERIFY(writePlayPath(PlayPath::HandOff));
        fillStations(*window_);
        // From the search field: the first station found.
        QLineEdit& field = window_->searchBar().field();
        field.setFocus();
        QTest::keyClicks(&field, QStringLiteral("jazz"));
        QTest::keyClick(&field, Qt::Key_Return);
        // Row 2 is JAZZ Lounge in the full model, although it is the first row of the narrowed
        // view.
        QCOMPARE(window_->app.stations().row(2).plays, 1);
        QCOMPARE(window_->app.launcher().launchArgument().isEmpty(), false);

        // In the grid: the current row, and only that one.
        QTest::keyClick(&field, Qt::Key_Escape);
        StationGridView& grid = window_->grid();
        grid.setFocus();
        // Escape has lifted the search, so all rows show again and row 4 is classic rock. The
        // counts below prove that Enter left the earlier row at one play and row 0 at none.
        grid.selectGridRow(4);
        QTest::keyClick(&grid, Qt::Key_Enter);
        QCOMPARE(window_->app.stations().row(4).plays, 1);
        QCOMPARE(window_->app.stations().row(2).plays, 1);
        QCOMPARE(window_->app.stations().row(0).plays, 0);
    }

    void shortcuts() {
        fillStations(*window_);
        StationGridView& grid = window_->grid();
        grid.setFocus();
        QTRY_VERIFY(grid.hasFocus());
        QLineEdit& field = window_->searchBar().field();
        field.setText(QStringLiteral("rock"));
        QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(field.hasFocus());
        // The old search text is selected, so typing replaces it.
        QCOMPARE(field.selectedText(), QStringLiteral("rock"));
        // Down from the field walks the rows found.
        QTest::keyClick(&field, Qt::Key_Down);
        QVERIFY(grid.hasFocus());
        QCOMPARE(grid.gridRowAt(grid.currentIndex()), 0);

        QSignalSpy started(&window_->app, &Application::passStarted);
        QTest::keyClick(&grid, Qt::Key_F5);
        // Checked right after the key, so F5 must start the pass before its handling returns.
        QCOMPARE(started.size(), 1);
    }

    void tabReachesGridGenresSearchAndChat() {
        QLineEdit& field = window_->searchBar().field();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        QSet<QWidget*> reached;
        // The 80 steps are only an upper bound and must exceed the number of tab stops. Going
        // round more than once does no harm, as the set keeps each widget once.
        for (int i = 0; i < 80; ++i) {
            QVERIFY(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        QVERIFY(reached.contains(&window_->grid()));
        QVERIFY(reached.contains(&field));
        QVERIFY(reached.contains(&window_->chatPanel().inputLine()));
        int genres = 0;
        // Tags run from 1 until genreButton returns null. The count checked afterwards keeps the
        // loop from passing without having looked at several buttons.
        for (int tag = 1; window_->genreButton(tag); ++tag, ++genres)
            QVERIFY2(reached.contains(window_->genreButton(tag)), qPrintable(QString::number(tag)));
        QVERIFY(genres > 1);
    }

private:
    // Members are destroyed in reverse order of declaration, so window_ stays last to go first, as
    // in cleanup.
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<ScopedSeams> seams_;
    std::unique_ptr<AnsweringDialogRunner> dialogs_;
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<WindowRig> window_;
};

QTEST_MAIN(TestStationSearchBar)
#include "tst_stationsearchbar.moc"
