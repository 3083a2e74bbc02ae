// The data services' stores and checks on their own: stored passwords, filter checks, ranks
// and intervals.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "backend/account_store.h"
#include "backend/backend_test_support.h"
#include "backend/custom_data_filter.h"
#include "backend/leaderboard_store.h"
#include "backend/password_hash.h"
#include "backend/score_histogram.h"
#include "platform/protocol/velmora_time.h"

namespace backend {
namespace {

// Covers records in the older format: they must still verify, be reported as due for rehashing,
// and be refused without an exception once any part is damaged.
TEST(PasswordHash, OlderPbkdf2RecordsStillVerifyStrictly) {
    std::string record = HashPasswordPbkdf2("5f933566e6a228758725650790720349", 1000);
    EXPECT_EQ(record.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(record.find("5f4dcc3b"), std::string::npos) << "never the hash as sent";
    EXPECT_NE(record, HashPasswordPbkdf2("5f933566e6a228758725650790720349", 1000)) << "salted";
    EXPECT_TRUE(NeedsRehash(record, {}));
    EXPECT_TRUE(VerifyPassword("5f933566e6a228758725650790720349", record));
    EXPECT_FALSE(VerifyPassword("5f4b8f6bd4e0a74acfc348f41d3545ef", record));
    EXPECT_FALSE(VerifyPassword("", record));
    // The prefix "pbkdf2-sha256$" is 14 characters long, so the search starts at the iteration
    // count and finds the "$" behind it. The tail thus keeps everything after the count, and the
    // records below can vary the scheme or the count alone.
    std::string tail = record.substr(record.find('$', 14));
    // The counts tried are zero, one too large for 32 bits and one that is no number. The last two
    // records have a field too many and a shortened end.
    for (const std::string& bad : {std::string(""), std::string("plain"), "md5$1000" + tail,
                                   "pbkdf2-sha256$0" + tail, "pbkdf2-sha256$99999999999" + tail,
                                   "pbkdf2-sha256$x" + tail, record + "$extra", record.substr(0, record.size() - 4)}) {
        EXPECT_FALSE(VerifyPassword("5f933566e6a228758725650790720349", bad)) << bad;
    }
}

TEST(PasswordHash, Argon2idRecordsNameTheirCostAndBoundWhatTheyMayAsk) {
    // Hashing at this low cost keeps the test quick, and the record's prefix must then show
    // exactly these two numbers.
    const PasswordHashSettings cheap{.argon2MemoryKiB = 8, .argon2Passes = 1};
    std::string record = HashPassword("5f933566e6a228758725650790720349", cheap);
    EXPECT_EQ(record.rfind("$argon2id$v=19$m=8,t=1,p=1$", 0), 0u) << record;
    EXPECT_NE(record, HashPassword("5f933566e6a228758725650790720349", cheap)) << "salted";
    EXPECT_TRUE(VerifyPassword("5f933566e6a228758725650790720349", record));
    EXPECT_FALSE(VerifyPassword("5f4b8f6bd4e0a74acfc348f41d3545ef", record));
    // Whether a record is outdated depends on the settings asked about: the same record is current
    // for the cheap ones and too weak for the default.
    EXPECT_FALSE(NeedsRehash(record, cheap));
    EXPECT_TRUE(NeedsRehash(record, {})) << "the default costs more";
    EXPECT_EQ(HashPassword("x").rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << "OWASP's minimum";
    std::string tail = record.substr(record.find("$", 27));
    for (const std::string& bad : {"$argon2id$v=19$m=99999999,t=1,p=1" + tail, "$argon2id$v=19$m=8,t=1000,p=1" + tail,
                                   "$argon2id$v=19$m=8,t=x,p=1" + tail, "$argon2id$v=19" + tail,
                                   record.substr(0, record.size() - 4), record + std::string(200, 'A')}) {
        EXPECT_FALSE(VerifyPassword("5f933566e6a228758725650790720349", bad)) << bad;
    }
    // A memory cost of 1 KiB is below the accepted minimum. Hashing with bad settings throws,
    // whereas a bad stored record merely fails to verify.
    EXPECT_THROW(HashPassword("x", {.argon2MemoryKiB = 1, .argon2Passes = 1}), std::invalid_argument);
}

// Hashes run on the shared workers: many callers at once all get their own right answer.
TEST(PasswordHash, ConcurrentCallersEachGetTheirOwnResult) {
    const PasswordHashSettings cheap{.argon2MemoryKiB = 8, .argon2Passes = 1};
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 16; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // settings and the counter are shared by reference.
        threads.emplace_back([&, i] {
            std::string secret = "secret" + std::to_string(i);
            std::string record = HashPassword(secret, cheap);
            // A thread adds 1 only when its own secret is accepted and a different one refused, so
            // a result mixed up between callers leaves the sum below 16.
            right += VerifyPassword(secret, record) && !VerifyPassword(secret + "x", record);
        });
    }
    // All threads must be joined before the sum is read and before the locals they refer to go out
    // of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(right, 16);
}

TEST(CustomDataFilter, KeysArePlainNamesAndOperatorsFromTheTable) {
    struct Case {
        std::string json;
        std::string error;  // empty: accepted
    };
    // The second case has no "op" and is accepted, as equality is the default. The refused keys
    // contain characters with a meaning in SQL or in a JSON path, and the refused operators are
    // SQL text instead of symbols from the table.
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
        // The result and the error text have to agree: an accepted list leaves the error empty,
        // and a refused one always names a reason.
        EXPECT_EQ(filters.has_value(), c.error.empty()) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

// The members build on each other in this order: path, database, store. The path is kept so that a
// test can open the same file a second time.
class LeaderboardStoreTest : public ::testing::Test {
protected:
    std::string path_ = testing::ScratchPath("boards.db");
    GameDatabase db_{path_};
    LeaderboardStore store_{db_};
};

TEST_F(LeaderboardStoreTest, RanksShareTiesAndGroupPerPlayer) {
    auto board = store_.Resolve("kills", true);
    ASSERT_TRUE(board);
    // A board can be found by its id written as text as well as by its code.
    EXPECT_EQ(store_.Resolve(std::to_string(board->id), false)->code, "kills");
    EXPECT_FALSE(store_.Resolve("drop table", true)) << "codes are plain names";
    // Player 1: 50 and 10; player 2: 50; player 3: 30 and 30.
    store_.AddScores(board->id, {{0, 1, 50}, {0, 1, 10}, {0, 2, 50}, {0, 3, 30}, {0, 3, 30}}, 1000);
    // A start time of 0 and an empty account list set no limit, so this filter takes in the whole
    // board.
    ScoreFilter all{board->id, 0, {}};

    auto rows = store_.Page(all, Grouping::Rows, 10, 0);
    std::vector<std::int64_t> ranks;
    for (const ScoreRow& row : rows) ranks.push_back(row.rank);
    // A rank is one more than the number of higher scores. For 50, 50, 30, 30, 10 the two 30s have
    // two scores above them and rank 3, and the 10 has four above it and ranks 5.
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{1, 1, 3, 3, 5}));
    EXPECT_EQ(store_.Count(all, Grouping::Rows), 5);
    // Skipping two rows starts the page at the first 30, whose rank still counts the two 50s on
    // the page before.
    EXPECT_EQ(store_.Page(all, Grouping::Rows, 2, 2)[0].rank, 3) << "ranks do not restart per page";

    auto best = store_.Page(all, Grouping::BestPerPlayer, 10, 0);
    ASSERT_EQ(best.size(), 3u);
    // The best scores are 50, 50 and 30, so player 3 comes last, behind two tied players.
    EXPECT_EQ(best[2].account, 3);
    EXPECT_EQ(best[2].rank, 3);
    auto sums = store_.Page(all, Grouping::SumPerPlayer, 10, 0);
    // The sums are 60, 50 and 60. Players 1 and 3 tie, and account 1 is expected first.
    EXPECT_EQ(sums[0].account, 1);
    EXPECT_EQ(sums[0].score, 60);
    EXPECT_EQ(store_.Count(all, Grouping::SumPerPlayer), 3);

    // Among single rows a player stands where their best one does: 30, with two scores above it.
    EXPECT_EQ(store_.Standing(all, Grouping::Rows, 3)->rank, 3);
    EXPECT_EQ(store_.Standing(all, Grouping::SumPerPlayer, 3)->rank, 1) << "60 ties with 60";
    EXPECT_FALSE(store_.Standing(all, Grouping::Rows, 9));
    ScoreFilter two{board->id, 0, {2, 3}};
    // One row of player 2 and two of player 3.
    EXPECT_EQ(store_.Count(two, Grouping::Rows), 3);
    // The scores were all added at time 1000, so a filter starting at 2000 leaves nothing.
    ScoreFilter later{board->id, 2000, {}};
    EXPECT_EQ(store_.Count(later, Grouping::Rows), 0);
}

TEST(IntervalStart, CalendarDaysWeeksFromMondayAndMonths) {
    auto unix = [](const char* text) {
        return (*Velmora::ParseDateTime(text) - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
    };
    std::int64_t now = unix("2026-12-23 15:30:00");  // a Wednesday
    // The total interval starts at 0, which is also the filter's value for no time limit.
    EXPECT_EQ(IntervalStart(Interval::Total, now), 0);
    EXPECT_EQ(IntervalStart(Interval::Today, now), unix("2026-12-23 00:00:00"));
    // The week of Wednesday the 23rd starts two days earlier, on Monday the 21st.
    EXPECT_EQ(IntervalStart(Interval::Week, now), unix("2026-12-21 00:00:00"));
    EXPECT_EQ(IntervalStart(Interval::Month, now), unix("2026-12-01 00:00:00"));
    // Both sides of a week's edge: midnight on Monday already starts its own week, while the last
    // second of Sunday the 20th still belongs to the week from the 14th.
    EXPECT_EQ(IntervalStart(Interval::Week, unix("2026-12-21 00:00:00")), unix("2026-12-21 00:00:00"));
    EXPECT_EQ(IntervalStart(Interval::Week, unix("2026-12-20 23:59:59")), unix("2026-12-14 00:00:00"));
}

// The kept totals and per-player table answer as reading every score would: the same board
// read through a time filter that takes in all its rows goes the long way.
TEST_F(LeaderboardStoreTest, KeptTotalsAndPlayersAgreeWithTheScoresAfterAddsDeletesAndARebuild) {
    auto board = store_.Resolve("kept", true);
    ASSERT_TRUE(board);
    std::vector<ScoreRow> rows;
    // A fixed seed and a hand-written generator give the same rows on every run, so a failure can
    // be repeated.
    std::uint32_t seed = 7;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Accounts run from 1 to 40 and scores from 0 to 59. With 400 rows over 60 possible
        // scores, ties cannot be avoided.
        rows.push_back({0, 1 + (seed >> 8) % 40, static_cast<double>((seed >> 16) % 60)});  // many ties
    }
    store_.AddScores(board->id, rows, 1000);
    // Account 41 lies outside the generated range, so this is its only score. 59 is the highest
    // value the generator can give, which puts it among the top scores.
    store_.AddScore(board->id, 41, 59, 900);  // an earlier first time

    auto agree = [&](LeaderboardStore& store, const char* when) {
        SCOPED_TRACE(when);
        for (Grouping grouping : {Grouping::Rows, Grouping::BestPerPlayer, Grouping::SumPerPlayer}) {
            for (const std::vector<std::int64_t>& accounts : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{3, 5, 41}}) {
                ScoreFilter kept{board->id, 0, accounts};
                // The rows were added at times 900 and 1000, so a start of 1 excludes none of them
                // and both filters describe the same set.
                ScoreFilter scanned{board->id, 1, accounts};
                EXPECT_EQ(store.Count(kept, grouping), store.Count(scanned, grouping));
                // There are 401 rows but at most 41 players. Offset 35 therefore gives a short
                // page when grouping per player, and 390 an empty one.
                for (std::int64_t offset : {0, 1, 7, 13, 35, 390}) {
                    auto a = store.Page(kept, grouping, 10, offset);
                    auto b = store.Page(scanned, grouping, 10, offset);
                    // This has to stop the test, because the loop below indexes both pages by the
                    // size of the first.
                    ASSERT_EQ(a.size(), b.size()) << offset;
                    for (std::size_t i = 0; i < a.size(); ++i) {
                        EXPECT_EQ(a[i].rank, b[i].rank) << offset << " " << i;
                        EXPECT_EQ(a[i].score, b[i].score) << offset << " " << i;
                        // Single rows with equal scores may come in a different order on the two
                        // paths, so their accounts are compared only in the per-player groupings.
                        if (grouping != Grouping::Rows) {
                            EXPECT_EQ(a[i].account, b[i].account) << offset << " " << i;
                        }
                    }
                }
                // Account 99 has no scores at all, and 5 and 41 lose theirs later on. For them
                // both paths must agree that there is no standing.
                for (std::int64_t account : {1, 5, 17, 41, 99}) {
                    auto a = store.Standing(kept, grouping, account);
                    auto b = store.Standing(scanned, grouping, account);
                    ASSERT_EQ(a.has_value(), b.has_value()) << account;
                    if (a) {
                        EXPECT_EQ(a->rank, b->rank) << account;
                    }
                }
            }
        }
    };
    agree(store_, "after adding");
    // The deletions must also leave the kept totals, or the kept counts would exceed the scanned
    // ones.
    store_.DeleteAccount(5);
    store_.DeleteAccount(41);
    agree(store_, "after deleting");
    // Emptying only the derived tables leaves the scores in place, as in a file written before
    // those tables existed. The store opened next has to rebuild them, or its kept answers would
    // disagree with the scan.
    db_.With([](Database& db) { db.Execute("DELETE FROM board_totals; DELETE FROM board_players;"); });
    GameDatabase reopenedFile(path_);
    LeaderboardStore reopened(reopenedFile);
    agree(reopened, "rebuilt from an older file");
}

// Counts from the buckets equal counting the rows, across signs, zeros, tiny and huge values
// and bucket edges.
TEST_F(LeaderboardStoreTest, ScoresAboveFromBucketsEqualCountingTheRows) {
    auto board = store_.Resolve("wide", true);
    ASSERT_TRUE(board);
    // 0.0 and -0.0 compare as equal and must not be counted above each other. 1023.999 and 1024
    // lie on either side of a power of two.
    std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, 1, -1, 0.5, 1.5, 2, 1024, 1023.999};
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    // Rounding gives whole numbers, and dividing every third one by 1000 adds smaller values with
    // fractions.
    for (int i = 0; i < 500; ++i) values.push_back(std::round(wide(random)) / (i % 3 == 0 ? 1000 : 1));
    std::vector<ScoreRow> rows;
    for (std::size_t i = 0; i < values.size(); ++i) rows.push_back({0, static_cast<std::int64_t>(i % 50), values[i]});
    store_.AddScores(board->id, rows, 1000);
    std::vector<double> probes = values;
    // -1e308 lies below all 513 values and must count every one, while 1e308 must count none.
    probes.insert(probes.end(), {-1e308, 1e308, 3.25, 999.5, -0.25});
    for (double probe : probes) {
        std::int64_t counted = 0;
        // The comparison is strict, so scores equal to the probe are left out. That is what lets
        // tied scores share a rank.
        for (double value : values) counted += value > probe;
        ASSERT_EQ(db_.Read([&](Database& db) { return ScoresAbove(db, board->id, probe); }), counted) << probe;
    }
    store_.DeleteAccount(7);
    std::int64_t left = 0;
    // Account 7 owns the values at 7, 57, 107 and so on up to 507. Skipping those 11 gives what
    // the buckets must report once the account is deleted.
    for (std::size_t i = 0; i < values.size(); ++i) left += i % 50 != 7 && values[i] > 1;
    EXPECT_EQ(db_.Read([&](Database& db) { return ScoresAbove(db, board->id, 1); }), left) << "deletions are counted";
}

