// How long the real program takes from its start to the person seeing it, under Xvfb: to the
// window's first paint, and to the first genre list shown in the grid (the genre the last run
// left, from tunemark-server on loopback). The program tells both moments on its start log
// ("tunemark.verbose.start") with the monotonic clock, which is read here just before the start.
#include "support/companionserver.h"
#include "support/returninglistener.h"
#include "support/virtualdisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>

using namespace tunemark::test;

namespace {

const QString ListServer1 = QStringLiteral("127.0.27.1");
const QString ListServer2 = QStringLiteral("127.0.27.2");
constexpr int WaitMs = 30000;

QString display;
double bestWindowMs = std::numeric_limits<double>::infinity();
double bestListMs = std::numeric_limits<double>::infinity();

double monotonicMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct StartTimes {
    double windowMs = 0;
    double listMs = 0;
};

// One start of the program until it showed both, then its end as a kill ends it.
std::optional<StartTimes> runOnce(QString& error) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("tunemark.verbose.start.info=true"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const double before = monotonicMs();
    program.start(QStringLiteral(TUNEMARK_BINARY), {});
    if (!program.waitForStarted(10000)) {
        error = program.errorString();
        return std::nullopt;
    }
    static const QRegularExpression line(
        QStringLiteral(R"(^tunemark\.verbose\.start: (Window painted|Genre list shown) .*\(monotonic clock ([0-9.]+) ms\))"),
        QRegularExpression::MultilineOption);
    std::optional<double> window, list;
    QByteArray output;
    while ((!window || !list) && program.waitForReadyRead(WaitMs)) {
        output += program.readAll();
        for (auto it = line.globalMatch(QString::fromLocal8Bit(output)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const double at = match.captured(2).toDouble() - before;
            (match.captured(1).startsWith(QLatin1Char('W')) ? window : list) = at;
        }
    }
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
    program.waitForFinished(5000);
    if (!window || !list) {
        error = QStringLiteral("the program did not tell both times: ") +
                QString::fromLocal8Bit(output.right(2000));
        return std::nullopt;
    }
    return StartTimes{*window, *list};
}

void BM_StartToWindow(benchmark::State& state) {
    for (auto _ : state) {
        QString error;
        const std::optional<StartTimes> times = runOnce(error);
        if (!times) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(times->windowMs / 1000);
        state.counters["list_ms"] = times->listMs;
        bestWindowMs = std::min(bestWindowMs, times->windowMs);
        bestListMs = std::min(bestListMs, times->listMs);
    }
}
BENCHMARK(BM_StartToWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const char* tool : {"Xvfb"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is missing: run scripts/setup\n", tool);
            return 1;
        }
    }
    // A home of the run's own, with a listener who has been here before (configured, tips off,
    // a genre chosen last time), so the start goes straight to the window and that genre.
    QTemporaryDir home;
    for (const auto& [variable, folder] :
         {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
          {"XDG_CACHE_HOME", "/cache"}, {"XDG_STATE_HOME", "/state"}}) {
        const QString path = home.path() + QLatin1String(folder);
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    }
    if (!writeReturningListener(ListServer1, ListServer2)) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    VirtualDisplay xvfb;
    QString error;
    if (!xvfb.start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    display = xvfb.name();
    CompanionServer server({QStringLiteral("--listen"), ListServer1, QStringLiteral("--listen"),
                            ListServer2, QStringLiteral("--udp-port"), QStringLiteral("0"),
                            QStringLiteral("--motd-log"), home.filePath(QStringLiteral("motd"))});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestWindowMs < std::numeric_limits<double>::infinity())
        std::printf("start to window ms: %.0f (first genre list ms: %.0f)\n", bestWindowMs,
                    bestListMs);
    return 0;
}
