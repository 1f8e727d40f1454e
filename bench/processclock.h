// Process time for the benchmarks that measure what running costs, and the harness's way of
// letting the application run meanwhile.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

// User and system time of this process so far, every thread included.
inline double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The harness's own loop: runs the application's events for a while.
inline void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
