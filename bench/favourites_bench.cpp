// Importing a favourites file of 235,484 keys (4 MiB, the most an import reads) into a list of
// 10,000, in random order: the merge against a plain case-insensitive sort of the same keys,
// measured in the same run.
#include "bestreporter.h"
#include "model/favouritelist.h"
#include "platform/memoryreuse.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int Imported = 235484;
constexpr int Held = 10000;

std::vector<QByteArray> keys(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<QByteArray> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back("10." + QByteArray::number(random() % 256) + '.' +
                      QByteArray::number(random() % 256) + '.' +
                      QByteArray::number(random() % 256) + ':' +
                      QByteArray::number(8000 + random() % 1000));
    return out;
}

const std::vector<QByteArray>& imported() {
    static const std::vector<QByteArray> k = keys(Imported, 1);
    return k;
}

tunemark::FavouriteList held() {
    tunemark::FavouriteList list;
    list.merge(keys(Held, 2));
    return list;
}

void BM_ImportMerge(benchmark::State& state) {
    const tunemark::FavouriteList start = held();
    for (auto _ : state) {
        tunemark::FavouriteList list = start;
        const auto count = list.merge(imported());
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ImportMerge)->Unit(benchmark::kMillisecond)->Iterations(5);

// The baseline: sorting the imported keys once, as any merge must at least.
void BM_SortBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<QByteArray> copy = imported();
        std::sort(copy.begin(), copy.end(), [](const QByteArray& a, const QByteArray& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double merge = reporter.best("BM_ImportMerge");
    const double sort = reporter.best("BM_SortBaseline");
    if (merge <= 0 || sort <= 0) {
        std::fprintf(stderr, "a favourites benchmark did not run\n");
        return 1;
    }
    std::printf("favourites import ms at %d keys: %.0f\n", Imported, merge);
    std::printf("favourites import/sort at %d keys: %.2f\n", Imported, merge / sort);
    return 0;
}
