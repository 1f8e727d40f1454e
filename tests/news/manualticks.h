#pragma once

#include "platform/seams.h"

#include <cstdint>

namespace tunemark::test {

// A tick count that moves only when the test says so, installed for the object's lifetime.
class ManualTicks final : public TickSource {
public:
    explicit ManualTicks(std::uint32_t start) : now_(start) { installTickSource(this); }
    ~ManualTicks() override { installTickSource(nullptr); }
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    std::uint32_t now() override { return now_; }
    void set(std::uint32_t now) { now_ = now; }
    void advance(std::uint32_t ms) { now_ += ms; }

private:
    std::uint32_t now_;
};

} // namespace tunemark::test
