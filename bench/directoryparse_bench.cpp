// The open directories' list parses at 10 MB, each against the least any parser of its format
// must do: one memchr pass over the document for the character that opens its every field
// ('"' in JSON, '<' in XML), as the list parse is measured against its backslashes.
#include "mallocstats.h"

#include "model/listarena.h"
#include "platform/memoryreuse.h"
#include "query/directoryparse.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The generators stop at the first entry that reaches this size, so a document is a little longer
// and its station count follows from the length of the entries.
constexpr qsizetype TargetBytes = 10 * 1024 * 1024;

QByteArray radioBrowserDocument() {
    QByteArray doc = "[";
    for (int i = 0; doc.size() < TargetBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > 0)
            doc += ",\n";
        // Padding to 12 digits keeps the identifiers at their usual length: entry 42 ends in
        // 000000000042. wrongParse() expects the all-zero ending for the first station.
        doc += "{\"changeuuid\":\"c0ffee00-0000-4000-8000-" + n.rightJustified(12, '0') +
               "\",\"stationuuid\":\"5a1e0000-0000-4000-8000-" + n.rightJustified(12, '0') +
               "\",\"serveruuid\":null,\"name\":\"Station " + n +
               " \\u00e9clectique\",\"url\":\"http://stream" + n +
               ".example.org:8000/live\",\"url_resolved\":\"http://stream" + n +
               ".example.org:8000/live.mp3\",\"homepage\":\"https://radio" + n +
               ".example.org/\",\"favicon\":\"https://radio" + n +
               ".example.org/favicon.ico\",\"tags\":\"rock,alternative,indie\",\"country\":"
               "\"Netherlands\",\"countrycode\":\"NL\",\"iso_3166_2\":null,\"state\":\"\","
               "\"language\":\"dutch,english\",\"languagecodes\":\"nl,en\",\"votes\":" +
               QByteArray::number(i % 5000) +
               ",\"lastchangetime\":\"2024-05-01 10:00:00\",\"lastchangetime_iso8601\":"
               "\"2024-05-01T10:00:00Z\",\"codec\":\"MP3\",\"bitrate\":128,\"hls\":0,"
               "\"lastcheckok\":" +
               QByteArray(i % 50 == 0 ? "0" : "1") +
               ",\"lastchecktime\":\"2024-05-02 10:00:00\",\"clickcount\":" +
               QByteArray::number(i % 900) +
               ",\"clicktrend\":2,\"ssl_error\":0,\"geo_lat\":52.1,\"geo_long\":4.3,"
               "\"has_extended_info\":false}";
    }
    return doc + "]";
}

// The XML counterpart. The &amp; in each name gives the parser an entity to decode, which
// wrongParse() looks for in the first station.
QByteArray ypDocument() {
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<directory>\n";
    for (int i = 0; doc.size() < TargetBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        doc += "<entry>\n<server_name>Station " + n +
               " &amp; Friends</server_name>\n<listen_url>http://stream" + n +
               ".example.org:8000/live.mp3</listen_url>\n<server_type>audio/mpeg</server_type>\n"
               "<bitrate>128</bitrate>\n<channels>2</channels>\n<samplerate>44100</samplerate>\n"
               "<genre>Alternative Rock Indie</genre>\n<current_song>Artist " +
               n + " - Title of the song</current_song>\n</entry>\n";
    }
    return doc + "</directory>\n";
}

// Builds each document on first use and keeps it until the program ends. The benchmarks ask for it
// before their timed loops, so generating it is not measured, and parse and scan read the very
// same bytes.
const QByteArray& documentOf(bool json) {
    static std::map<bool, QByteArray> cache;
    auto it = cache.find(json);
    if (it == cache.end())
        it = cache.emplace(json, json ? radioBrowserDocument() : ypDocument()).first;
    return it->second;
}

