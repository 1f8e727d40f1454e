#include "platform/eventwait.h"

#include <QEventLoop>
#include <QTimer>

namespace tunemark {

EventWait::EventWait(int pollMilliseconds) : pollMs_(pollMilliseconds) {}

WaitResult EventWait::until(const std::function<bool()>& done) {
    if (done())
        return WaitResult::Done;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs_);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this] { wake(); });
    loop_ = &loop;
    done_ = &done;
    satisfied_ = false;
    poll.start();
    // When the application leaves its loops (QCoreApplication::exit), exec() returns without
    // our condition having ended it, and any later exec() returns at once: report that instead
    // of spinning.
    loop.exec();
    loop_ = nullptr;
    done_ = nullptr;
    return satisfied_ ? WaitResult::Done : WaitResult::ApplicationEnding;
}

void EventWait::wake() {
    if (!loop_ || satisfied_)
        return;
    if ((*done_)()) {
        satisfied_ = true;
        loop_->exit(0);
    }
}

} // namespace tunemark
