// How long a start took until the person saw something: with the log "tunemark.verbose.start"
// on (--verbose, or QT_LOGGING_RULES="tunemark.verbose.start.info=true"), one line once the
// window was first painted and one once its grid first showed a list's stations. Each gives the
// milliseconds since main() began and the reading of the monotonic clock (CLOCK_MONOTONIC),
// which another process, such as the start-up benchmark, compares with its own.
#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <chrono>
#include <functional>

class QWidget;

namespace tunemark {

Q_DECLARE_LOGGING_CATEGORY(startLog)

class StartTimes final : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    // Watches the window and the grid's viewport until both lines are written, then goes; with
    // the log off it does nothing at all. listShown says whether the grid holds a list's
    // stations.
    static void watch(QWidget& window, QWidget& grid, std::function<bool()> listShown,
                      Clock::time_point started);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StartTimes(QWidget& window, QWidget& grid, std::function<bool()> listShown,
               Clock::time_point started);
    // Written once the paint under way is on the screen, in the next turn of the event loop.
    void tellSoon(const char* what);

    QWidget& window_;
    QWidget& grid_;
    std::function<bool()> listShown_;
    Clock::time_point started_;
    bool windowTold_ = false;
    bool listTold_ = false;
};

} // namespace tunemark
