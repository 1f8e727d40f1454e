/*
 * Finds the next alarm time, then wakes the person by fading in a station, moving on to others and
 * at last to a tone when one does not play. One single-shot timer serves two phases, told apart by
 * ringing_: step() compares the wall clock with next_ while waiting, and hands over to rise()
 * while ringing. Full level, or a stop by the person, leads to endRinging(), which goes back to
 * waiting. Timeouts and the fade are measured in ticks, not wall time.
 */
#include "playback/alarm.h"

#include "model/settings.h"
#include "platform/seams.h"
#include "playback/stationplayer.h"

#include <QTimeZone>

#include <algorithm>

namespace tunemark {
namespace {

AlarmPlan storedPlan() {
    AlarmPlan plan;
    plan.on = readSetting(setting::AlarmOn);
    const QTime at = QTime::fromString(QString::fromLatin1(readSetting(setting::AlarmTime)),
                                       QStringLiteral("HH:mm"));
    if (at.isValid())
        plan.at = at;
    plan.days = readSetting(setting::AlarmDays) & 0x7f;
    plan.station = readSetting(setting::AlarmStation);
    return plan;
}

} // namespace

// The result lies strictly after `after`: a Monday plan (days 1) for 07:00, asked on a Monday at
// 07:00, passes over day 0 as equal and finds day 7.
std::optional<QDateTime> nextAlarmTime(const AlarmPlan& plan, const QDateTime& after) {
    if (!plan.on || !plan.at.isValid())
        return std::nullopt;
    const QTime at(plan.at.hour(), plan.at.minute());
    // Eight days ahead at most: the same weekday next week is the furthest a plan can be.
    for (int day = 0; day <= 7; ++day) {
        const QDate date = after.date().addDays(day);
        // Bit 0 is Monday: a Wednesday has dayOfWeek 3 and tests bit 2, value 4. An empty mask
        // takes any day.
        if (plan.days != 0 && !(plan.days & (1 << (date.dayOfWeek() - 1))))
            continue;
        const QDateTime when(date, at, after.timeZone());
        // A time the clock skips (the start of summer time) rings when the clock gets there.
        if (when > after)
            return when;
    }
    return std::nullopt;
}

Alarm::Alarm(StationPlayer& player, QObject* parent)
    : QObject(parent), player_(player), plan_(storedPlan()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Alarm::step);
    connect(&player_, &StationPlayer::stateChanged, this, &Alarm::playerStateChanged);
    // The last station is what wakes the person when no favourite is chosen, also after a
    // restart.
    connect(&player_, &StationPlayer::stationChanged, this, [this] {
        // The tone is left out, or a fallback ring would replace the remembered station.
        if (player_.hasStation() && player_.stationUrl() != ToneUrl) {
            writeSetting(setting::LastStationName, player_.stationName().toUtf8());
            writeSetting(setting::LastStationUrl, player_.stationUrl().toUtf8());
        }
    });
    schedule();
}

Alarm::~Alarm() {
    if (ringing_)
        player_.setFadeLevel(1);
}

void Alarm::setFavourites(std::function<QList<AlarmStation>()> favourites) {
    favourites_ = std::move(favourites);
}

QList<AlarmStation> Alarm::favourites() const {
    return favourites_ ? favourites_() : QList<AlarmStation>();
}

void Alarm::setPlan(const AlarmPlan& plan) {
    plan_ = plan;
    plan_.days &= 0x7f;
    writeSetting(setting::AlarmOn, plan_.on);
    writeSetting(setting::AlarmTime, plan_.at.toString(QStringLiteral("HH:mm")).toLatin1());
    writeSetting(setting::AlarmDays, plan_.days);
    writeSetting(setting::AlarmStation, plan_.station);
    schedule();
}

void Alarm::schedule() {
    next_ = nextAlarmTime(plan_, wallNow());
    // While ringing the timer belongs to rise(); endRinging() starts it again for the new next_.
    if (!ringing_) {
        if (next_)
            timer_.start(StepMs);
        else
            timer_.stop();
    }
    emit changed();
}

