#pragma once
// Time as the manager sees it: seconds of a steady clock for its timers, and the local wall
// clock for request signatures. Tests drive a ManualClock by hand.

#include "platform/protocol/velmora_time.h"

namespace Velmora {

class VelmoraClock {
  public:
    virtual ~VelmoraClock() = default;
    virtual double NowSeconds() const = 0;
    virtual Ticks LocalTicks() const = 0;
};

class SystemClock final : public VelmoraClock {
  public:
    double NowSeconds() const override;
    Ticks LocalTicks() const override { return LocalNowTicks(); }
};

class ManualClock final : public VelmoraClock {
  public:
    double NowSeconds() const override { return seconds_; }
    Ticks LocalTicks() const override {
        return startTicks_ + static_cast<Ticks>(seconds_ * kTicksPerSecond);
    }
    void Advance(double seconds) { seconds_ += seconds; }

  private:
    double seconds_ = 0;
    Ticks startTicks_ = LocalNowTicks();
};

}  // namespace Velmora
