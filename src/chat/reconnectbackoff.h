#pragma once

#include <algorithm>
#include <chrono>

// How long to wait before the next connection attempt to a chat server. Without it a server
// that refuses connections is dialled again at once, forever.
namespace tunemark {

class ReconnectBackoff final {
public:
    using Duration = std::chrono::milliseconds;

    explicit ReconnectBackoff(Duration first = std::chrono::seconds(1),
                              Duration longest = std::chrono::seconds(60))
        : first_(first), longest_(longest) {}

    // The wait before the next attempt: none after a success (or at the start), then the first
    // delay after one failure, doubling with each further failure up to the longest.
    Duration nextDelay() const { return next_; }
    void attemptFailed() {
        next_ = std::min(next_ == Duration::zero() ? first_ : next_ * 2, longest_);
    }
    void succeeded() { next_ = Duration::zero(); }

private:
    Duration first_;
    Duration longest_;
    Duration next_ = Duration::zero();
};

} // namespace tunemark
