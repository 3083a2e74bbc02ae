/*
 * Checks with hand-made times how PingStats pairs answers with pings, and what it reports when
 * there is nothing to pair.
 */
#include "bench/relay/ping_probe.h"

#include <gtest/gtest.h>

namespace VlmBench {
namespace {

constexpr uint64_t kMs = 1'000'000;

TEST(PingStatsTest, AnswersMatchTheOldestOutstandingPing) {
    PingStats stats;
    stats.Sent(0);
    stats.Sent(100 * kMs);
    stats.Sent(200 * kMs);
    stats.Answered(250 * kMs);  // the first ping's answer, late: 250 ms
    stats.Answered(260 * kMs);  // the second's: 160 ms
    EXPECT_EQ(stats.sent(), 3u);
    EXPECT_EQ(stats.answered(), 2u);
    EXPECT_EQ(stats.outstanding(), 1u);
    EXPECT_NEAR(stats.answeredFraction(), 2.0 / 3, 1e-9);
    EXPECT_EQ(stats.rtt().max(), 250'000u);
    // The maximum is kept exactly, but a quantile returns its bucket's lower bound: 160,000 us
    // falls in the bucket starting at 156 << 10 = 159,744, hence the 1% tolerance.
    EXPECT_NEAR(static_cast<double>(stats.rtt().Quantile(0)), 160'000, 160'000 * 0.01);
}

TEST(PingStatsTest, UnaskedAnswersAndAnEmptyProbeCountNothing) {
    PingStats stats;
    EXPECT_EQ(stats.answeredFraction(), 0);
    stats.Answered(5 * kMs);
    EXPECT_EQ(stats.answered(), 0u);
    stats.Sent(10 * kMs);
    stats.Answered(10 * kMs);
    EXPECT_EQ(stats.answeredFraction(), 1);
    EXPECT_EQ(stats.rtt().max(), 0u);
}

}  // namespace
}  // namespace VlmBench
