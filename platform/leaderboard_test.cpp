/*
 * Checks leaderboard and news requests against a fake service that records the last form and lets
 * the test supply the answer. The pattern is to start a load, compare the recorded path or form,
 * call Reply, and then read what the callback stored. Callbacks have run by the time Reply
 * returns, so results are checked straight after it. Several tests reuse one service or board for
 * successive requests, so each request must be answered before the next one is examined.
 */
#include "platform/leaderboard.h"

#include <gtest/gtest.h>

#include "platform/news.h"
#include "platform/test_support.h"
#include "platform/velmora_platform.h"

namespace Velmora {
namespace {

using testkit::FakeService;

// Works on a copy and drops the three fields that are not specific to an action, so a test can
// compare the rest exactly. An unexpected extra field fails the comparison just as a missing one
// does. Field order does not matter, but types do: expected numbers must be written as strings.
nlohmann::json FormWithoutEnvelope(const FakeService& service) {
    nlohmann::json form = service.LastForm();
    for (const char* key : {"app_id", "app_secret", "sig_time"}) form.erase(key);
    return form;
}

TEST(Leaderboard, HighscoreFormFollowsScopesRangeAndFilters) {
    FakeService service;
    struct Case {
        const char* name;
        std::function<void(Leaderboard&)> setup;
        nlohmann::json fields;
    };
    std::vector<Case> cases = {
        {"defaults", [](Leaderboard& b) { b.id = "7"; },
         {{"action", "highscore"}, {"IdLeaderboard", "7"}, {"Interval", "3"}, {"UserScope", "0"},
          {"Page", "1"}, {"Limit", "10"}}},
        {"code only, range without count",
         [](Leaderboard& b) {
             b.code = "kills";
             // Page 3 with a count of 0 must send "Page" but leave out "Limit".
             b.range = {3, 0};
             b.timeScope = TimeScope::AllTime;
         },
         {{"action", "highscore"}, {"IdLeaderboard", "kills"}, {"Interval", "0"},
          {"UserScope", "0"}, {"Page", "3"}}},
        {"custom month scope, friends, grouping, users",
         [](Leaderboard& b) {
             b.id = "7";
             b.timeScope = TimeScope::Week;
             // Both scopes are set on purpose: the week alone would send "2", so the expected "1"
             // shows that the custom month wins.
             b.customTimeScope = eLeaderboardTimeScope::Month;
             b.userScope = UserScope::FriendsOnly;
             b.highestScorePerPlayer = true;
             b.sumScoresPerPlayer = true;
             b.SetUserFilter({"4", "9"});
         },
         {{"action", "highscore"}, {"IdLeaderboard", "7"}, {"Interval", "1"}, {"UserScope", "1"},
          {"GroupPlayer", "1"}, {"SumPlayer", "1"}, {"IdUsers", "4,9"}, {"Page", "1"},
          {"Limit", "10"}}},
        {"week", [](Leaderboard& b) { b.id = "7"; b.timeScope = TimeScope::Week; },
         {{"action", "highscore"}, {"IdLeaderboard", "7"}, {"Interval", "2"}, {"UserScope", "0"},
          {"Page", "1"}, {"Limit", "10"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = std::make_shared<Leaderboard>();
        c.setup(*board);
        // An empty callback is allowed, and it must still be harmless when the reply arrives.
        board->LoadScores(*service.manager, {});
        EXPECT_EQ(service.LastPath(), "leaderboards.php");
        EXPECT_EQ(FormWithoutEnvelope(service), c.fields);
        // Completes the load before the next case; without "total" the answer is not read as a
        // page.
        service.Reply("{}");
    }
    // Neither id nor code is set, so the call throws before any form is built.
    auto nameless = std::make_shared<Leaderboard>();
    EXPECT_THROW(nameless->LoadScores(*service.manager, {}), std::invalid_argument);
}

TEST(Leaderboard, ReadsRowsAndTheLocalScore) {
    FakeService service;
    // This user's id, 5, is what the local score must report later, since the "localScore" record
    // names no user.
    auto local = std::make_shared<User>(true);
    local->FromHashtable({{"Id", 5}, {"Username", "ayse"}});
    service.manager->SetLocalUser(local);

    auto board = std::make_shared<Leaderboard>();
    board->id = "7";
    std::optional<bool> result;
    board->LoadScores(*service.manager, [&](bool ok) { result = ok; });
    std::optional<bool> second;
    board->LoadScores(*service.manager, [&](bool ok) { second = ok; });
    // The refusal is delivered within the call, before any reply, while the first load goes on and
    // gets the answer below.
    EXPECT_EQ(second, false) << "a second load while one runs is refused";
    // Used twice in the answer, once dumped to text and once as an object, because both forms must
    // yield the same user. Rank and Score likewise appear both as numbers and as strings.
    nlohmann::json user = {{"Id", 9}, {"Username", "bob"}};
    service.ReplyJson(
        {{"total", 2},
         {"pages", 1},
         {"results",
          {{{"IdLeaderboard", "7"}, {"Rank", 1}, {"Score", "1500"}, {"User", user.dump()}},
           {{"IdLeaderboard", "7"}, {"Rank", "2"}, {"Score", 12.5}, {"User", user}}}},
         {"localScore", {{"Rank", 2}, {"Score", 12.5}}}});
    EXPECT_EQ(result, true);
    ASSERT_EQ(board->scores().size(), 2u);
    EXPECT_EQ(board->maxRange(), 1u);
    EXPECT_EQ(board->scores()[0].value(), 1500);
    EXPECT_EQ(board->scores()[0].userID(), "9");
    EXPECT_EQ(board->scores()[1].user->userName(), "bob") << "User as an object";
    EXPECT_EQ(board->scores()[1].formattedValue(), "12.5");
    ASSERT_TRUE(board->localUserScore());
    EXPECT_EQ(board->localUserScore()->rank, 2);
    EXPECT_EQ(board->localUserScore()->userID(), "5");

    struct Case {
        const char* answer;
        bool success;
        std::size_t rows;
    };
    // The same board is reloaded and starts with two rows and a maxRange of 1, so the zeros
    // expected below also prove that old data is cleared. In the second case "pages" is stored as
    // 1 before the rank "first" fails, so a maxRange of 0 there shows that a partly read page is
    // undone.
    for (const Case& c : {Case{R"({"results":[{"Rank":1,"Score":3}]})", true, 0},
                          Case{R"({"total":1,"pages":1,"results":[{"Rank":"first","Score":3}]})",
                               false, 0},
                          Case{R"({"total":1,"pages":"x","results":[]})", false, 0},
                          Case{R"({"total":0,"pages":0,"results":[]})", true, 0}}) {
        // Emptied in each round, so a callback that never ran cannot pass on the previous value.
        result.reset();
        board->LoadScores(*service.manager, [&](bool ok) { result = ok; });
        service.Reply(c.answer);
        EXPECT_EQ(result, c.success) << c.answer;
        EXPECT_EQ(board->scores().size(), c.rows) << c.answer;
        EXPECT_EQ(board->maxRange(), 0u) << c.answer;
    }
}

TEST(Leaderboard, UserStandingAndReportedScores) {
    FakeService service;
    VelmoraPlatform platform(*service.manager);
    std::optional<Score> score;
    int page = 0;
    // The user id 0 makes the request fall back on the name, so the form carries "Username" and no
    // "Id".
    Leaderboard::LoadScoresByUser(*service.manager, "7", 0, "bob", eLeaderboardInterval::Week, 10,
                                  [&](std::optional<Score> s, int p, const std::string&) {
                                      score = s;
                                      page = p;
                                  });
    EXPECT_EQ(FormWithoutEnvelope(service),
              nlohmann::json({{"action", "highscore_account"}, {"Username", "bob"},
                              {"IdLeaderboard", "7"}, {"Interval", "2"}, {"Limit", "10"}}));
    // The row's own fields sit at the top level next to "Page", and "User" is JSON text inside a
    // string.
    service.Reply(R"({"IdLeaderboard":"7","CodeLeaderboard":"kills","Rank":31,"Score":99,"Page":4,
                      "User":"{\"Id\":9,\"Username\":\"bob\"}"})");
    ASSERT_TRUE(score);
    EXPECT_EQ(score->rank, 31);
    EXPECT_EQ(score->leaderboardCode, "kills");
    EXPECT_EQ(page, 4);

    std::vector<Score> all;
    // The overload without a board id gets a bare array, with one row for each leaderboard.
    Leaderboard::LoadScoresByUser(*service.manager, 9, eLeaderboardInterval::Total,
                                  [&](std::vector<Score> s, const std::string&) { all = s; });
    service.Reply(R"([{"IdLeaderboard":"7","Rank":1,"Score":5},{"IdLeaderboard":"8","Rank":2,"Score":6}])");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].leaderboardID, "8");

    std::optional<bool> reported;
    // The optional last argument names the user the score is reported for, and it is sent as
    // "Username".
    platform.ReportScore(1234, "7", [&](bool ok) { reported = ok; }, "bob");
    EXPECT_EQ(FormWithoutEnvelope(service),
              nlohmann::json({{"action", "score"}, {"Username", "bob"}, {"IdLeaderboard", "7"},
                              {"Score", "1234"}}));
    service.Reply(R"({"success":true,"message":""})");
    EXPECT_EQ(reported, true);

    // Starts with one score, so finding the list empty afterwards proves that the callback ran and
    // handed over an empty one.
    std::vector<Score> loaded = {Score()};
    platform.LoadScores("7", [&](const std::vector<Score>& s) { loaded = s; });
    EXPECT_EQ(service.LastForm()["Interval"], "2") << "short forms use the week scope";
    service.Reply("", "Connection refused");
    EXPECT_TRUE(loaded.empty()) << "scores are handed over whatever the outcome";
}

TEST(News, LoadsAPageOfPosts) {
    FakeService service;
    std::optional<NewsList<News>> list;
    News::Load<News>(*service.manager, 1, 3, [&](NewsList<News> l) { list = std::move(l); });
    EXPECT_EQ(service.LastPath(), "news.php");
    EXPECT_EQ(FormWithoutEnvelope(service),
              nlohmann::json({{"action", "list"}, {"Limit", "3"}, {"Page", "1"}}));
    // The answer claims 5 posts in total but carries only 2, which shows that total and pages are
    // taken from the answer and not counted from the items. The second post has nothing but an id,
    // to cover missing members.
    service.Reply(R"({"results":[{"Id":2,"PublishDate":"2024-01-02 03:04:05","Subject":"Patch",
                      "Message":"New map","Url":"https://example.org/n/2"},{"Id":1}],
                      "total":5,"pages":2})");
    // Asserted first, because the checks below dereference the optional and index into its items.
    ASSERT_TRUE(list && list->success);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[0]->subject, "Patch");
    // Formatting the parsed date back must give the same text, which checks reading and writing
    // together.
    EXPECT_EQ(FormatDateTime(list->items[0]->date), "2024-01-02 03:04:05");
    EXPECT_EQ(list->items[1]->date, 0) << "no date: the minimum date";
    EXPECT_EQ(list->total, 5);
    EXPECT_EQ(list->pages, 2);
}

}  // namespace
}  // namespace Velmora
