// The game rules: rewards by place, rank names, and the checks of the rules file.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "backend/game_rules.h"

namespace backend {
namespace {

// Gives the raw text, since the fault test needs JSON it can alter rather than parsed rules.
std::string ShippedText() {
    std::ifstream file(DefaultGameRulesPath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Loaded on first use and then shared by the tests, which is fine because the rules are const. A
// rules file that fails its checks throws out of the first test that asks.
const GameRules& Shipped() {
    static const GameRules rules = LoadGameRules(DefaultGameRulesPath());
    return rules;
}

// The expected figures are those of the shipped rules file, so a change of its rewards or place
// points must be repeated in this table.
TEST(GameRules, RewardsByPlace) {
    struct Case {
        MatchType type;
        std::int64_t place;
        Reward expected;
    };
    // Each paid ranked place counts as one match and as either a win or a loss, so only win and
    // star need to be given.
    auto ranked = [](std::int64_t gold, std::int64_t diamonds, std::int64_t honor, std::int64_t points,
                     bool win, bool star) {
        return Reward{gold, diamonds, honor, points, win ? 1 : 0, win ? 0 : 1, star ? 1 : 0, 1};
    };
    // The rows cover both edges of the paid range. Casual place 8 still gets 500 / 8 = 62 gold,
    // while 0 and 9 get nothing. Ranked place 10 earns 0 points yet counts as a lost match; 11 is
    // unpaid and changes nothing.
    for (const Case& c : std::vector<Case>{
             {MatchType::Casual, 1, {500, 2, 250}},
             {MatchType::Casual, 2, {250, 0, 125}},
             {MatchType::Casual, 3, {166, 0, 83}},
             {MatchType::Casual, 8, {62, 0, 31}},
             {MatchType::Casual, 9, {}},
             {MatchType::Casual, 0, {}},
             {MatchType::Ranked, 1, ranked(1000, 5, 500, 40, true, true)},
             {MatchType::Ranked, 2, ranked(500, 0, 250, 33, true, false)},
             {MatchType::Ranked, 3, ranked(333, 0, 166, 30, true, false)},
             {MatchType::Ranked, 4, ranked(250, 0, 125, 29, true, false)},
             {MatchType::Ranked, 5, ranked(200, 0, 100, 26, true, false)},
             {MatchType::Ranked, 6, ranked(166, 0, 83, 17, false, false)},
             {MatchType::Ranked, 7, ranked(142, 0, 71, 10, false, false)},
             {MatchType::Ranked, 8, ranked(125, 0, 62, 6, false, false)},
             {MatchType::Ranked, 9, ranked(111, 0, 55, 5, false, false)},
             {MatchType::Ranked, 10, ranked(100, 0, 50, 0, false, false)},
             {MatchType::Ranked, 11, {}},
         }) {
        SCOPED_TRACE((c.type == MatchType::Casual ? "casual place " : "ranked place ") + std::to_string(c.place));
        Reward got = Shipped().RewardFor(c.type, c.place);
        EXPECT_EQ(got.gold, c.expected.gold);
        EXPECT_EQ(got.diamonds, c.expected.diamonds);
        EXPECT_EQ(got.honor, c.expected.honor);
        EXPECT_EQ(got.rankPoints, c.expected.rankPoints);
        EXPECT_EQ(got.wins, c.expected.wins);
        EXPECT_EQ(got.loses, c.expected.loses);
        EXPECT_EQ(got.stars, c.expected.stars);
        EXPECT_EQ(got.matches, c.expected.matches) << "casual matches change no statistics";
    }
}

TEST(GameRules, RankNamesAndReservedNames) {
    // Values are taken from both sides of a bound: 10 is the last value of the first step and 11
    // the first of the next. 351 passes the highest bound and reaches the open last step.
    for (auto [points, name] : std::vector<std::pair<std::int64_t, std::string>>{
             {-5, "?"}, {10, "?"}, {11, "Iron"}, {50, "Iron"}, {51, "Bronz"}, {350, "Diamond"}, {351, "Master"}}) {
        EXPECT_EQ(Shipped().RankName(points), name) << points;
    }
    EXPECT_TRUE(Shipped().IsBotName("pIP"));
    EXPECT_FALSE(Shipped().IsBotName("Pipo"));
}

TEST(GameRules, BrokenFilesAreRefusedWithTheirFault) {
    nlohmann::json shipped = nlohmann::json::parse(ShippedText());
    struct Case {
        const char* fault;
        std::function<void(nlohmann::json&)> spoil;
    };
    // The edits rely on the shipped file's layout: the first offer sells a character and has id 1,
    // the third sells an item, and the second rank ends at 5 points or more.
    for (const Case& c : std::vector<Case>{
             {"\"altin\" is missing", [](auto& j) { j["registration"].erase("altin"); }},
             {"\"price\" must be a whole number", [](auto& j) { j["offers"][0]["price"] = -1; }},
             {"\"currency\" must be", [](auto& j) { j["offers"][0]["currency"] = "gems"; }},
             {"is not in \"items\"", [](auto& j) { j["offers"][2]["item"] = 999; }},
             {"listed twice", [](auto& j) { j["offers"][1]["id"] = 1; }},
             {"either \"character\" or \"item\"", [](auto& j) { j["offers"][0]["item"] = 101; }},
             {"must rise", [](auto& j) { j["ranks"][2]["maxPoints"] = 5; }},
             {"is no item type", [](auto& j) { j["items"][0]["type"] = "Hat"; }},
             {"equipment key", [](auto& j) { j["slots"]["Knife"] = "altin"; }},
             {"\"placePoints\" must be a non-empty list", [](auto& j) { j["ranked"]["placePoints"] = nlohmann::json::array(); }},
             {"\"honorGate\" is missing", [](auto& j) { j["ranked"].erase("honorGate"); }},
         }) {
        // Each case spoils a fresh copy, so the faults do not add up and hide one another.
        nlohmann::json spoilt = shipped;
        c.spoil(spoilt);
        try {
            ParseGameRules(spoilt.dump());
            ADD_FAILURE() << "accepted: " << c.fault;
        } catch (const GameRulesError& e) {
            // Comparing part of the message shows that the intended check refused the file, not
            // some earlier one.
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(ParseGameRules("{\"registration\": "), GameRulesError);
    EXPECT_THROW(ParseGameRules("[]"), GameRulesError);
    EXPECT_THROW(LoadGameRules("/nonexistent/rules.json"), GameRulesError);
}

}  // namespace
}  // namespace backend
