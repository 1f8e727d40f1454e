// Watches the event loop of the thread it lives on: a timer due every millisecond, and the
// longest gap between two of its turns.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

class StallWatch {
public:
    // `onGap`, when given, hears every gap as it ends.
    explicit StallWatch(std::function<void(qint64)> onGap = {}) : onGap_(std::move(onGap)) {
        turns_.setTimerType(Qt::PreciseTimer);
        turns_.setInterval(1);
        QObject::connect(&turns_, &QTimer::timeout, [this] { turn(); });
    }
    void start() {
        longest_ = 0;
        sinceTurn_.start();
        turns_.start();
    }
    void stop() { turns_.stop(); }
    // Counts the time since the last turn, for work done outside the loop.
    void turn() {
        const qint64 gap = sinceTurn_.restart();
        if (onGap_)
            onGap_(gap);
        longest_ = std::max(longest_, gap);
    }
    qint64 longest() const { return longest_; }

private:
    std::function<void(qint64)> onGap_;
    QTimer turns_;
    QElapsedTimer sinceTurn_;
    qint64 longest_ = 0;
};
