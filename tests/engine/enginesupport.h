#pragma once

#include "model/progressgauge.h"
#include "model/stationgridmodel.h"
#include "platform/echo.h"
#include "platform/seams.h"
#include "query/mp3query.h"
#include "query/queryhost.h"
#include "support/recordingseams.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tunemark::test {

// A file's whole content, or "<missing>" when it cannot be read.
QByteArray readAll(const QString& path);

// The main window as the engine sees it: records status texts, panel texts and answers the
// genre.
class RecordingHost final : public QueryHost {
public:
    void setStatus(const QString& text, bool active) override;
    int currentGenre() override { return genre; }
    void setPanelText(int panel, const QString& text) override { panels[panel] = text; }

    QStringList shown;     // texts pushed and not yet removed, oldest first
    QStringList pushed;    // every push in order
    QStringList removed;   // every removal in order
    QStringList unmatched; // removals of texts that were not shown
    QMap<int, QString> panels;
    int genre = 1;
    qsizetype mostShown = 0; // the most texts shown at one time
};

// A clock that runs faster than real time, so the program's fixed time limits (seconds) pass in
// milliseconds. Thread-safe.
class ScaledTicks final : public TickSource {
public:
    ScaledTicks(std::uint32_t factor, std::uint32_t startAt = 0);
    std::uint32_t now() override;

private:
    std::uint32_t factor_;
    std::uint32_t origin_;
    std::uint32_t startAt_;
};

// Installs a tick source for the lifetime of the object.
class ScopedTicks {
public:
    explicit ScopedTicks(TickSource& ticks) { installTickSource(&ticks); }
    ~ScopedTicks() { installTickSource(nullptr); }
};

// Answers echo requests from a script instead of the network. Shared by the requesters of all
// workers; the answer function decides by host and by how many requests that host has had.
class EchoScript {
public:
    using Answer = std::function<std::optional<std::int32_t>(const QByteArray& host, int nth)>;
    explicit EchoScript(Answer answer) : answer_(std::move(answer)) {}

    std::unique_ptr<EchoService> makeRequester();
    std::optional<std::int32_t> ask(const QByteArray& host);
    int requestsFor(const QByteArray& host);
    int totalRequests();

private:
    Answer answer_;
    std::mutex mutex_;
    QMap<QByteArray, int> counts_;
    int total_ = 0;
};

// Counts how often each grid row was written whole, and every gauge state, while it lives.
class GridWatch {
public:
    GridWatch(StationGridModel& grid, ProgressGauge& gauge);
    QMap<int, int> rowWrites; // grid row -> number of whole-row writes
    struct GaugeState {
        int minimum, maximum, position;
    };
    QList<GaugeState> gaugeStates;
    QList<int> selectedRows;
};

// The engine with a recording main window, a grid and a gauge, settings and data in a
// temporary home, and the two list servers pointed where the test wants them.
class EngineRig {
public:
    EngineRig(const QByteArray& listServer1, const QByteArray& listServer2);
    void refresh() { engine->refresh(grid, gauge, false); }
    QString dataFolder() const { return home.path() + QStringLiteral("/data/tunemark"); }
    // Command-line arguments that keep a companion server's side files in the home.
    QStringList serverArguments(const QString& address) const;
    // Messages shown to the person, as "caption: text".
    QStringList messages() const;

    TemporaryHome home;
    ScopedSeams seams;
    RecordingHost host;
    StationGridModel grid;
    ProgressGauge gauge;
    std::unique_ptr<StationDirectory> engine;
};

} // namespace tunemark::test
