// Speed of the station directory engine: a whole refresh pass against its echoes alone, and the
// station grid's fill and sorts against sorting bare integers.
#include "benchserver.h"

#include "model/favouritelist.h"
#include "model/netutils.h"
#include "model/stationgridmodel.h"
#include "platform/echoscheduler.h"
#include "platform/echotransport.h"
#include "platform/memoryreuse.h"
#include "platform/netaddress.h"
#include "query/stationdirectory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using namespace tunemark;

namespace {

constexpr int PassStations = 10000;
constexpr int GridRows = 100000;

// Keeps the shortest time of the runs that passed. It stays infinite when none did, which main()
// tests before it prints a ratio.
struct Best {
    double seconds = std::numeric_limits<double>::infinity();
    void add(double s) { seconds = std::min(seconds, s); }
};
Best passBest, echoBest, gridBest, sortBest;
double bytesPerRow = 0;
std::vector<QByteArray> passKeys; // the stations of the pass, for the echo baseline

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

BenchSettings* settings = nullptr;

// Runs one full refresh with a new grid and engine and returns its seconds, or -1 when it timed
// out or left stations out.
double runPass() {
    StationGridModel grid;
    const FavouriteList favourites;
    StationDirectory engine(grid, favourites);
    // The spy is connected before the refresh starts, so an end signalled at once is not missed;
    // the wait below is skipped in that case.
    QSignalSpy ended(&engine, &StationDirectory::finished);
    const auto start = std::chrono::steady_clock::now();
    engine.refresh(1);
    // The benchmark's own thread has no event loop; the spy runs one until the pass is over.
    if (ended.isEmpty() && !ended.wait(600000))
        return -1;
    // The time is taken before the checks, which would otherwise count as part of the pass.
    const double s = Seconds(start);
    // Two echoes for each of the 10,000 stations make 20,000. A pass that sent fewer would look
    // faster than it is.
    if (engine.stationCount() != PassStations || engine.echoesSent() != 2 * PassStations)
        return -1;
    for (int r = 0; r < grid.rowCount(); ++r) {
        if (grid.row(r).namePicture == PicNotQueried)
            return -1;
    }
    // Filled by the first pass that succeeds and kept for the later ones. RunEchoes() needs these
    // keys: with none, no job would ever end its event loop, so a pass has to come first.
    if (passKeys.empty()) {
        for (int r = 0; r < grid.rowCount(); ++r)
            passKeys.push_back(grid.cellText(r, ColAddress));
    }
    return s;
}

// The same echo requests a pass sends, two per station one after the other, through the pass's
// echo scheduler alone: no download, no parse, no grid.
double RunEchoes() {
    EchoScheduler echoes(echoNetwork().openTransport());
    QEventLoop loop; // the harness's own
    std::size_t over = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray& key : passKeys) {
        EchoScheduler::Job job;
        job.address = ipv4Literal(hostPart(key));
        job.port = portNumber(portPart(key, DefaultStationPort));
        job.echoes = 2;
        // Each job counts once, whether or not it brought a round-trip time, and the last one ends
        // the loop. The captured counter and loop are locals of this function, which does not
        // return before then.
        job.done = [&](std::optional<std::int32_t> rtt) {
            benchmark::DoNotOptimize(rtt);
            if (++over == passKeys.size())
                loop.quit();
        };
        echoes.submit(std::move(job));
    }
    loop.exec();
    const double s = Seconds(start);
    // The time counts only when the scheduler sent both echoes for each key, the same total that
    // runPass() demands.
    return echoes.sentEchoes() == int(2 * passKeys.size()) ? s : -1;
}

// Pass and baseline take turns, so a change in the machine's load hits both alike.
void BM_RefreshPass(benchmark::State& state) {
    for (auto _ : state) {
        const double pass = runPass();
        if (pass < 0) {
            state.SkipWithError("the pass did not get every station");
            return;
        }
        const double echoes = RunEchoes();
        if (echoes < 0) {
            state.SkipWithError("the echoes alone did not all go out");
            return;
        }
        // Only the pass is reported as the iteration's time. The echo run goes into a counter and
        // into echoBest, from which main() forms the ratio.
        state.SetIterationTime(pass);
        passBest.add(pass);
        echoBest.add(echoes);
        state.counters["echo_ms"] = echoes * 1000;
    }
}

// The stations of a pass as the list holds them, and what their echoes measured.
struct GridInput {
    StationList stations;
    std::vector<std::int32_t> pings;
};

// Builds the 100,000 stations once, on the first call, and keeps them until the program ends. The
// fixed seed gives the same values on each run, and the grid, its baseline and the memory figure
// share them.
const GridInput& Input() {
    static const GridInput& input = []() -> const GridInput& {
        auto* in = new GridInput;
        std::mt19937 random(7);
        for (int i = 0; i < GridRows; ++i) {
            Station s;
            // Spreads the row number over three address parts, so no two rows share an address:
            // row 70000 becomes 127.1.17.112.
            s.address = "127." + QByteArray::number(i / 65536) + '.' +
                        QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256);
            s.port = "8000";
            s.name = "Station number " + QByteArray::number(i);
            s.listeners = static_cast<std::int32_t>(random() % 200);
            s.maxListeners = static_cast<std::int32_t>(random() % 200);
            s.bitrate = 128;
            s.uptime = QByteArray::number(random() % 30) + "D " +
                       QByteArray::number(random() % 24) + "H " +
                       QByteArray::number(random() % 60) + "M";
            s.url = "http://127.0.0.1/" + QByteArray::number(i);
            in->stations.append(s.key(), s);
            in->pings.push_back(static_cast<std::int32_t>(random() % 1600));
        }
        return *in;
    }();
    return input;
}

