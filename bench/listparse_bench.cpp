#include "bestreporter.h"
#include "listgen.h"
#include "mallocstats.h"

#include "model/listarena.h"
#include "platform/memoryreuse.h"
#include "query/listformat.h"
#include "support/hostilelists.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using tunemark::test::HostileList;
using tunemark::test::HostileShapes;

const QByteArray& documentFor(int stations) {
    static std::map<int, QByteArray> cache;
    auto it = cache.find(stations);
    if (it == cache.end())
        it = cache.emplace(stations, GenerateListDocument(stations)).first;
    return it->second;
}

// What GenerateListDocument wrote, read back: every station there, and the fields of the first
// and the last as the generator spells them. Empty when the parse is right.
std::string wrongParse(const tunemark::StationList& list, const tunemark::ListParseResult& result,
                       int stations) {
    if (result.status != tunemark::ListParseStatus::Parsed)
        return "the document was not parsed";
    if (result.stationCount != stations || list.size() != std::size_t(stations))
        return "not every station was parsed";
    for (const int i : {0, stations - 1}) {
        const tunemark::ListedStation& s = list[std::size_t(i)];
        const QByteArray address = "127." + QByteArray::number(i / 65536 % 256) + '.' +
                                   QByteArray::number(i / 256 % 256) + '.' +
                                   QByteArray::number(i % 256 + 1);
        const int port = s.port().toInt();
        if (s.address() != address || port < 8000 || port >= 8100 ||
            s.key() != s.address() + ':' + s.port())
            return "a station's address was not parsed";
        if (s.name().count(' ') < 1 || s.maxListeners < 0 || s.maxListeners >= 500 ||
            s.listeners > s.maxListeners || s.bitrate % 32 != 0 || !s.uptime().endsWith('m') ||
            s.url() != "http://127.0.0.1:8000/station/" + QByteArray::number(i))
            return "a station's fields were not parsed";
    }
    return {};
}

void BM_ParseList(benchmark::State& state) {
    const int stations = int(state.range(0));
    const QByteArray& doc = documentFor(stations);
    for (auto _ : state) {
        tunemark::StationList list;
        const auto result = tunemark::parseStationList(doc, list);
        benchmark::DoNotOptimize(result.stationCount);
        state.PauseTiming();
        const std::string wrong = wrongParse(list, result, stations);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            return;
        }
        // Freeing the stations belongs to the end of a pass, not to the parse.
        list.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

// The least any parser must do: touch every byte once and find every field separator.
std::size_t scanBackslashes(const QByteArray& doc) {
    std::size_t count = 0;
    const char* p = doc.constData();
    const char* end = p + doc.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\\', std::size_t(end - p));
        if (!hit)
            break;
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}

void BM_ScanBackslashes(benchmark::State& state) {
    const QByteArray& doc = documentFor(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scanBackslashes(doc));
    state.SetBytesProcessed(state.iterations() * doc.size());
}

constexpr qsizetype HostileBytes = 64 * 1024 * 1024;

// The generated worst shapes, at the most a download takes.
const HostileList& hostileFor(int shape) {
    static std::map<int, HostileList> cache;
    auto it = cache.find(shape);
    if (it == cache.end())
        it = cache
                 .emplace(shape, tunemark::test::hostileList(HostileShapes[std::size_t(shape)],
                                                             HostileBytes))
                 .first;
    return it->second;
}

void BM_ParseHostile(benchmark::State& state) {
    const HostileList& hostile = hostileFor(int(state.range(0)));
    state.SetLabel(tunemark::test::hostileShapeName(HostileShapes[std::size_t(state.range(0))]));
    for (auto _ : state) {
        tunemark::StationList list;
        const auto result = tunemark::parseStationList(hostile.document, list);
        benchmark::DoNotOptimize(result.stationCount);
        state.PauseTiming();
        if (result.stationCount != std::min(hostile.records, tunemark::MaxListStations) ||
            result.listenerTotal != hostile.listenerTotal) {
            state.SkipWithError("the hostile document was not parsed as written");
            return;
        }
        list.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * hostile.document.size());
}

void BM_ScanHostile(benchmark::State& state) {
    const HostileList& hostile = hostileFor(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scanBackslashes(hostile.document));
    state.SetBytesProcessed(state.iterations() * hostile.document.size());
}

// Five runs each and the best of them: a run the machine's other work slowed shows in neither
// figure, the same for the parse and for its baseline.
BENCHMARK(BM_ParseList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_ScanBackslashes)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_ParseHostile)
    ->DenseRange(0, int(HostileShapes.size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_ScanHostile)
    ->DenseRange(0, int(HostileShapes.size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double parse = reporter.best("BM_ParseList/100000");
    const double scan = reporter.best("BM_ScanBackslashes/100000");
    if (parse <= 0 || scan <= 0) {
        std::printf("parse/scan at 100000 stations: not measured (a check failed)\n");
        benchmark::Shutdown();
        return 1;
    }
    // The CPU-time ratio beside the wall-clock one: load on the machine moves the second, not the
    // first.
    std::printf("parse/scan at 100000 stations: %.2f (CPU time: %.2f)\n", parse / scan,
                reporter.bestCpu("BM_ParseList/100000") /
                    reporter.bestCpu("BM_ScanBackslashes/100000"));

    const QByteArray& doc = documentFor(100000);
    double peak = 0;
    {
        // What the parse asks of the C library, not what earlier parses left for it.
        tunemark::ListArena::releaseSpareBlocks();
        tunemark::StationList list;
        mallocstats::start();
        tunemark::parseStationList(doc, list);
        peak = double(mallocstats::stop());
        benchmark::DoNotOptimize(list.size());
    }
    std::printf("parse peak memory/document size at 100000 stations: %.2f (%.1f MB for %.1f MB)\n",
                peak / double(doc.size()), peak / 1e6, double(doc.size()) / 1e6);

    // Each shape against the scan of its own document; the figure is the slowest of them.
    double worst = 0;
    const char* worstShape = "";
    for (std::size_t i = 0; i < HostileShapes.size(); ++i) {
        const std::string arg = '/' + std::to_string(i);
        const double hostileParse = reporter.best("BM_ParseHostile" + arg);
        const double hostileScan = reporter.best("BM_ScanHostile" + arg);
        if (hostileParse <= 0 || hostileScan <= 0) {
            std::printf("hostile parse/scan at 64 MiB, worst shape: not measured (a check "
                        "failed)\n");
            benchmark::Shutdown();
            return 1;
        }
        if (hostileParse / hostileScan > worst) {
            worst = hostileParse / hostileScan;
            worstShape = tunemark::test::hostileShapeName(HostileShapes[i]);
        }
    }
    std::printf("hostile parse/scan at 64 MiB, worst shape: %.2f (bar 10)\n", worst);
    std::printf("hostile list worst shape: %s\n", worstShape);
    benchmark::Shutdown();
    return 0;
}
