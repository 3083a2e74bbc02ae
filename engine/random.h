// Random: the seeded random source of one World (World::random()). Game code draws every
// random choice from its World's source, so a run started from the same seed makes the same
// choices on every platform and standard library: the generator is xoshiro256** seeded through
// splitmix64, and ranges are mapped without modulo bias by code of our own (never the standard
// distributions, whose output differs between libraries). Main thread only, like the World.
#pragma once

#include <cstdint>

namespace engine {

class Log;

class Random {
  public:
    // Seeded from std::random_device; call Seed for a reproducible sequence. `log` must outlive
    // the source.
    explicit Random(const Log& log);
    Random(const Log& log, uint64_t seed);
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    // Restarts the sequence: the same seed gives the same draws from here on.
    void Seed(uint64_t seed);
    // The seed of the current sequence (to print for reproducing a run).
    uint64_t seed() const { return seed_; }

    // Uniform in [minInclusive, maxExclusive). An empty range (max <= min) answers min
    // without drawing; the first one asked of this source logs a warning.
    int Range(int minInclusive, int maxExclusive);
    // Uniform in [minInclusive, maxInclusive]. An empty range (max < min, or a NaN bound)
    // answers min like the int form.
    float Range(float minInclusive, float maxInclusive);
    // Uniform in [0, 1], both ends included.
    float Value();
    // 64 uniform bits, for seeding other generators.
    uint64_t NextU64();

  private:
    // Logs the first empty range asked of this source; the later ones answer silently.
    void WarnEmptyRange(double min, double max);

    const Log& log_;
    uint64_t seed_ = 0;
    uint64_t state_[4] = {};
    bool warnedEmpty_ = false;
};

}  // namespace engine
