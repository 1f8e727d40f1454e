#pragma once

#include <cstdint>

// Where the ticker's items stand at a given moment, computed from elapsed time so a late timer
// tick never slows the slide. Knows nothing of painting: the panel draws what frame() says.
namespace tunemark {

struct TickerFrame {
    int current = 0; // the item at the top, or leaving it
    int next = 0;    // the item rising from below while current leaves
    int rise = 0;    // pixels current has moved up; 0 while it rests
    // Resting, only current is drawn; sliding, next is drawn below it even before it moves.
    bool sliding = false;

    friend bool operator==(const TickerFrame&, const TickerFrame&) = default;
};

class TickerAnimation {
public:
    static constexpr std::uint32_t RestMs = 3000;
    static constexpr std::uint32_t MsPerPixel = 200;

    // A new document of that many items (at least one). Indices the new document cannot hold
    // restart the cycle at its first item with a full rest; valid ones carry on.
    void setItemCount(int count, std::uint32_t now);
    int itemCount() const { return count_; }

    // Moves the items on to `now` and returns what to draw; lineHeight is the height of one
    // item in pixels. Until the first document, and on the first call after it, the animation
    // stands at the end of a slide: the next item takes the top at once and starts its rest.
    TickerFrame advance(std::uint32_t now, int lineHeight);
    TickerFrame frame() const { return frame_; }

private:
    enum class Phase { Start, Rest, Slide };

    Phase phase_ = Phase::Start;
    std::uint32_t phaseStart_ = 0;
    int count_ = 0;
    int current_ = 0;
    int next_ = 0;
    TickerFrame frame_;
};

} // namespace tunemark
