// A ranked match from the stake to the rewards: ten players with accounts on a real vlm-backend
// play one ranked match as in-process apps (the game server in this process, every clock
// stepped together); each app takes its player's stake when the level is ready and reports
// the ranking it saw, and the back-end pays each player by place.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "backend/backend_process_test_support.h"
#include "backend/game_rules.h"
#include "backend/platform_app_test_support.h"
#include "game/content_loader.h"
#include "game/game_manager.h"
#include "game/velmora_user.h"
#include "platform/velmora_game.h"
#include "shell/online_match_report.h"
#include "shell/online_play.h"

namespace VlmTorvan {
namespace {

using backend::testing::BackendProcess;
using backend::testing::PlatformApp;

constexpr int kPlayers = 10;
constexpr int kStartingRankPoints = 100;
constexpr int kKnifeOffer = 3, kKnife = 101;  // the shop's first knife, for gold

// One player's account, logged in on the back-end.
struct Account : PlatformApp {
    using PlatformApp::PlatformApp;

    bool Join(const std::string& userName) {
        name = userName;
        auto user = std::make_shared<VelmoraUser>();
        user->setUserName(name);
        user->password = "pw";
        return Call([&](auto done) { user->Update(*manager, done); }).first &&
               Call([&](auto done) {
                   platform->Authenticate<VelmoraUser>(name, "pw", done);
               }).first;
    }
    const VelmoraUser& user() const {
        return static_cast<const VelmoraUser&>(*manager->localUser());
    }
    void Reload() {
        auto self = manager->localUser();
        Await<bool>([&](auto done) { Velmora::User::Load(*manager, {self}, done); });
    }

    std::string name;
    Velmora::VelmoraGame game{*manager};
};

// What an app's stake saw: the back-end's answer and the rank points right after it.
struct StakeSeen {
    int calls = 0;
    bool ok = false;
    std::string matchKey;
    int rankPointsAfter = -1;
    bool matchOver = true;  // the match was already over when the stake was taken
    SpawnProfile look;      // the fighter the app spawns
};

class RankedMatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shipped rules, with accounts that start at the honour gate and with rank points
        // to stake.
        std::ifstream shipped(backend::DefaultGameRulesPath());
        std::stringstream text;
        text << shipped.rdbuf();
        nlohmann::json rules = nlohmann::json::parse(text.str());
        rules["registration"]["honorPoint"] = rules["ranked"]["honorGate"];
        rules["registration"]["rutbePoint"] = kStartingRankPoints;
        placePoints_ = rules["ranked"]["placePoints"].get<std::vector<int>>();
        stake_ = rules["ranked"]["stake"].get<int>();
        honorGate_ = rules["ranked"]["honorGate"].get<int>();
        winsUpTo_ = rules["ranked"]["winsUpTo"].get<size_t>();
        const std::string rulesFile = backend::testing::ScratchPath("rules.json");
        std::ofstream(rulesFile) << rules.dump(2);
        backend_ = std::make_unique<BackendProcess>(std::vector<std::string>{
            "--port", "0", "--db", backend::testing::ScratchPath("ranked.db"), "--argon2-memory",
            "8", "--argon2-passes", "1", "--game-rules", rulesFile});
        ASSERT_NE(backend_->port(), 0) << "vlm-backend did not start";

        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        ASSERT_TRUE(load.ok());
        content_ = std::move(load.content);
    }

    std::unique_ptr<BackendProcess> backend_;
    Content content_;
    std::vector<int> placePoints_;
    int stake_ = 0;
    int honorGate_ = 0;
    size_t winsUpTo_ = 0;  // the places that count as a win
};

