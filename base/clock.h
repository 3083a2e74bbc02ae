// Clock: where every layer's time comes from. Whatever reads time (servers, clients, lobby links,
// the platform client, an engine World) is handed one at construction; SystemClock is the
// default, ManualClock the tests' clock that moves only when told.
//
// Two readings: Now() is monotonic seconds from an arbitrary origin (intervals, frames,
// time-outs); UtcTicks() is the wall clock in 100-ns ticks since 0001-01-01 UTC (times that
// go on the wire or into signatures). Both clocks are safe to read from any thread.
//
// Header-only, so that every module (including those that share nothing else) can use it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace vlm {

// 100-ns ticks between 0001-01-01 and 1970-01-01.
inline constexpr int64_t kUnixEpochTicks = 621355968000000000LL;
inline constexpr int64_t kTicksPerSecond = 10'000'000;

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic seconds from an arbitrary origin.
    virtual double Now() const = 0;
    // UTC now in 100-ns ticks since 0001-01-01.
    virtual int64_t UtcTicks() const = 0;
    // Returns once Now() >= seconds (at once when that is already so).
    virtual void SleepUntil(double seconds) = 0;

    // UTC now in milliseconds since 0001-01-01.
    int64_t UtcMilliseconds() const { return UtcTicks() / 10000; }
    // Now() in whole milliseconds.
    int64_t NowMilliseconds() const { return static_cast<int64_t>(Now() * 1000); }
};

class SystemClock final : public Clock {
  public:
    double Now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t UtcTicks() const override {
        using namespace std::chrono;
        return kUnixEpochTicks + duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    }
    void SleepUntil(double seconds) override {
        const double wait = seconds - Now();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }

    // The default of everything that takes a clock. Stateless, so one serves the process.
    static SystemClock& Instance() {
        static SystemClock clock;
        return clock;
    }
};

// Time that moves only when told (Advance, or SleepUntil, which jumps), from any thread.
class ManualClock final : public Clock {
  public:
    // UTC of a fixed day (1997-05-01), so that runs repeat.
    static constexpr int64_t kDefaultUtcStart = 630'000'000'000'000'000LL;

    explicit ManualClock(double start = 0, int64_t utcStartTicks = kDefaultUtcStart)
        : start_(start), now_(start), utcStart_(utcStartTicks) {}
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double Now() const override { return now_.load(); }
    int64_t UtcTicks() const override {
        return utcStart_ + static_cast<int64_t>((now_.load() - start_) * kTicksPerSecond + 0.5);
    }
    void SleepUntil(double seconds) override {
        double seen = now_.load();
        while (seconds > seen && !now_.compare_exchange_weak(seen, seconds)) {
        }
    }
    void Advance(double seconds) {
        double seen = now_.load();
        while (!now_.compare_exchange_weak(seen, seen + seconds)) {
        }
    }
    void AdvanceMilliseconds(int64_t ms) { Advance(static_cast<double>(ms) / 1000); }

  private:
    const double start_;
    std::atomic<double> now_;
    const int64_t utcStart_;
};

}  // namespace vlm
