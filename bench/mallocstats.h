#pragma once

#include <cstddef>

// Peak heap bytes in use between start() and stop(). The benchmark program replaces malloc and
// friends to count them.
namespace mallocstats {
void start();
long long stop();
} // namespace mallocstats
