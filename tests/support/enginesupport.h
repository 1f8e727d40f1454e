#pragma once

// Fixtures for the station directory's tests: echo round trips from a script on a clock of its
// own, recorders for the directory's signals, and a rig with settings, favourites and grid in a
// temporary home.
#include "model/favouritesstore.h"
#include "model/stationgridmodel.h"
#include "platform/echotransport.h"
#include "platform/seams.h"
#include "query/stationdirectory.h"
#include "support/recordingseams.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Echo round trips from a script instead of the network. The requests go through the shipped
// echo scheduler as on the network; only the wire is scripted. Time is a clock of the network's
// own, which it moves `speed` milliseconds every millisecond and which starts just short of the
// 32-bit wrap: each reply arrives exactly as many milliseconds after its request as the script
// says, so rows show exact round trips, and time-outs pass quickly. While it lives it is the
// process's echo network and tick source; it must outlive the transports it opened.
class ScriptedEchoNetwork final : public EchoNetwork, public TickSource {
public:
    // Milliseconds from the nth request (counted from 1) to the host until its reply; nothing
    // for a request that never gets one.
    using Answer = std::function<std::optional<int>(const QByteArray& host, int nth)>;

    explicit ScriptedEchoNetwork(Answer answer, std::uint32_t speed = 10);
    ~ScriptedEchoNetwork() override;
    ScriptedEchoNetwork(const ScriptedEchoNetwork&) = delete;
    ScriptedEchoNetwork& operator=(const ScriptedEchoNetwork&) = delete;

    // Nothing while `refuse` is set: a machine without any echo facility.
    std::unique_ptr<EchoTransport> openTransport() override;
    std::uint32_t now() override { return now_; }

    bool refuse = false;
    // Runs for every request as it goes out, before its reply is scripted.
    std::function<void(const QByteArray& host, int nth)> onRequest;

    int requestsFor(const QByteArray& host) const { return counts_.value(host); }
    int totalRequests() const { return total_; }
    // Hosts that were sent at least one request.
    int hostsAsked() const { return static_cast<int>(counts_.size()); }

private:
    class Transport;
    struct Reply {
        Transport* transport;
        std::uint16_t sequence;
        std::uint32_t address;
    };

    void sent(Transport* transport, std::uint16_t sequence, std::uint32_t address);
    void forget(Transport* transport, std::optional<std::uint16_t> sequence);
    void advance();

    Answer answer_;
    std::uint32_t speed_;
    std::uint32_t now_;
    // Replies by when they arrive, as an offset from the clock's start (which never wraps).
    std::multimap<std::uint64_t, Reply> replies_;
    std::uint64_t elapsed_ = 0;
    QMap<QByteArray, int> counts_;
    int total_ = 0;
    QTimer clock_;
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

// The directory with a grid and favourites, recorders of its signals, settings and data in a
// temporary home, and the two list servers pointed where the test wants them.
class EngineRig {
public:
    EngineRig(const QByteArray& listServer1, const QByteArray& listServer2);
    // Replaces the directory and the favourites with new ones over the same grid and folder
    // (the old favourites are written first, the new ones read their file).
    void makeEngine();
    // Runs a pass over the genre and waits for its end; false when it did not end in time.
    bool refresh(int timeoutMs = 120000);
    QString dataFolder() const { return home.path() + QStringLiteral("/data/tunemark"); }
    // Command-line arguments that keep a companion server's side files in the home.
    QStringList serverArguments(const QString& address) const;
    // Messages shown to the person, as "caption: text": the errors passes ended with, shown
    // when they ended, as the application shows them.
    QStringList messages() const;

    TemporaryHome home;
    ScopedSeams seams;
    StationGridModel grid;
    std::unique_ptr<FavouritesStore> favourites;
    std::unique_ptr<StationDirectory> engine;
    std::unique_ptr<StatusRecorder> status;
    int genre = 1;
    QString totals;          // the summary of the last totalsChanged; empty before any
    QList<bool> passesEnded; // the aborted flag of every finished()
    // Texts that reached the person while a pass was still running: none, ever.
    QStringList shownDuringPass;
};

} // namespace tunemark::test