TEST_F(RankedMatch, TenPlayersStakeAtTheStartAndEachIsPaidByPlace) {
    std::vector<std::unique_ptr<Account>> accounts;
    std::vector<int> goldBefore;
    for (int i = 0; i < kPlayers; ++i) {
        accounts.push_back(std::make_unique<Account>(backend_->url()));
        Account& account = *accounts.back();
        ASSERT_TRUE(account.Join("Ranker" + std::to_string(i + 1))) << account.log;
        // Looks of their own: characters 0 to 2, and every other player wears a bought knife.
        ASSERT_TRUE(
            account.Call([&](auto done) { account.game.SelectCharacter(i % 3, done); }).first)
            << account.log;
        if (i % 2 == 0) {
            ASSERT_TRUE(account.Call([&](auto done) { account.game.Buy(kKnifeOffer, done); }).first)
                << account.log;
            ASSERT_TRUE(account.Call([&](auto done) { account.game.Equip(kKnife, done); }).first)
                << account.log;
        }
        goldBefore.push_back(account.user().altin());
    }

    std::vector<std::unique_ptr<OnlineMatchReport>> reports;
    std::vector<StakeSeen> stakes(kPlayers);
    std::vector<GameManager*> managers(kPlayers, nullptr);
    OnlineOptions online;
    online.playerName = "Ranker";  // the apps are Ranker1 ... Ranker10, as the accounts
    online.rankedMap = 1;
    online.apps = kPlayers;
    online.ownServer = true;
    online.autoplay = true;
    online.seed = 11;
    online.duration = 15;
    std::string said;
    online.say = [&said](const std::string& line) { said += line + "\n"; };
    for (int i = 0; i < kPlayers; ++i) {
        Account& account = *accounts[static_cast<size_t>(i)];
        online.looks.push_back({.userName = account.name,
                                .character = account.user().character(),
                                .charKnife = account.user().charKnife(),
                                .charCape = account.user().charCape(),
                                .charHelmet = account.user().charHelmet()});
        StakeSeen& seen = stakes[static_cast<size_t>(i)];
        GameManager*& manager = managers[static_cast<size_t>(i)];
        reports.push_back(std::make_unique<OnlineMatchReport>(
            "in-process", true, [&account, &seen, &manager](const std::string& matchKey) {
                ++seen.calls;
                seen.matchKey = matchKey;
                seen.matchOver = !manager || manager->gameOver;
                if (manager && manager->profile) seen.look = *manager->profile;
                seen.ok =
                    account.Call([&](auto done) { account.game.Stake(matchKey, done); }).first;
                seen.rankPointsAfter = account.user().rutbePoint();
            }));
    }
    online.onMatch = [&reports, &managers](size_t app, GameManager& manager) {
        managers[app] = &manager;
        reports[app]->OnMatch(manager);
    };

    const OnlineResult played = RunOnline(content_, online);
    ASSERT_TRUE(played.ok) << said;
    ASSERT_TRUE(played.finished()) << said;

    const std::string matchKey = reports[0]->matchKey();
    ASSERT_FALSE(matchKey.empty());
    for (int i = 0; i < kPlayers; ++i) {
        const StakeSeen& seen = stakes[static_cast<size_t>(i)];
        SCOPED_TRACE(accounts[static_cast<size_t>(i)]->name);
        EXPECT_EQ(seen.calls, 1) << "one stake per player and match";
        EXPECT_TRUE(seen.ok) << accounts[static_cast<size_t>(i)]->log;
        EXPECT_FALSE(seen.matchOver) << "the stake is taken as the match starts";
        EXPECT_EQ(seen.matchKey, matchKey) << "every app names the match alike";
        EXPECT_EQ(seen.rankPointsAfter, kStartingRankPoints - stake_);
        const VelmoraUser& user = accounts[static_cast<size_t>(i)]->user();
        EXPECT_EQ(seen.look.userName, accounts[static_cast<size_t>(i)]->name);
        EXPECT_EQ(seen.look.character, user.character())
            << "each app plays its own player's character";
        EXPECT_EQ(seen.look.charKnife, user.charKnife()) << "and wears its own items";
    }

    // Each app reports what it saw; the ranking holds the ten players and no bot.
    std::map<std::string, size_t> place;
    for (int i = 0; i < kPlayers; ++i) {
        Account& account = *accounts[static_cast<size_t>(i)];
        const auto result = reports[static_cast<size_t>(i)]->Result(
            played.rankings[static_cast<size_t>(i)], account.name);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->type, MatchKeys::kRanked);
        ASSERT_EQ(result->ranking.size(), static_cast<size_t>(kPlayers)) << said;
        for (size_t p = 0; p < result->ranking.size(); ++p) place[result->ranking[p]] = p;
        const auto answer = account.Await<std::pair<bool, Velmora::MatchReward>>([&](auto done) {
            account.game.ReportMatch(
                *result, [done](bool ok, const std::string&, const Velmora::MatchReward& reward) {
                    done(std::pair(ok, reward));
                });
        });
        ASSERT_TRUE(answer && answer->first) << account.log;
    }
    ASSERT_EQ(place.size(), static_cast<size_t>(kPlayers))
        << "every app reported the same ten names";

    // Once the reports agree, every player is paid by place, once.
    for (size_t i = 0; i < accounts.size(); ++i) {
        Account* account = accounts[i].get();
        SCOPED_TRACE(account->name);
        ASSERT_TRUE(place.contains(account->name));
        account->Reload();
        const size_t at = place[account->name];
        EXPECT_EQ(account->user().rutbePoint(), kStartingRankPoints - stake_ + placePoints_[at]);
        EXPECT_EQ(account->user().toplamMac(), 1);
        EXPECT_EQ(account->user().wins(), at < winsUpTo_ ? 1 : 0);
        EXPECT_GE(account->user().honorPoint(), honorGate_);
        EXPECT_GT(account->user().altin(), goldBefore[i]);
    }
}

}  // namespace
}  // namespace VlmTorvan
