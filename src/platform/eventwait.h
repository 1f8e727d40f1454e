#pragma once

#include <functional>

class QEventLoop;

namespace tunemark {

enum class WaitResult {
    Done,              // the condition held
    ApplicationEnding, // the application is leaving its event loops; stop whatever is waited for
};

// The one way the GUI thread waits for something while the window stays responsive: an event
// loop that re-checks a condition on a timer and whenever Wake() is called. The condition is
// also the place for work that must happen on every round (draining results, moving a gauge).
class EventWait {
public:
    explicit EventWait(int pollMilliseconds);
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    // Returns once done() is true, or at once when the application is ending.
    WaitResult until(const std::function<bool()>& done);

    // Re-checks the condition now; connect the signals that can end a wait to this.
    void wake();

private:
    int pollMs_;
    QEventLoop* loop_ = nullptr;
    const std::function<bool()>* done_ = nullptr;
    bool satisfied_ = false;
};

} // namespace tunemark
