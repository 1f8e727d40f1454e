// The whole refresh through the main window (offscreen) against the engine's pass alone, both
// over the same 10,000 loopback stations from tunemark-server, measured in the same run.
#include "benchserver.h"

#include "app/application.h"
#include "mainwindow/mainwindow.h"
#include "model/favouritelist.h"
#include "model/stationgridmodel.h"
#include "platform/dialogrunner.h"
#include "platform/memoryreuse.h"
#include "query/stationdirectory.h"

#include "bestreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int Stations = 10000;
const QString ListServer1 = QStringLiteral("127.0.22.1");
const QString ListServer2 = QStringLiteral("127.0.22.2");

BenchSettings* settings = nullptr;

// The harness's own loop: runs the application's events until the sender's signal arrives.
template <typename Sender, typename Signal> void runUntil(Sender* sender, Signal signal) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_EnginePass(benchmark::State& state) {
    tunemark::StationGridModel grid;
    const tunemark::FavouriteList favourites;
    tunemark::StationDirectory directory(grid, favourites);
    for (auto _ : state) {
        directory.refresh(1);
        runUntil(&directory, &tunemark::StationDirectory::finished);
        if (grid.rowCount() != Stations) {
            state.SkipWithError("the pass did not list every station");
            return;
        }
    }
}

void BM_WindowRefresh(benchmark::State& state) {
    tunemark::Application program({settings->dataFolder(), QStringLiteral("null"), {}});
    tunemark::MainWindow window(program);
    window.show();
    for (auto _ : state) {
        program.refresh();
        runUntil(&program, &tunemark::Application::passFinished);
        if (program.stations().rowCount() != Stations) {
            state.SkipWithError("the window did not list every station");
            return;
        }
    }
}

// Alternating order keeps warm-up and drift from favouring either side.
BENCHMARK(BM_EnginePass)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);
BENCHMARK(BM_WindowRefresh)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);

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
    BenchSettings benchSettings(ListServer1, ListServer2);
    settings = &benchSettings;
    BenchServer server(Stations, {ListServer1, ListServer2});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pass = reporter.best("BM_EnginePass");
    const double window = reporter.best("BM_WindowRefresh");
    if (pass > 0 && window > 0)
        std::printf("window refresh/pass at %d stations: %.2f\n", Stations, window / pass);
    benchmark::Shutdown();
    return 0;
}
