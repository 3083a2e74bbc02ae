// Rankings, the draw, the remaining time and the statistics keys.
#include "game/match_stats.h"

#include <gtest/gtest.h>

#include <limits>

namespace VlmTorvan {
namespace {

// The fields not set here, character and isBot, keep their defaults; the ranking reads neither.
PlayersStatitics Row(std::string name, int kills, int deaths, int bonus = 0) {
    return {.kills = kills, .deaths = deaths, .otherScore = bonus, .PlayerName = std::move(name)};
}

struct RankingCase {
    const char* what;
    std::vector<PlayersStatitics> rows;
    size_t count;
    std::vector<std::string> names;
    bool draw;
};

class Rankings : public ::testing::TestWithParam<RankingCase> {};

TEST_P(Rankings, OrderAndDraw) {
    const RankingCase& c = GetParam();
    const Ranking r = RankPlayers(c.rows, c.count);
    EXPECT_EQ(r.names, c.names) << c.what;
    EXPECT_EQ(r.isDraw, c.draw) << c.what;
}

// In the ties case all four score 1: A and D have 1 - 0, B has 3 - 2 and C has -1 + 3 - 1. C and B
// lead with 3 kills, C goes first with fewer deaths, and A stays ahead of D because its row comes
// earlier. In the case where the count cuts the table, B's 5 points do not help, since only the
// first row is read.
INSTANTIATE_TEST_SUITE_P(
    All, Rankings,
    ::testing::Values(
        RankingCase{"all 2: a draw", {Row("A", 2, 0), Row("B", 3, 1), Row("C", 2, 0)}, 3, {"B", "A", "C"}, true},
        RankingCase{"3, 2, 2: the 3 first", {Row("A", 2, 0), Row("B", 2, 0), Row("C", 3, 0)}, 3, {"C", "A", "B"}, false},
        RankingCase{"ties: more kills, then fewer deaths, then join order",
                    {Row("A", 1, 0), Row("B", 3, 2), Row("C", 3, 1, -1), Row("D", 1, 0)}, 4,
                    {"C", "B", "A", "D"}, true},
        RankingCase{"bonus points count", {Row("A", 2, 0), Row("B", 1, 0, 2)}, 2, {"B", "A"}, false},
        RankingCase{"a count past the rows reads only the rows", {Row("A", 0, 1), Row("B", 1, 0)}, 9, {"B", "A"}, false},
        RankingCase{"the count cuts the table", {Row("A", 0, 0), Row("B", 5, 0)}, 1, {"A"}, false},
        RankingCase{"one fighter is no draw", {Row("A", 0, 0)}, 1, {"A"}, false},
        RankingCase{"nobody", {}, 8, {}, false}));

TEST(RemainingTime, StaysWithinTheMatchAndNeverStartsOver) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double elapsed, left;
    } cases[] = {{0, 120}, {-5, 120}, {nan, 120}, {30.5, 89.5}, {120, 0}, {121, 0}, {250, 0}};
    // The elapsed times -5 and NaN count as not started and give the full 120. The times 121 and
    // 250 lie past the end and would expose a clock that wraps round: 250 would then show time
    // left again instead of 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RemainingTime(120, c.elapsed), c.left) << c.elapsed;
    EXPECT_DOUBLE_EQ(RemainingTime(0, 10), 0);
}

TEST(StatsKey, EveryNameKeepsOneFlatKey) {
    EXPECT_EQ(StatsKey("Ann", "kills"), "stats_Ann_kills");
    EXPECT_EQ(StatsKey("a/b", "deaths"), "stats_a%2Fb_deaths");
    // The two keys are stats_a%2Fb_kills and stats_a%252Fb_kills; without the escape for '%' they
    // would be the same.
    EXPECT_NE(StatsKey("a/b", "kills"), StatsKey("a%2Fb", "kills"));
    EXPECT_EQ(StatsKey("a/b", "kills").find('/'), std::string::npos);
}

}  // namespace
}  // namespace VlmTorvan
