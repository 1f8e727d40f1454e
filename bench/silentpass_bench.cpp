// A whole refresh pass over stations that never answer: every echo waits out its time-out, so
// the pass lasts as long as the echoes take to go out at the scheduler's bounded rate plus two
// time-outs. Runs in a network namespace of its own (tests/support/silentnet.sh), where the
// range in TUNEMARK_SILENT_NET swallows every request.
#include "benchserver.h"

#include "model/favouritelist.h"
#include "model/stationgridmodel.h"
#include "platform/echo.h"
#include "platform/memoryreuse.h"
#include "query/stationdirectory.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

using namespace tunemark;

namespace {

constexpr int SilentStations = 1000;

BenchSettings* settings = nullptr;
double best = std::numeric_limits<double>::infinity();

void BM_SilentPass(benchmark::State& state) {
    for (auto _ : state) {
        StationGridModel grid;
        const FavouriteList favourites;
        StationDirectory engine(grid, favourites);
        QSignalSpy ended(&engine, &StationDirectory::finished);
        const auto start = std::chrono::steady_clock::now();
        engine.refresh(1);
        if (ended.isEmpty() && !ended.wait(600000)) {
            state.SkipWithError("the pass did not end");
            return;
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (engine.stationCount() != SilentStations) {
            state.SkipWithError("the pass did not get every station");
            return;
        }
        // A pass that skipped its echoes or its rows would look fast: it must have sent both
        // echoes of every station, written every row, and waited out at least two time-outs.
        if (engine.echoesSent() != 2 * SilentStations) {
            state.SkipWithError("the pass did not send two echoes to every station");
            return;
        }
        for (int r = 0; r < grid.rowCount(); ++r) {
            if (grid.row(r).namePicture == PicNotQueried) {
                state.SkipWithError("a row was not written");
                return;
            }
            if (grid.cellText(r, ColPing) != "9999") {
                state.SkipWithError("a silent station answered");
                return;
            }
        }
        if (s < 2 * EchoTimeoutMs / 1000.0) {
            state.SkipWithError("the pass ended before two time-outs could pass");
            return;
        }
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
}

} // namespace

BENCHMARK(BM_SilentPass)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    const QByteArray silent = qgetenv("TUNEMARK_SILENT_NET");
    if (silent.isEmpty()) {
        std::printf("silent pass s at %d stations: not measured (no network namespace)\n",
                    SilentStations);
        return 0;
    }
    BenchSettings benchSettings(QStringLiteral("127.0.9.1"), QStringLiteral("127.0.9.2"));
    settings = &benchSettings;
    BenchServer server(SilentStations, {QStringLiteral("127.0.9.1")}, silent);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    std::fprintf(stderr, "echo method: %s\n", echoMethodName(preferredEchoMethod()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::isfinite(best))
        std::printf("silent pass s at %d stations: %.1f\n", SilentStations, best);
    else
        std::printf("silent pass s at %d stations: not measured (a check failed)\n",
                    SilentStations);
    return 0;
}
