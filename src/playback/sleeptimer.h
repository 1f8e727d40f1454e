// The sleep timer: the player stops after a set time, its last half minute fading out.
#pragma once

#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>

namespace tunemark {

class StationPlayer;

// Counts on the program's tick (platform/seams.h), so tests run it on a clock of their own. A
// reconnect of the stream or another station leaves it running; the person stopping the
// player, or the player giving up, cancels it. At the end it stops the player and puts the
// volume back, so the next station plays as loud as before.
class SleepTimer final : public QObject {
    Q_OBJECT
public:
    static constexpr int FadeMs = 30000;
    static constexpr std::array<int, 5> PresetMinutes{15, 30, 45, 60, 90};
    // A typed time reaches at most this far ahead.
    static constexpr int LongestMinutes = 24 * 60;
    // How often the timer looks at the clock: once a second to show the time left, more often
    // while it fades so the steps are not heard.
    static constexpr int StepMs = 1000;
    static constexpr int FadeStepMs = 200;

    explicit SleepTimer(StationPlayer& player, QObject* parent = nullptr);
    ~SleepTimer() override;

    // Starts afresh (one running is replaced); 0 or less stops the player at once.
    void start(qint64 milliseconds);
    void startMinutes(int minutes) { start(qint64(minutes) * 60000); }
    // Stops the count and any fade: the volume is back at once.
    void cancel();

    bool isRunning() const { return running_; }
    bool isFading() const;
    // Milliseconds until the player stops; 0 when the timer does not run.
    qint64 remainingMs() const;
    // The time left as the strip shows it: "14:59", or "1:04:59" from an hour on.
    QString remainingText() const;

signals:
    // Started, cancelled, ended, and each second while it runs.
    void changed();
    // The time was up and the player was stopped.
    void finished();

private:
    void step();
    void end();
    void playerStateChanged();

    StationPlayer& player_;
    QTimer timer_;
    bool running_ = false;
    bool stopping_ = false; // the timer itself is stopping the player
    std::uint32_t started_ = 0;
    std::uint32_t durationMs_ = 0;
};

// What the person typed for the sleep timer, as milliseconds from now: a number of minutes
// ("25"), or a clock time ("23:30", "7:05", the next time the clock shows it). Nothing for
// anything else, for no time at all or beyond SleepTimer::LongestMinutes.
std::optional<qint64> sleepDelayFromText(const QString& text, const QTime& now);

} // namespace tunemark