// Every entry generated is a station; the first one's fields as written.
std::string wrongParse(const tunemark::StationList& list, const tunemark::DirectoryParseResult& r,
                       bool json) {
    // The minimum of 1,000 stations catches a parse that stopped early but still agrees with its
    // own count.
    if (!r.usable || r.malformed || r.stationCount < 1000 ||
        list.size() != std::size_t(r.stationCount))
        return "the document was not parsed whole";
    // In the JSON document the path "/live.mp3" stands only in url_resolved, while url ends in
    // "/live", so this also checks which of the two was taken. In the XML document the codec has
    // to come from the type "audio/mpeg".
    const tunemark::Station s = list[0].toStation();
    if (s.address != "stream0.example.org" || s.port != "8000" || s.path != "/live.mp3" ||
        s.bitrate != 128 || s.codec != "MP3")
        return "the first station's fields were not parsed";
    // Entry 0 is one of those written with lastcheckok 0, as every 50th is, so it has to come out
    // as broken.
    if (json && (s.sourceId != "5a1e0000-0000-4000-8000-000000000000" || !s.broken ||
                 s.country != "Netherlands"))
        return "the first station's directory fields were not parsed";
    if (!json && s.name != "Station 0 & Friends")
        return "the first station's name was not parsed";
    return {};
}

// Times the parse alone. The check and the emptying of the list happen while the clock is paused,
// so freeing the stations does not count. A wrong result ends the benchmark with an error, and
// main() then prints no ratio for that format.
void BM_Parse(benchmark::State& state, bool json) {
    const QByteArray& doc = documentOf(json);
    for (auto _ : state) {
        tunemark::StationList list;
        const auto result = json ? tunemark::parseRadioBrowserStations(doc, list)
                                 : tunemark::parseYpDirectory(doc, list);
        benchmark::DoNotOptimize(result.stationCount);
        state.PauseTiming();
        const std::string wrong = wrongParse(list, result, json);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            return;
        }
        list.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

// The baseline: counts the opening characters, going on one byte after each hit. In "<a><b>" it
// hits at 0, searches again from 1, hits at 3 and then finds no more.
void BM_Scan(benchmark::State& state, bool json) {
    const QByteArray& doc = documentOf(json);
    const char opener = json ? '"' : '<';
    for (auto _ : state) {
        std::size_t count = 0;
        const char* p = doc.constData();
        const char* end = p + doc.size();
        while (p < end) {
            const void* hit = std::memchr(p, opener, std::size_t(end - p));
            if (!hit)
                break;
            ++count;
            p = static_cast<const char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * doc.size());
}

// The second argument becomes the end of the benchmark's name, here "BM_Parse/radiobrowser".
// main() looks the times up by these names, so a renamed case has to be renamed there too.
BENCHMARK_CAPTURE(BM_Parse, radiobrowser, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scan, radiobrowser, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, yp, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scan, yp, false)->Unit(benchmark::kMillisecond);

// Keeps the time of each run under its full name, with 0 for one that failed its check. A later
// run of the same name replaces the earlier one.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.error_occurred ? 0 : run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    // Freed memory is kept for reuse, as the program does from its start.
    tunemark::keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    for (const auto& [label, name] :
         {std::pair{"yp.xml", "yp"}, std::pair{"radio-browser JSON", "radiobrowser"}}) {
        // A name that was not run, for example because of a filter on the command line, gives 0
        // here and is reported like a failed check.
        const double parse = reporter.seconds[std::string("BM_Parse/") + name];
        const double scan = reporter.seconds[std::string("BM_Scan/") + name];
        if (parse <= 0 || scan <= 0) {
            std::printf("%s parse/scan at 10 MB: not measured (a check failed)\n", label);
            status = 1;
            continue;
        }
        // The bar is printed for the reader; the ratio itself does not change the exit status.
        std::printf("%s parse/scan at 10 MB: %.2f (bar 15)\n", label, parse / scan);
    }
    for (const bool json : {false, true}) {
        // The document and the empty list exist before counting starts, so the peak holds what the
        // parse itself allocates. Dividing by the document's size gives the figure: a peak of 5 MB
        // for 10 MB of text would print 0.50.
        const QByteArray& doc = documentOf(json);
        // What the parse asks of the C library, not what earlier parses left for it.
        tunemark::ListArena::releaseSpareBlocks();
        tunemark::StationList list;
        mallocstats::start();
        json ? tunemark::parseRadioBrowserStations(doc, list)
             : tunemark::parseYpDirectory(doc, list);
        const double peak = double(mallocstats::stop());
        std::printf("%s parse peak memory/document size at 10 MB: %.2f\n",
                    json ? "radio-browser JSON" : "yp.xml", peak / double(doc.size()));
    }
    benchmark::Shutdown();
    return status;
}
