// The data services' stores and checks on their own: stored passwords, filter checks, ranks
// and intervals.

#include <gtest/gtest.h>

#include "backend/account_store.h"
#include "backend/backend_test_support.h"
#include "backend/custom_data_filter.h"
#include "backend/leaderboard_store.h"
#include "backend/password_hash.h"
#include "platform/velmora_time.h"

namespace backend {
namespace {

TEST(PasswordHash, SaltedSlowAndStrictAboutItsRecords) {
    std::string record = HashPassword("5f4dcc3b5aa765d61d8327deb882cf99", 1000);
    EXPECT_EQ(record.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(record.find("5f4dcc3b"), std::string::npos) << "never the hash as sent";
    EXPECT_NE(record, HashPassword("5f4dcc3b5aa765d61d8327deb882cf99", 1000)) << "salted";
    EXPECT_TRUE(VerifyPassword("5f4dcc3b5aa765d61d8327deb882cf99", record));
    EXPECT_FALSE(VerifyPassword("5f4dcc3b5aa765d61d8327deb882cf98", record));
    EXPECT_FALSE(VerifyPassword("", record));
    std::string tail = record.substr(record.find('$', 14));
    for (const std::string& bad : {std::string(""), std::string("plain"), "md5$1000" + tail,
                                   "pbkdf2-sha256$0" + tail, "pbkdf2-sha256$99999999999" + tail,
                                   "pbkdf2-sha256$x" + tail, record + "$extra", record.substr(0, record.size() - 4)}) {
        EXPECT_FALSE(VerifyPassword("5f4dcc3b5aa765d61d8327deb882cf99", bad)) << bad;
    }
}

TEST(CustomDataFilter, KeysArePlainNamesAndOperatorsFromTheTable) {
    struct Case {
        std::string json;
        std::string error;  // empty: accepted
    };
    for (const Case& c : std::vector<Case>{
             {R"([{"key":"rutbePoint","op":">=","value":"10"},{"key":"a_1","op":"%","value":"x"}])", ""},
             {R"([{"key":"altin","value":"5"}])", ""},
             {R"([{"key":"a.b","op":"=","value":"1"}])", "Invalid filter key"},
             {R"([{"key":"a') OR 1=1 --","op":"=","value":"1"}])", "Invalid filter key"},
             {R"([{"key":"$[0]","op":"=","value":"1"}])", "Invalid filter key"},
             {R"([{"key":"","op":"=","value":"1"}])", "Invalid filter key"},
             {R"([{"key":"a","op":"LIKE","value":"1"}])", "Invalid filter operator"},
             {R"([{"key":"a","op":"= 1 OR 1","value":"1"}])", "Invalid filter operator"},
             {R"({"key":"a"})", "Filters must be a JSON array"},
             {"not json", "Filters must be a JSON array"}}) {
        std::string error;
        auto filters = ParseFilters(c.json, error);
        EXPECT_EQ(filters.has_value(), c.error.empty()) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

class LeaderboardStoreTest : public ::testing::Test {
protected:
    GameDatabase db_{testing::ScratchPath("boards.db")};
    LeaderboardStore store_{db_};
};

TEST_F(LeaderboardStoreTest, RanksShareTiesAndGroupPerPlayer) {
    auto board = store_.Resolve("kills", true);
    ASSERT_TRUE(board);
    EXPECT_EQ(store_.Resolve(std::to_string(board->id), false)->code, "kills");
    EXPECT_FALSE(store_.Resolve("drop table", true)) << "codes are plain names";
    // Player 1: 50 and 10; player 2: 50; player 3: 30 and 30.
    store_.AddScores(board->id, {{0, 1, 50}, {0, 1, 10}, {0, 2, 50}, {0, 3, 30}, {0, 3, 30}}, 1000);
    ScoreFilter all{board->id, 0, {}};

    auto rows = store_.Page(all, Grouping::Rows, 10, 0);
    std::vector<std::int64_t> ranks;
    for (const ScoreRow& row : rows) ranks.push_back(row.rank);
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{1, 1, 3, 3, 5}));
    EXPECT_EQ(store_.Count(all, Grouping::Rows), 5);
    EXPECT_EQ(store_.Page(all, Grouping::Rows, 2, 2)[0].rank, 3) << "ranks do not restart per page";

    auto best = store_.Page(all, Grouping::BestPerPlayer, 10, 0);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[2].account, 3);
    EXPECT_EQ(best[2].rank, 3);
    auto sums = store_.Page(all, Grouping::SumPerPlayer, 10, 0);
    EXPECT_EQ(sums[0].account, 1);
    EXPECT_EQ(sums[0].score, 60);
    EXPECT_EQ(store_.Count(all, Grouping::SumPerPlayer), 3);

    EXPECT_EQ(store_.Standing(all, Grouping::Rows, 3)->rank, 3);
    EXPECT_EQ(store_.Standing(all, Grouping::SumPerPlayer, 3)->rank, 1) << "60 ties with 60";
    EXPECT_FALSE(store_.Standing(all, Grouping::Rows, 9));
    ScoreFilter two{board->id, 0, {2, 3}};
    EXPECT_EQ(store_.Count(two, Grouping::Rows), 3);
    ScoreFilter later{board->id, 2000, {}};
    EXPECT_EQ(store_.Count(later, Grouping::Rows), 0);
}

TEST(IntervalStart, CalendarDaysWeeksFromMondayAndMonths) {
    auto unix = [](const char* text) {
        return (*Velmora::ParseDateTime(text) - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
    };
    std::int64_t now = unix("2026-12-23 15:30:00");  // a Wednesday
    EXPECT_EQ(IntervalStart(Interval::Total, now), 0);
    EXPECT_EQ(IntervalStart(Interval::Today, now), unix("2026-12-23 00:00:00"));
    EXPECT_EQ(IntervalStart(Interval::Week, now), unix("2026-12-21 00:00:00"));
    EXPECT_EQ(IntervalStart(Interval::Month, now), unix("2026-12-01 00:00:00"));
    EXPECT_EQ(IntervalStart(Interval::Week, unix("2026-12-21 00:00:00")), unix("2026-12-21 00:00:00"));
    EXPECT_EQ(IntervalStart(Interval::Week, unix("2026-12-20 23:59:59")), unix("2026-12-14 00:00:00"));
}

TEST(AccountStore, ResetCodesAreSingleUseExpiringAndLimited) {
    GameDatabase db(testing::ScratchPath("codes.db"));
    AccountStore accounts(db, {1000, 600, 3, {}});
    auto account = accounts.Create("ayse", "", "hash", false, nlohmann::json::object(), nlohmann::json::object(), 0);
    ASSERT_TRUE(account);
    std::string code = accounts.NewResetCode(account->id, 1000);
    EXPECT_FALSE(accounts.UseResetCode(account->id, code, 1601)) << "expired";
    code = accounts.NewResetCode(account->id, 1000);
    EXPECT_NE(accounts.NewResetCode(account->id, 1000), code) << "a new code replaces the old";
    code = accounts.NewResetCode(account->id, 1000);
    EXPECT_TRUE(accounts.UseResetCode(account->id, code, 1500));
    EXPECT_FALSE(accounts.UseResetCode(account->id, code, 1500)) << "single use";
    code = accounts.NewResetCode(account->id, 1000);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(accounts.UseResetCode(account->id, "WRONG", 1100));
    EXPECT_FALSE(accounts.UseResetCode(account->id, code, 1100)) << "void after too many wrong codes";

    EXPECT_TRUE(accounts.CheckLogin("AYSE", "hash")) << "names match in any case";
    EXPECT_FALSE(accounts.CheckLogin("ayse", ""));
    auto guest = accounts.Create("Guest_1", "", "", true, nlohmann::json::object(), nlohmann::json::object(), 0);
    EXPECT_TRUE(accounts.CheckLogin("Guest_1", ""));
    EXPECT_FALSE(accounts.CheckLogin("Guest_1", "hash"));
    accounts.SetPassword(guest->id, "new");
    EXPECT_FALSE(accounts.CheckLogin("Guest_1", "")) << "a guest with a password is a guest no more";
}

}  // namespace
}  // namespace backend