TEST(AccountStore, ResetCodesAreSingleUseExpiringAndLimited) {
    GameDatabase db(testing::ScratchPath("codes.db"));
    // Codes live for 600 seconds here and allow three wrong attempts. One issued at 1000 therefore
    // ends at 1600: 1500 is still in time and 1601 is too late.
    AccountStore accounts(db, {{.argon2MemoryKiB = 8, .argon2Passes = 1}, 600, 3, {}});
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
    // Time 1100 is well within the lifetime, so the refusal after this loop can only come from the
    // three wrong attempts.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(accounts.UseResetCode(account->id, "WRONG", 1100));
    EXPECT_FALSE(accounts.UseResetCode(account->id, code, 1100)) << "void after too many wrong codes";

    EXPECT_TRUE(accounts.CheckLogin("AYSE", "hash")) << "names match in any case";
    // Empty text is accepted only for a guest without a password, and such a guest in turn is
    // refused with any other text.
    EXPECT_FALSE(accounts.CheckLogin("ayse", ""));
    auto guest = accounts.Create("Guest_1", "", "", true, nlohmann::json::object(), nlohmann::json::object(), 0);
    EXPECT_TRUE(accounts.CheckLogin("Guest_1", ""));
    EXPECT_FALSE(accounts.CheckLogin("Guest_1", "hash"));
    accounts.SetPassword(guest->id, "new");
    EXPECT_FALSE(accounts.CheckLogin("Guest_1", "")) << "a guest with a password is a guest no more";
}

