#pragma once

// The status queries of one refresh pass, all on the thread that runs the pass: each listed
// station's host looked up when it is a name, its two echoes sent through the pass's echo
// scheduler, and its row handed on once they are over. Nothing waits: lookups report through
// QHostInfo, echoes through the scheduler, and the answer time of a station that cannot be
// reached is a timer.
#include "model/station.h"
#include "platform/echoscheduler.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

class QHostInfo;

namespace tunemark {

// A station counts as answering when its address is known and its port is a port; its row shows
// the list's texts and the second echo's round trip. A station that does not answer is given the
// answer time twice, sends its two echoes after each (they count for the ping limit), and shows
// no round trip.
class StationQueries final : public QObject {
    Q_OBJECT
public:
    // Host names looked up at one time; the rest wait their turn in list order.
    static constexpr int MaxLookups = 10;
    static constexpr int AnswerWaitMs = 2000;
    static constexpr int Attempts = 2;
    static constexpr int EchoesPerAttempt = 2;
    // With the ping limit on, no echo is sent once more than this many of the pass have failed.
    static constexpr int FailedEchoLimit = 5;

    // The list must outlive this object. The ping limit is on while a proxy is in use: echoes
    // then mostly fail, and each would cost its time-out.
    StationQueries(const StationList& list, std::unique_ptr<EchoScheduler> echoes, bool pingLimit,
                   QObject* parent = nullptr);
    // Drops the lookups and echoes still out; nothing is reported after this.
    ~StationQueries() override;

    // Queries every station of the list. Nothing is reported from inside this call.
    void start();
    int stationsDone() const { return done_; }
    int lookupsInFlight() const { return lookupsInFlight_; }
    const EchoScheduler& echoes() const { return *echoes_; }

signals:
    // The station of list entry `row` is measured, with its row as the grid shows it.
    void stationDone(int row, const tunemark::StationRow& stationRow);
    // Every station is measured.
    void finished();

private:
    struct Wait {
        QDeadlineTimer deadline;
        int row = 0;
        int attempt = 1;
        EchoScheduler::Job echoes;
    };

    void startLookups();
    void lookedUp(int row, const QHostInfo& info);
    void measure(int row, std::optional<std::uint32_t> address);
    void waitForAnswer(Wait wait);
    void answerTimeOver();
    void stationMeasured(int row, std::int32_t ping);

    const StationList& list_;
    std::unique_ptr<EchoScheduler> echoes_;
    std::vector<int> lookupQueue_; // rows whose host is a name, in list order
    std::size_t nextLookup_ = 0;
    int lookupsInFlight_ = 0;
    QSet<int> lookupIds_;
    // Stations that do not answer, in the order their answer time ends.
    std::deque<Wait> waits_;
    QTimer waitTimer_;
    int done_ = 0;
};

} // namespace tunemark
