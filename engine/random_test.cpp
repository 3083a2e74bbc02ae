/*
 * Checks that the seeded random source gives repeatable sequences and that its ranges hold their
 * limits. The sequence tests compare draws with pinned numbers, with a second source on the same
 * seed and across Worlds. The range tests sample many draws against the bounds, then ask for empty
 * ranges and count the log lines. Seeds are fixed wherever drawn values are checked, so those
 * results don't vary between runs.
 */
#include "engine/random.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::LogLines;

std::vector<int> Draws(Random& random, int count, int min, int max) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(random.Range(min, max));
    return out;
}

// Pinned: any change of generator, seeding or range mapping breaks reproducible runs.
TEST(RandomSequence, IsPinnedForASeed) {
    Log log;
    Random random(log, 42);
    // Braced initialisers are evaluated left to right, so the three draws land in sequence order.
    EXPECT_THAT((std::vector<uint64_t>{random.NextU64(), random.NextU64(), random.NextU64()}),
                ElementsAre(0x15780b2e0c2ec716ULL, 0x6104d9866d113a7eULL, 0xae17533239e499a1ULL));
    // Reseeding rewinds to the first output above: 0x15780b2e0c2ec716 modulo 100 is 42, the first
    // value expected here.
    random.Seed(42);
    EXPECT_THAT(Draws(random, 8, 0, 100), ElementsAre(42, 2, 9, 93, 76, 84, 54, 7));
    EXPECT_EQ(random.seed(), 42u);
}

TEST(RandomSequence, SameSeedRepeatsAndOtherSeedsDiffer) {
    Log log;
    Random a(log, 7), b(log, 7), c(log, 8);
    auto first = Draws(a, 50, -1000, 1000);
    EXPECT_EQ(first, Draws(b, 50, -1000, 1000));
    EXPECT_NE(first, Draws(c, 50, -1000, 1000));
    a.Seed(7);
    EXPECT_EQ(first, Draws(a, 50, -1000, 1000));
}

TEST(RandomSequence, WorldsHaveIndependentSources) {
    World one, two;
    one.random().Seed(5);
    two.random().Seed(5);
    // Drawing from one World does not move the other's sequence.
    for (int i = 0; i < 10; ++i) one.random().NextU64();
    Random reference(one.log(), 5);
    EXPECT_EQ(two.random().NextU64(), reference.NextU64());

    // Unseeded Worlds start from different system seeds.
    World three, four;
    // These seeds come from the system's random device, so the check rests on two 64-bit values
    // not colliding.
    EXPECT_NE(three.random().seed(), four.random().seed());
}

TEST(RandomRanges, StayInBoundsAndReachBothEnds) {
    Log log;
    Random random(log, 1);
    struct Case {
        int min, max;
    };
    for (Case c : {Case{0, 2}, Case{-3, 4}, Case{5, 6}, Case{std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()}}) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max);
        bool sawMin = false, sawLast = false;
        for (int i = 0; i < 2000; ++i) {
            int v = random.Range(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.max);
            sawMin |= v == c.min;
            // The upper bound is exclusive, so max - 1 is the last reachable value; for 5..6 it is
            // also the minimum.
            sawLast |= v == c.max - 1;
        }
        // Widened first, since the full int span, 4294967295, overflows int. Only short spans can
        // be expected to hit both ends in 2000 draws.
        if (static_cast<int64_t>(c.max) - c.min < 100) {
            EXPECT_TRUE(sawMin && sawLast);
        }
    }

    float low = 1, high = 0;
    for (int i = 0; i < 5000; ++i) {
        float v = random.Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        low = std::min(low, v);
        high = std::max(high, v);
        float r = random.Range(-2.5f, 7.25f);
        ASSERT_GE(r, -2.5f);
        ASSERT_LE(r, 7.25f);
    }
    EXPECT_LT(low, 0.01f);
    EXPECT_GT(high, 0.99f);

    // A span wider than the largest float stays finite.
    float widest = std::numeric_limits<float>::max();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(random.Range(-widest, widest)));
    // Equal bounds pass the float form's check and still use up a draw, unlike Range(5, 5) for
    // ints.
    EXPECT_EQ(random.Range(3.5f, 3.5f), 3.5f);  // a single point is not empty
}

TEST(RandomRanges, EmptyRangeAnswersTheLowerBoundAndWarnsOnce) {
    // Declared before the log, so it outlives the sink that refers to it.
    LogLines lines;
    Log log;
    log.SetSink([&](LogLevel level, std::string_view text) {
        lines.lines.push_back(fmt::format("{}: {}", LogLevelName(level), text));
    });
    Random random(log, 3);
    EXPECT_EQ(random.Range(5, 5), 5);
    EXPECT_EQ(random.Range(9, 2), 9);
    EXPECT_EQ(random.Range(std::numeric_limits<int>::max(), std::numeric_limits<int>::min()),
              std::numeric_limits<int>::max());
    EXPECT_EQ(random.Range(4.0f, 1.0f), 4.0f);
    // A comparison with NaN is false, which sends this range down the empty path.
    EXPECT_EQ(random.Range(0.0f, std::nanf("")), 0.0f);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_TRUE(lines.Contains("Warning: Random: empty range from 5 to 5"));

    // Empty ranges draw nothing: the sequence goes on where it was.
    Random fresh(log, 3);
    EXPECT_EQ(random.NextU64(), fresh.NextU64());
}

}  // namespace
}  // namespace engine
