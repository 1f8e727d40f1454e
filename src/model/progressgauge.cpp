/*
 * Keeps a range and a position consistent: each setter goes through apply, which emits changed
 * only on a real difference.
 */
#include "model/progressgauge.h"

#include <algorithm>

namespace tunemark {

void ProgressGauge::setMinimum(int value) {
    // A maximum below the new minimum rises with it, since std::clamp needs minimum <= maximum.
    apply(value, std::max(value, maximum_), position_);
}

void ProgressGauge::setMaximum(int value) {
    apply(std::min(minimum_, value), value, position_);
}

void ProgressGauge::setPosition(int value) {
    apply(minimum_, maximum_, value);
}

void ProgressGauge::apply(int minimum, int maximum, int position) {
    position = std::clamp(position, minimum, maximum);
    if (minimum == minimum_ && maximum == maximum_ && position == position_)
        return;
    minimum_ = minimum;
    maximum_ = maximum;
    position_ = position;
    emit changed(minimum_, maximum_, position_);
}

} // namespace tunemark
