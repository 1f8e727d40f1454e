#pragma once

#include <cstddef>

// Peak heap bytes in use between start() and stop(). The benchmark program replaces malloc and
// friends to count them. A station list's large regions come from the system instead of malloc;
// what they took between start() and stop() is added, since nothing measured gives them back
// before it ends (a parse), so what they hold at stop() is their peak.
namespace mallocstats {
void start();
long long stop();
} // namespace mallocstats
