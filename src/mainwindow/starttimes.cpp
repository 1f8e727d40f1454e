/*
 * Times a start by filtering the paint events of the window and of its grid. The first paint of
 * the window, and the first of the grid for which listShown_ says yes, each set a flag, take their
 * filter off and queue a log line. A line that finds both flags set has the object delete itself.
 */
#include "mainwindow/starttimes.h"

#include <QEvent>
#include <QWidget>

namespace tunemark {

// Silent at every level until --verbose lets the parts' logs through.
Q_LOGGING_CATEGORY(startLog, "tunemark.verbose.start", QtFatalMsg)

void StartTimes::watch(QWidget& window, QWidget& grid, std::function<bool()> listShown,
                       Clock::time_point started) {
    // Nothing keeps the pointer: the window is the object's parent, so it frees the object if a
    // line never comes.
    if (startLog().isInfoEnabled())
        new StartTimes(window, grid, std::move(listShown), started);
}

StartTimes::StartTimes(QWidget& window, QWidget& grid, std::function<bool()> listShown,
                       Clock::time_point started)
    : QObject(&window), window_(window), grid_(grid), listShown_(std::move(listShown)),
      started_(started) {
    window_.installEventFilter(this);
    grid_.installEventFilter(this);
}

bool StartTimes::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (watched == &window_ && !windowTold_) {
            windowTold_ = true;
            window_.removeEventFilter(this);
            tellSoon("Window painted");
        } else if (watched == &grid_ && !listTold_ && listShown_()) {
            listTold_ = true;
            grid_.removeEventFilter(this);
            tellSoon("Genre list shown");
        }
    }
    return QObject::eventFilter(watched, event);
}

void StartTimes::tellSoon(const char* what) {
    QMetaObject::invokeMethod(
        this,
        [this, what] {
            const Clock::time_point now = Clock::now();
            const double sinceStart =
                std::chrono::duration<double, std::milli>(now - started_).count();
            const double monotonic =
                std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
            qCInfo(startLog, "%s %.0f ms after start (monotonic clock %.3f ms)", what,
                   sinceStart, monotonic);
            // A flag is set just before its line is queued, so with both set the other line is
            // already written or waits ahead of the deletion.
            if (windowTold_ && listTold_)
                deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace tunemark
