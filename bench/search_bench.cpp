// One more character typed into the search field of the main window (offscreen) with 100,000
// stations in the grid, timed until the grid has repainted with its new rows.
#include "app/application.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/stationgridview.h"
#include "mainwindow/stationsearchbar.h"
#include "model/favouritesfilter.h"
#include "model/stationgridmodel.h"
#include "platform/dialogrunner.h"
#include "platform/memoryreuse.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

constexpr int Stations = 100000;
// Typed one character at a time, from an empty field: the first keystroke searches every row,
// the later ones only the rows found before.
const QString Typed = QStringLiteral("radio r");

double slowestMs = 0;
double totalMs = 0;
int keystrokes = 0;
bool searchFailed = false;

// Names of the shape station lists carry: a few words, some with accents, a number or two.
std::vector<tunemark::StationRow> stationRows() {
    static const char* const words[] = {
        "Radio",   "FM",    "Rock",        "Jazz",    "Caf\xc3\xa9", "Z\xc3\xbcrich",
        "Classic", "Hits",  "Lounge",      "Deep",    "House",       "Cr\xc3\xa8me",
        "Metal",   "Talk",  "News",        "Country", "Soul",        "Beats",
        "Chill",   "Night", "Ma\u00f1ana", "Gold",    "Live",        "Underground"};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> count(2, 6);
    std::vector<tunemark::StationRow> rows(Stations);
    for (int i = 0; i < Stations; ++i) {
        QByteArray name;
        for (int w = count(random); w > 0; --w)
            name.append(words[word(random)]).append(' ');
        name.append(QByteArray::number(i % 977));
        rows[std::size_t(i)].setText(tunemark::ColName, name);
        rows[std::size_t(i)].setText(tunemark::ColAddress,
                                     "127." + QByteArray::number(i / 65536) + '.' +
                                         QByteArray::number(i / 256 % 256) + '.' +
                                         QByteArray::number(i % 256) + ":8000");
        rows[std::size_t(i)].hasCheckBox = true;
    }
    return rows;
}

void BM_FilterKeystroke(benchmark::State& state) {
    QTemporaryDir data;
    tunemark::Application program({data.path(), QStringLiteral("null"), {}});
    tunemark::MainWindow window(program);
    window.show();
    program.stations().setRows(stationRows());
    QLineEdit& field = window.findChild<tunemark::StationSearchBar*>()->field();
    QWidget* rows = window.findChild<tunemark::StationGridView*>()->viewport();
    field.setFocus();
    for (auto _ : state) {
        field.clear();
        rows->repaint();
        double iterationMs = 0;
        for (const QChar c : Typed) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(&field, c.toLatin1());
            rows->repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            slowestMs = std::max(slowestMs, ms);
            iterationMs += ms;
            totalMs += ms;
            ++keystrokes;
        }
        const int shown = window.findChild<tunemark::StationGridView*>()->model()->rowCount();
        if (shown == 0 || shown == Stations) {
            // Keystrokes that found nothing, or everything, measured no search.
            searchFailed = true;
            state.SkipWithError("the search did not narrow the rows");
            return;
        }
        // Google Benchmark's figure is the mean keystroke, like the summary line.
        state.SetIterationTime(iterationMs / double(Typed.size()) / 1000.0);
    }
}

BENCHMARK(BM_FilterKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The settings are fresh, so the configuration dialog would wait for an answer at start.
    tunemark::CancellingDialogRunner runner;
    tunemark::installDialogRunner(&runner);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (searchFailed || keystrokes == 0) {
        std::printf("filter keystroke ms at %d rows: not measured (the search did not narrow the "
                    "rows)\n",
                    Stations);
        return 1;
    }
    std::printf("filter keystroke ms at %d rows: %.1f\n", Stations, totalMs / keystrokes);
    std::printf("slowest filter keystroke ms at %d rows: %.1f\n", Stations, slowestMs);
    return 0;
}
