/*
 * Checks the readers of match, participant, id and name fields, with accepted samples next to
 * refused ones.
 */
#include "backend/match_forms.h"

#include <gtest/gtest.h>

#include "backend/request_values.h"

namespace backend {
namespace {

TEST(MatchForms, ParticipantsAcceptObjectsAndIdsAndRefuseAnythingElse) {
    auto users = ParseParticipants(R"([{"IdAccount":"5","CustomData":{"team":1}}, 7, {"IdAccount":5}])");
    ASSERT_TRUE(users);
    ASSERT_EQ(users->size(), 2u) << "the same account twice is one participant";
    EXPECT_EQ((*users)[0].customData["team"], 1);
    EXPECT_EQ((*users)[1].accountId, 7);
    EXPECT_TRUE(ParseParticipants("")->empty());
    // Each sample breaks a rule: no array, an id below 1, no IdAccount, no number, cut-off text or
    // a nested array.
    for (const char* bad : {"{}", "[0]", "[-3]", R"([{"Id":5}])", "[\"x\"]", "[1", "[[1]]", "null"}) {
        EXPECT_FALSE(ParseParticipants(bad)) << bad;
    }
    // Builds "[1,2,...,101]", one entry above kMaxMatchUsers; the last number gets the closing
    // bracket instead of a comma.
    std::string many = "[";
    for (std::size_t i = 1; i <= kMaxMatchUsers + 1; ++i) many += std::to_string(i) + (i <= kMaxMatchUsers ? "," : "]");
    EXPECT_FALSE(ParseParticipants(many));
    EXPECT_EQ(ParseIdArray("[3, \"4\"]"), (std::vector<std::int64_t>{3, 4}));
    EXPECT_FALSE(ParseIdArray("[3, 0]"));
}

TEST(MatchForms, TournamentMatchesNeedSoundRoundsDatesAndUsers) {
    std::string error;
    auto matches = ParseMatchList(
        R"([{"Title":"final","Rounds":"3","DateExpire":"2030-01-02 03:04:05","Users":[1,2]},
            {"Id":9,"Title":"old","Rounds":1,"DateExpire":""}])",
        error);
    ASSERT_TRUE(matches) << error;
    ASSERT_EQ(matches->size(), 2u);
    EXPECT_EQ((*matches)[0].rounds, 3);
    EXPECT_EQ((*matches)[0].expires, *ParseDateText("2030-01-02 03:04:05"));
    // The parser passes an existing match's id through; what to do with such a match is left to
    // the caller.
    EXPECT_EQ((*matches)[1].id, 9);
    // 101 is one round above kMaxRounds; the last two samples fail on their shape, an entry that
    // is no object and a top level that is no array.
    for (const char* bad : {R"([{"Rounds":0}])", R"([{"Rounds":101}])", R"([{"DateExpire":"soon"}])",
                            R"([{"Users":[0]}])", R"([{"CustomData":[1]}])", R"([{"Id":"x"}])", "[1]", "{}"}) {
        EXPECT_FALSE(ParseMatchList(bad, error)) << bad;
    }
}

TEST(RequestValues, IdAndNameListsAreBounded) {
    EXPECT_EQ(ParseIdList("3,4,,5"), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_TRUE(ParseIdList("")->empty());
    // The 2 caps the number of entries, which is what refuses "1,2,3"; the others fail on the
    // value of an entry.
    for (const char* bad : {"3,x", "0", "-1", "1,2,3"}) EXPECT_FALSE(ParseIdList(bad, 2)) << bad;
    EXPECT_EQ(ParseNameList("a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(ParseNameList("a,b,c", 2));
}

}  // namespace
}  // namespace backend
