/*
 * Counts down to stopping the player, and fades the sound out over the last stretch. Each step
 * works out the time left from the tick clock, not from the timer's intervals, so late wake-ups do
 * not add up. It then arms the timer for the next step, until none is left and the player is
 * stopped. A stop, pause or failure that comes from elsewhere cancels the countdown.
 */
#include "playback/sleeptimer.h"

#include "platform/seams.h"
#include "playback/stationplayer.h"

#include <QRegularExpression>

#include <algorithm>

namespace tunemark {

SleepTimer::SleepTimer(StationPlayer& player, QObject* parent) : QObject(parent), player_(player) {
    // Single shot, because step() chooses a new interval each time.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SleepTimer::step);
    connect(&player_, &StationPlayer::stateChanged, this, &SleepTimer::playerStateChanged);
}

// The player must outlive this object, which gives back full level so that a fade cut short does
// not stay.
SleepTimer::~SleepTimer() {
    if (running_)
        player_.setFadeLevel(1);
}

void SleepTimer::start(qint64 milliseconds) {
    running_ = true;
    started_ = tickNow();
    // Clamped while still 64 bits wide, so a negative delay becomes 0 and ends at once instead of
    // wrapping to a huge one.
    durationMs_ =
        std::uint32_t(std::clamp<qint64>(milliseconds, 0, qint64(LongestMinutes) * 60000));
    // A restart during a fade returns to full level before step() judges the new time.
    player_.setFadeLevel(1);
    step();
}

void SleepTimer::cancel() {
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    player_.setFadeLevel(1);
    emit changed();
}

bool SleepTimer::isFading() const {
    return running_ && remainingMs() <= FadeMs;
}

qint64 SleepTimer::remainingMs() const {
    if (!running_)
        return 0;
    const std::uint32_t elapsed = ticksSince(started_);
    // Compared before subtracting, as a late wake-up would wrap the unsigned difference.
    return elapsed >= durationMs_ ? 0 : qint64(durationMs_ - elapsed);
}

QString SleepTimer::remainingText() const {
    // Rounded up: the last second reads 0:01, not 0:00.
    const qint64 seconds = (remainingMs() + 999) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QLatin1Char zero('0');
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, zero);
}

void SleepTimer::step() {
    if (!running_)
        return;
    const qint64 left = remainingMs();
    if (left == 0) {
        end();
        return;
    }
    if (left <= FadeMs) {
        player_.setFadeLevel(double(left) / FadeMs);
        timer_.start(FadeStepMs);
    } else {
        // Wake when the shown second turns, or when the fade begins.
        const qint64 toNextSecond = (left - 1) % 1000 + 1;
        // With 61500 ms left the second turns in 500 ms. Here left is above FadeMs, so the
        // interval is at least 1.
        timer_.start(int(std::min<qint64>({StepMs, toNextSecond, left - FadeMs})));
    }
    emit changed();
}

void SleepTimer::end() {
    running_ = false;
    timer_.stop();
    // Keeps playerStateChanged() from taking the timer's own stop for one from elsewhere.
    stopping_ = true;
    player_.stop();
    stopping_ = false;
    // After the stop: mpv takes its commands in order, so the station does not come back
    // loud for a moment.
    player_.setFadeLevel(1);
    emit changed();
    emit finished();
}

void SleepTimer::playerStateChanged() {
    if (stopping_ || !running_)
        return;
    using State = StationPlayer::State;
    const State state = player_.state();
    if (state == State::Stopped || state == State::Paused || state == State::Failed)
        cancel();
}

// "90" is a delay in minutes, "7:05" or "7.05" the next time the clock shows it.
std::optional<qint64> sleepDelayFromText(const QString& text, const QTime& now) {
    const QString typed = text.trimmed();
    static const QRegularExpression minutesPattern(QStringLiteral("^(\\d{1,4})$"));
    static const QRegularExpression clockPattern(QStringLiteral("^(\\d{1,2})[:.](\\d{2})$"));
    if (const auto match = minutesPattern.match(typed); match.hasMatch()) {
        const int minutes = match.captured(1).toInt();
        if (minutes < 1 || minutes > SleepTimer::LongestMinutes)
            return std::nullopt;
        return qint64(minutes) * 60000;
    }
    if (const auto match = clockPattern.match(typed); match.hasMatch()) {
        const QTime at(match.captured(1).toInt(), match.captured(2).toInt());
        if (!at.isValid() || !now.isValid())
            return std::nullopt;
        qint64 ms = now.msecsTo(at);
        // At 23:30, "7:00" gives -59400000, and a day more makes 27000000, or 7.5 hours. The
        // present moment itself means tomorrow.
        if (ms <= 0)
            ms += qint64(24) * 3600 * 1000;
        return ms;
    }
    return std::nullopt;
}

} // namespace tunemark
