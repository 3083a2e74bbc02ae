#include "engine/random.h"

#include <algorithm>
#include <random>

#include "engine/log.h"

namespace engine {

namespace {

uint64_t RotateLeft(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// splitmix64 spreads any seed, 0 included, over the four state words (xoshiro's state must not
// be all zero, and nearby seeds must not give related sequences).
uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t DeviceSeed() {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace

Random::Random(const Log& log) : Random(log, DeviceSeed()) {}

Random::Random(const Log& log, uint64_t seed) : log_(log) {
    Seed(seed);
}

void Random::Seed(uint64_t seed) {
    seed_ = seed;
    for (uint64_t& word : state_) word = SplitMix64(seed);
}

uint64_t Random::NextU64() {
    // xoshiro256**
    const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) {
        WarnEmptyRange(minInclusive, maxExclusive);
        return minInclusive;
    }
    const uint64_t span =
        static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Draws below 2^64 mod span would make the low values more likely: draw again (the chance
    // is below 2^-32 per draw, since span < 2^32).
    const uint64_t threshold = (0 - span) % span;
    uint64_t draw = NextU64();
    while (draw < threshold) draw = NextU64();
    return static_cast<int>(minInclusive + static_cast<int64_t>(draw % span));
}

float Random::Value() {
    // 24 bits: every value a float holds exactly, spread evenly over [0, 1].
    constexpr double kTop = (1 << 24) - 1;
    return static_cast<float>(static_cast<double>(NextU64() >> 40) / kTop);
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (!(maxInclusive >= minInclusive)) {
        WarnEmptyRange(minInclusive, maxInclusive);
        return minInclusive;
    }
    // In double, so that a span wider than the largest float stays finite.
    const double span = static_cast<double>(maxInclusive) - minInclusive;
    const auto value = static_cast<float>(minInclusive + span * Value());
    return std::clamp(value, minInclusive, maxInclusive);
}

void Random::WarnEmptyRange(double min, double max) {
    if (warnedEmpty_) return;
    warnedEmpty_ = true;
    log_.Warning("Random: empty range from {} to {}; answering its lower bound", min, max);
}

}  // namespace engine
