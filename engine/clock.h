// Where the engine's time comes from. A World reads its Clock once per frame; the run loop also
// asks it to wait for the next frame. ManualClock is for tests (time moves only when told),
// SteadyClock for programs. Main thread only.
#pragma once

namespace engine {

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic seconds from an arbitrary origin.
    virtual double Now() const = 0;
    // Returns once Now() >= seconds (at once when that is already so).
    virtual void SleepUntil(double seconds) = 0;
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(double start = 0) : now_(start) {}
    double Now() const override { return now_; }
    void SleepUntil(double seconds) override {
        if (seconds > now_) now_ = seconds;
    }
    void Advance(double seconds) { now_ += seconds; }

  private:
    double now_;
};

class SteadyClock final : public Clock {
  public:
    double Now() const override;
    void SleepUntil(double seconds) override;
};

}  // namespace engine