TEST(AccountStore, OlderPasswordRecordsAreUpgradedAtTheNextSuccessfulLogin) {
    GameDatabase db(testing::ScratchPath("upgrade.db"));
    AccountStore accounts(db, {.passwords = {.argon2MemoryKiB = 8, .argon2Passes = 1}, .startingData = {}});
    auto account = accounts.Create("cem", "", "hash", false, nlohmann::json::object(), nlohmann::json::object(), 0);
    ASSERT_TRUE(account);
    // Reads the stored text straight from the table, so the test sees the record itself and not
    // merely whether a login works.
    auto record = [&] {
        return db.Read([&](Database& d) {
            Statement select = d.Prepare("SELECT password FROM accounts WHERE id = ?");
            select.Bind(1, account->id).Step();
            return select.ColumnText(0);
        });
    };
    std::string old = HashPasswordPbkdf2("hash", 1000);
    // Create stores a record in the current format, so the older one is written over it directly.
    db.With([&](Database& d) { d.Prepare("UPDATE accounts SET password = ? WHERE id = ?").Bind(1, old).Bind(2, account->id).Step(); });
    EXPECT_FALSE(accounts.CheckLogin("cem", "wrong"));
    EXPECT_EQ(record(), old) << "a failed login changes nothing";
    EXPECT_TRUE(accounts.CheckLogin("cem", "hash"));
    // The new record carries the store's own settings, 8 KiB and one pass, and not the defaults.
    EXPECT_EQ(record().rfind("$argon2id$v=19$m=8,t=1,p=1$", 0), 0u);
    EXPECT_TRUE(accounts.CheckLogin("cem", "hash")) << "and the new record logs in";
}

}  // namespace
}  // namespace backend
