// The alarm: at a time of day, once or on chosen weekdays, a station starts with its volume
// rising, whatever the network does.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace tunemark {

class StationPlayer;

struct AlarmStation {
    QByteArray key; // the favourite's station key; empty for the last station played
    QString name;
    QString url;
};

struct AlarmPlan {
    bool on = false;
    QTime at{7, 0};
    // Bit 0 Monday to bit 6 Sunday; none: once, at the next time the clock shows `at`.
    int days = 0;
    // The favourite to wake to; empty: the last station played.
    QByteArray station;

    friend bool operator==(const AlarmPlan&, const AlarmPlan&) = default;
};

// When a plan rings next, strictly after `after`; nothing when it is off.
std::optional<QDateTime> nextAlarmTime(const AlarmPlan& plan, const QDateTime& after);

// Runs on the wall clock seam (when) and the tick seam (how long), so tests run it on clocks
// of their own. The plan is kept in the settings; the alarm rings only while the program runs.
// Ringing, it plays the chosen station (or the last one) from silence, rising to the volume
// set over a minute; a station that does not play within 30 s gives way to the next
// favourite, and when none plays, to a tone the player makes itself. The person stopping the
// player ends the ringing.
class Alarm final : public QObject {
    Q_OBJECT
public:
    static constexpr int RiseMs = 60000;
    static constexpr int UnreachableMs = 30000;
    // A ring noticed this late (a busy or sleeping machine) still rings; later, it is missed.
    static constexpr int LateMs = 10 * 60000;
    static constexpr int StepMs = 1000;
    static constexpr int RiseStepMs = 200;
    static inline const QString ToneName = QStringLiteral("Alarm tone");
    // Made by mpv's own audio generator: a beep of 880 Hz, 0.3 s in every second, without end.
    static inline const QString ToneUrl = QStringLiteral(
        "av://lavfi:aevalsrc=exprs='0.5*sin(2*PI*880*t)*lt(mod(t\\,1)\\,0.3)':s=22050");

    explicit Alarm(StationPlayer& player, QObject* parent = nullptr);
    ~Alarm() override;

    // The favourites, in their order, with names and addresses; asked each time the alarm
    // rings and when the window offers the stations.
    void setFavourites(std::function<QList<AlarmStation>()> favourites);
    QList<AlarmStation> favourites() const;

    AlarmPlan plan() const { return plan_; }
    // Keeps the plan in the settings and counts to its next time from now.
    void setPlan(const AlarmPlan& plan);
    std::optional<QDateTime> nextRing() const { return next_; }

    // Ringing: trying the stations in turn, or rising.
    bool isRinging() const { return ringing_; }
    // Ringing, and a station (or the tone) plays: the volume rises.
    bool isRising() const { return ringing_ && playing_; }
    // What rings: the station being tried or playing, the tone.
    QString ringingStation() const { return ringingName_; }
    // The stations to try, in order: the chosen one (or the last one played), then the other
    // favourites.
    QList<AlarmStation> candidates() const;

signals:
    // The plan, its next time or the ringing changed.
    void changed();
    void rang();

private:
    void step();
    void ring();
    void tryCandidate();
    void playTone();
    void rise();
    void endRinging();
    void playerStateChanged();
    void schedule();

    StationPlayer& player_;
    std::function<QList<AlarmStation>()> favourites_;
    AlarmPlan plan_;
    std::optional<QDateTime> next_;
    QTimer timer_;
    bool ringing_ = false;
    bool playing_ = false; // the current candidate plays; the volume rises
    bool tone_ = false;
    bool switching_ = false; // the alarm itself changes the station
    QList<AlarmStation> candidates_;
    int candidate_ = 0;
    std::uint32_t since_ = 0; // the current try, or the rise, began
    QString ringingName_;
};

} // namespace tunemark
