/*
 * One single-shot timer serves three deadlines in turn, and the phase says what its expiry means.
 * Registering ends in a time-out. Listening turns into Asking with a ping, and Asking either falls
 * back to Listening when something is heard or ends the watch.
 */
#include "chat/connectionwatchdog.h"

namespace tunemark {

ConnectionWatchdog::ConnectionWatchdog(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ConnectionWatchdog::expired);
}

void ConnectionWatchdog::startRegistering() {
    phase_ = Phase::Registering;
    timer_.start(limits_.registration);
}

void ConnectionWatchdog::registered() {
    phase_ = Phase::Listening;
    timer_.start(limits_.quiet);
}

void ConnectionWatchdog::heard() {
    // While registering, talk is no welcome: a server that chatters but never lets us in
    // still runs out of time.
    if (phase_ == Phase::Listening || phase_ == Phase::Asking) {
        phase_ = Phase::Listening;
        timer_.start(limits_.quiet);
    }
}

void ConnectionWatchdog::stop() {
    phase_ = Phase::Idle;
    timer_.stop();
}

void ConnectionWatchdog::expired() {
    switch (phase_) {
    case Phase::Idle:
        return;
    case Phase::Registering:
        // The phase is settled before the signal goes out, so a slot called directly may start the
        // watch again without it being undone here.
        phase_ = Phase::Idle;
        emit registrationTimedOut();
        return;
    case Phase::Listening:
        phase_ = Phase::Asking;
        timer_.start(limits_.answer);
        emit pingDue();
        return;
    case Phase::Asking:
        phase_ = Phase::Idle;
        emit silenceTimedOut();
        return;
    }
}

} // namespace tunemark