// A chosen favourite that is gone counts as none chosen, so the last station leads instead; the
// other favourites follow, each URL once.
QList<AlarmStation> Alarm::candidates() const {
    const QList<AlarmStation> all = favourites();
    QList<AlarmStation> list;
    const auto chosen = std::find_if(all.begin(), all.end(), [this](const AlarmStation& s) {
        return !plan_.station.isEmpty() && s.key.compare(plan_.station, Qt::CaseInsensitive) == 0;
    });
    if (chosen != all.end()) {
        list << *chosen;
    } else {
        const QString url = QString::fromUtf8(readSetting(setting::LastStationUrl));
        if (!url.isEmpty())
            list << AlarmStation{{}, QString::fromUtf8(readSetting(setting::LastStationName)), url};
    }
    for (const AlarmStation& s : all)
        if (std::none_of(list.begin(), list.end(),
                         [&](const AlarmStation& c) { return c.url == s.url; }))
            list << s;
    return list;
}

void Alarm::step() {
    if (ringing_) {
        rise();
        return;
    }
    if (!next_)
        return;
    const QDateTime now = wallNow();
    if (now >= *next_) {
        // After a sleep or a clock change the time may be long past; beyond LateMs it does not
        // ring.
        const bool inTime = next_->msecsTo(now) <= LateMs;
        if (plan_.days == 0) {
            // A plan for once is done, rung or missed.
            AlarmPlan done = plan_;
            done.on = false;
            // A plan that is off has no next time, so this empties next_ and stops the timer;
            // ring() starts it again.
            setPlan(done);
        } else {
            next_ = nextAlarmTime(plan_, std::max(now, *next_));
            emit changed();
        }
        if (inTime) {
            ring();
            return;
        }
    }
    if (next_)
        timer_.start(StepMs);
}

void Alarm::ring() {
    ringing_ = true;
    candidates_ = candidates();
    candidate_ = 0;
    emit rang();
    tryCandidate();
    timer_.start(RiseStepMs);
}

void Alarm::tryCandidate() {
    playing_ = false;
    since_ = tickNow();
    player_.setFadeLevel(0);
    // A Stopped or Paused state reported while play() runs belongs to the change of station;
    // without the flag playerStateChanged() would take it for the person's stop.
    switching_ = true;
    if (candidate_ < candidates_.size()) {
        const AlarmStation& station = candidates_.at(candidate_);
        ringingName_ = station.name.isEmpty() ? station.url : station.name;
        player_.play(ringingName_, station.url);
    } else {
        tone_ = true;
        ringingName_ = ToneName;
        player_.play(ToneName, ToneUrl);
    }
    switching_ = false;
    emit changed();
}

void Alarm::rise() {
    using State = StationPlayer::State;
    const State state = player_.state();
    // Until the player plays, since_ is the start of the attempt; from then on, the start of the
    // fade. The tone is the last resort, so neither failure nor timeout moves on from it.
    if (!playing_) {
        if (state == State::Playing) {
            playing_ = true;
            since_ = tickNow();
        } else if (!tone_ && (state == State::Failed || ticksSince(since_) >= UnreachableMs)) {
            ++candidate_;
            tryCandidate();
            timer_.start(RiseStepMs);
            return;
        }
    }
    if (playing_) {
        // Taken from elapsed ticks, so late timer steps do not stretch the fade: a quarter of
        // RiseMs gives 0.25.
        const double level = std::min(1.0, double(ticksSince(since_)) / RiseMs);
        player_.setFadeLevel(level);
        if (level >= 1) {
            endRinging();
            return;
        }
    }
    timer_.start(RiseStepMs);
}

void Alarm::endRinging() {
    ringing_ = false;
    playing_ = false;
    tone_ = false;
    // A stop part way through the fade would otherwise leave the next station quiet.
    player_.setFadeLevel(1);
    ringingName_.clear();
    timer_.stop();
    if (next_)
        timer_.start(StepMs);
    emit changed();
}

void Alarm::playerStateChanged() {
    using State = StationPlayer::State;
    const State state = player_.state();
    // The person stopped it: awake.
    if (ringing_ && !switching_ && (state == State::Stopped || state == State::Paused))
        endRinging();
}

} // namespace tunemark
