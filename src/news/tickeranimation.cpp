// The ticker's timing: rest, slide, rise.
#include "news/tickeranimation.h"

#include <algorithm>

namespace tunemark {

void TickerAnimation::setItemCount(int count, std::uint32_t now) {
    count_ = std::max(count, 1);
    if (current_ >= count_ || next_ >= count_) {
        current_ = 0;
        next_ = 1 % count_;
        phase_ = Phase::Rest;
        phaseStart_ = now;
    }
    frame_ = {current_, next_, 0};
}

TickerFrame TickerAnimation::advance(std::uint32_t now, int lineHeight) {
    if (count_ == 0)
        return frame_;
    if (phase_ == Phase::Rest) {
        if (now - phaseStart_ <= RestMs) {
            frame_ = {current_, next_, 0};
            return frame_;
        }
        // The slide starts at the first look after the rest ran out, not at the moment it did.
        phase_ = Phase::Slide;
        phaseStart_ = now;
    }
    const int height = std::max(lineHeight, 1);
    int rise = height;
    if (phase_ == Phase::Slide) {
        const std::uint32_t pixels = (now - phaseStart_) / MsPerPixel;
        rise = int(std::min<std::uint32_t>(pixels, std::uint32_t(height)));
    }
    if (rise >= height) {
        // The next item has reached the top: it is the current one now, at rest.
        current_ = next_;
        next_ = (next_ + 1) % count_;
        phase_ = Phase::Rest;
        phaseStart_ = now;
        frame_ = {current_, next_, 0};
        return frame_;
    }
    frame_ = {current_, next_, rise, true};
    return frame_;
}

} // namespace tunemark
