#pragma once

// Fixtures for the station directory's tests: a fast clock, scripted echoes, recorders for the
// directory's signals, and a rig with settings, data and grid in a temporary home.
#include "model/stationgridmodel.h"
#include "platform/echo.h"
#include "platform/seams.h"
#include "query/stationdirectory.h"
#include "support/recordingseams.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tunemark::test {

// A file's whole content, or "<missing>" when it cannot be read.
QByteArray readAll(const QString& path);

// Records the status texts pushed and removed through a statusMessage signal.
class StatusRecorder final : public QObject {
public:
    template <typename Source> explicit StatusRecorder(Source& source) {
        connect(&source, &Source::statusMessage, this, &StatusRecorder::record);
    }
    void record(const QString& text, bool active);

    QStringList shown;       // texts pushed and not yet removed, oldest first
    QStringList pushed;      // every push in order
    QStringList removed;     // every removal in order
    QStringList unmatched;   // removals of texts that were not shown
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

// Counts how often each grid row was written whole, and records every gauge state, while it
// lives.
class GridWatch final : public QObject {
public:
    GridWatch(StationGridModel& grid, StationDirectory& directory);
    QMap<int, int> rowWrites; // grid row -> number of whole-row writes
    struct GaugeState {
        int position, maximum;
    };
    QList<GaugeState> gaugeStates;
    // The gauge's position now: 0 until the directory moved it.
    int position() const { return gaugeStates.isEmpty() ? 0 : gaugeStates.last().position; }
    int maximum() const { return gaugeStates.isEmpty() ? 0 : gaugeStates.last().maximum; }
};

// The directory with a grid, recorders of its signals, settings and data in a temporary home,
// and the two list servers pointed where the test wants them.
class EngineRig {
public:
    EngineRig(const QByteArray& listServer1, const QByteArray& listServer2);
    // Replaces the directory with a new one over the same grid and folder.
    void makeEngine();
    // Runs a pass over the genre and waits for its end; false when it did not end in time.
    bool refresh(int timeoutMs = 120000);
    QString dataFolder() const { return home.path() + QStringLiteral("/data/tunemark"); }
    // Command-line arguments that keep a companion server's side files in the home.
    QStringList serverArguments(const QString& address) const;
    // Messages shown to the person, as "caption: text".
    QStringList messages() const;

    TemporaryHome home;
    ScopedSeams seams;
    StationGridModel grid;
    std::unique_ptr<StationDirectory> engine;
    std::unique_ptr<StatusRecorder> status;
    int genre = 1;
    QString totals;          // the summary of the last totalsChanged; empty before any
    QList<bool> passesEnded; // the aborted flag of every finished()
};

} // namespace tunemark::test
