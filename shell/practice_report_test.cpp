// The practice match's printed ranking as the result reported to the back-end.
#include "shell/practice_report.h"

#include <gtest/gtest.h>

namespace VlmTorvan {
namespace {

// The second name holds the same double space that separates the fields, so it shows that the
// pattern splits at the counts and not at the first gap. The negative score must still match, and
// the draw line must add no name.
TEST(PracticeReport, RankingAndThePlayersCounts) {
    const auto result = PracticeMatchResult({"1. Pip  4 kills  1 deaths  score 400", "2. mira  two  3 kills  2 deaths  score 300",
                                             "3. Rook  0 kills  5 deaths  score -10", "draw: false"},
                                            "mira  two", "key-1");
    EXPECT_EQ(result.matchKey, "key-1");
    EXPECT_EQ(result.type, "casual");
    EXPECT_EQ(result.ranking, (std::vector<std::string>{"Pip", "mira  two", "Rook"}));
    EXPECT_EQ(result.kills, 3);
    EXPECT_EQ(result.deaths, 2);
}

TEST(PracticeReport, OfSeveralMatchesTheLastCounts) {
    const auto result = PracticeMatchResult({"1. mira  9 kills  0 deaths  score 900", "2. Pip  0 kills  9 deaths  score 0",
                                             "draw: false", "1. Pip  2 kills  1 deaths  score 200",
                                             "2. mira  1 kills  2 deaths  score 100", "draw: false"},
                                            "mira", "k");
    // The second line starting with "1. " drops mira's 9 kills and first place, leaving 1 kill and
    // second place.
    EXPECT_EQ(result.ranking, (std::vector<std::string>{"Pip", "mira"}));
    EXPECT_EQ(result.kills, 1);
    EXPECT_EQ(result.deaths, 2);
}

TEST(PracticeReport, APlayerMissingFromTheRankingIsNotAdded) {
    const auto result = PracticeMatchResult({"1. Pip  4 kills  1 deaths  score 400", "draw: false"}, "mira", "k");
    EXPECT_EQ(result.ranking, (std::vector<std::string>{"Pip"}));
    // Pip's 4 kills must not be taken for the absent player's, whose count keeps its zero.
    EXPECT_EQ(result.kills, 0);
}

}  // namespace
}  // namespace VlmTorvan
