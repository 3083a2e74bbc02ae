// Test support: the networking layer's clock held still until a test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/wire/clock.h"

namespace VlmNET::testing {

// Replaces the layer's clock for the life of the object; time moves only when told to, from
// any thread.
class ManualClock {
  public:
    explicit ManualClock(int64_t startMs = 63'000'000'000'000) : now_(startMs) {
        Clock::SetSource([this] { return now_.load() * 10000; });
    }
    ~ManualClock() { Clock::SetSource({}); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void Advance(int64_t ms) { now_ += ms; }
    int64_t now() const { return now_; }

  private:
    std::atomic<int64_t> now_;
};

}  // namespace VlmNET::testing