// Fills the grid in two steps, placeholders first and then each row with its measured values, and
// sorts it by three columns in turn. The rows are set by index in the order the placeholders were
// given, so the sorts have to come after. Each sort starts from the order the one before it left.
void FillAndSort(StationGridModel& grid, const GridInput& in) {
    std::vector<StationRow> placeholders;
    placeholders.reserve(in.stations.size());
    for (std::size_t i = 0; i < in.stations.size(); ++i)
        placeholders.push_back(placeholderRow(in.stations[i].key(), &in.stations[i]));
    grid.setRows(std::move(placeholders));
    for (int i = 0; i < GridRows; ++i)
        grid.setRow(i, publishedRow(in.stations[static_cast<std::size_t>(i)],
                                    in.pings[static_cast<std::size_t>(i)]));
    for (int column : {int(ColPing), int(ColListeners), int(ColUptime)})
        grid.sort(column, Qt::AscendingOrder);
}

// Making the empty grid and destroying the full one fall outside the clock; the fill and the three
// sorts are inside.
void BM_GridFillSort(benchmark::State& state) {
    const GridInput& in = Input();
    for (auto _ : state) {
        StationGridModel grid;
        const auto start = std::chrono::steady_clock::now();
        FillAndSort(grid, in);
        const double s = Seconds(start);
        if (grid.cellText(0, ColListeners).isEmpty()) {
            state.SkipWithError("grid not filled");
            return;
        }
        state.SetIterationTime(s);
        gridBest.add(s);
    }
}

// Sorts the same three keys as bare integers: pings, listeners and uptime. The uptime texts are
// turned into minutes beforehand, so the baseline holds no parsing.
void BM_StdSortBaseline(benchmark::State& state) {
    const GridInput& in = Input();
    std::vector<std::int32_t> keys[3];
    for (std::size_t i = 0; i < in.stations.size(); ++i) {
        keys[0].push_back(in.pings[i]);
        keys[1].push_back(in.stations[i].listeners);
        keys[2].push_back(static_cast<std::int32_t>(uptimeMinutes(in.stations[i].uptimeView())));
    }
    for (auto _ : state) {
        // Each iteration sorts new copies, made before the clock starts. Sorting the same vectors
        // again would measure input already in order.
        std::vector<std::int32_t> work[3] = {keys[0], keys[1], keys[2]};
        const auto start = std::chrono::steady_clock::now();
        for (auto& k : work)
            std::sort(k.begin(), k.end());
        const double s = Seconds(start);
        benchmark::DoNotOptimize(work[2].data());
        state.SetIterationTime(s);
        sortBest.add(s);
    }
}

// Takes the growth in allocated bytes while a filled grid is alive and divides it by the rows. The
// input is fetched before the first reading, so building the stations cannot be counted as the
// grid's memory.
void MeasureRowMemory() {
    const GridInput& in = Input();
    const auto before = mallinfo2().uordblks;
    {
        auto* grid = new StationGridModel;
        FillAndSort(*grid, in);
        bytesPerRow = static_cast<double>(mallinfo2().uordblks - before) / GridRows;
        delete grid;
    }
}

} // namespace

// These benchmarks time themselves, so the library uses what SetIterationTime() gave it. The fixed
// count keeps it from choosing how many passes to run.
BENCHMARK(BM_RefreshPass)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillSort)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortBaseline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    // Comes before the server, whose process inherits the environment set here, and before any
    // engine that reads the list servers. As it is declared first, its folder also outlives the
    // server.
    BenchSettings benchSettings(QStringLiteral("127.0.9.1"), QStringLiteral("127.0.9.2"));
    settings = &benchSettings;
    BenchServer server(PassStations, {QStringLiteral("127.0.9.1")});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    std::fprintf(stderr, "echo method: %s\n", echoMethodName(preferredEchoMethod()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MeasureRowMemory();
    // A figure only from runs that passed their own checks.
    if (std::isfinite(passBest.seconds) && std::isfinite(echoBest.seconds))
        std::printf("pass/echo at %d stations: %.2f (best pass %.1f ms, best echo run %.1f ms)\n",
                    PassStations, passBest.seconds / echoBest.seconds, passBest.seconds * 1e3,
                    echoBest.seconds * 1e3);
    // When a filter leaves out either benchmark, its best time is still infinite and the line is
    // not printed.
    if (std::isfinite(gridBest.seconds) && std::isfinite(sortBest.seconds))
        std::printf("grid fill+sort/std::sort at %d rows: %.2f\n", GridRows,
                    gridBest.seconds / sortBest.seconds);
    std::printf("grid model memory per row: %.0f bytes\n", bytesPerRow);
    return 0;
}
