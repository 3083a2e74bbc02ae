// The game service: the platform client's VelmoraGame against the real vlm-backend program on
// loopback. Progress is the service's: registration, rewards, stakes and the shop change it,
// profile updates do not.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "backend/backend_process_test_support.h"
#include "backend/postgres_test_support.h"
#include "backend/game_rules.h"
#include "backend/platform_app_test_support.h"
#include "platform/protocol/json_text.h"
#include "platform/velmora_game.h"

namespace backend {
namespace {

using testing::BackendProcess;
using Velmora::User;

struct ReportAnswer {
    bool ok = false;
    std::string text;
    Velmora::MatchReward reward;
};

// One player's app, logged in, with the game's calls.
class Player : public testing::PlatformApp {
public:
    using PlatformApp::PlatformApp;

    std::pair<bool, std::string> Register(const std::string& name, nlohmann::json customData = nlohmann::json::object()) {
        auto user = std::make_shared<User>();
        user->setUserName(name);
        user->password = "pw";
        user->customData = std::move(customData);
        return Call([&](auto done) { user->Update(*manager, done); });
    }
    bool Join(const std::string& name) {
        name_ = name;
        return Register(name).first &&
               Call([&](auto done) { platform->Authenticate<User>(name, "pw", done); }).first;
    }
    // An integer of the local user's custom data as the service last answered it.
    std::int64_t Value(const char* key) {
        const nlohmann::json& data = manager->localUser()->customData;
        if (!data.contains(key)) return -1;
        return data[key].is_string() ? Velmora::ParseInt64(data[key].get<std::string>()).value_or(-1)
                                     : data[key].get<std::int64_t>();
    }
    std::string Text(const char* key) { return manager->localUser()->customData.value(key, std::string()); }
    // Reloads the own record from the service.
    void Reload() {
        auto user = manager->localUser();
        Await<bool>([&](auto done) { User::Load(*manager, {user}, done); });
    }

    std::pair<bool, std::string> Stake(const std::string& match) {
        return Call([&](auto done) { game.Stake(match, done); });
    }
    ReportAnswer Report(const std::string& match, const std::string& type, std::vector<std::string> ranking,
                        std::int64_t kills = 0, std::int64_t deaths = 0) {
        Velmora::MatchResult result{match, type, std::move(ranking), kills, deaths};
        return Await<ReportAnswer>([&](auto done) {
                   game.ReportMatch(result, [done](bool ok, const std::string& text, const Velmora::MatchReward& reward) {
                       done(ReportAnswer{ok, text, reward});
                   });
               }).value_or(ReportAnswer{false, "no answer", {}});
    }
    std::pair<bool, std::string> Buy(std::int64_t offer) { return Call([&](auto done) { game.Buy(offer, done); }); }
    std::pair<bool, std::string> Equip(std::int64_t item) { return Call([&](auto done) { game.Equip(item, done); }); }
    std::pair<bool, std::string> Unequip(std::int64_t item) { return Call([&](auto done) { game.Unequip(item, done); }); }
    std::pair<bool, std::string> Select(std::int64_t character) {
        return Call([&](auto done) { game.SelectCharacter(character, done); });
    }
    const std::string& name() const { return name_; }

    Velmora::VelmoraGame game{*manager};

private:
    std::string name_;
};

class GameEndToEnd : public ::testing::Test {
protected:
    // A backend with the shipped rules changed by `change`.
    std::unique_ptr<BackendProcess> Start(const std::function<void(nlohmann::json&)>& change = {}) {
        std::ifstream shipped(DefaultGameRulesPath());
        std::stringstream text;
        text << shipped.rdbuf();
        nlohmann::json rules = nlohmann::json::parse(text.str());
        if (change) change(rules);
        std::ofstream(rules_) << rules.dump(2);
        auto backend = std::make_unique<BackendProcess>(std::vector<std::string>{
            "--port", "0", "--db", db_, "--argon2-memory", "8", "--argon2-passes", "1", "--game-rules", rules_});
        EXPECT_NE(backend->port(), 0);
        return backend;
    }
    std::vector<std::unique_ptr<Player>> Players(const BackendProcess& backend, int count, const std::string& prefix) {
        std::vector<std::unique_ptr<Player>> players;
        for (int i = 0; i < count; ++i) {
            players.push_back(std::make_unique<Player>(backend.url()));
            EXPECT_TRUE(players.back()->Join(prefix + std::to_string(i))) << players.back()->log;
        }
        return players;
    }

    std::string db_ = testing::TestDatabase("game.db");
    std::string rules_ = testing::ScratchPath("rules.json");
};

TEST_F(GameEndToEnd, RegistrationStartsWithTheServicesValuesAndUpdatesCannotChangeProgress) {
    auto backend = Start();
    Player ayse(backend->url());
    ASSERT_TRUE(ayse.Register("ayse", {{"altin", 99999}, {"characters", "0|1|2|3|4"}, {"missions", "4"}}).first);
    ASSERT_TRUE(ayse.Call([&](auto done) { ayse.platform->Authenticate<User>("ayse", "pw", done); }).first);
    EXPECT_EQ(ayse.Value("altin"), 500);
    EXPECT_EQ(ayse.Value("elmas"), 100);
    EXPECT_EQ(ayse.Value("honorPoint"), 0);
    EXPECT_EQ(ayse.Text("characters"), "0|1|2");
    EXPECT_EQ(ayse.Text("haveItems"), "0");
    EXPECT_GE(ayse.Value("character"), 0);
    EXPECT_LE(ayse.Value("character"), 2);
    EXPECT_EQ(ayse.Value("playServices"), 1);
    EXPECT_EQ(ayse.Text("missions"), "4") << "the client's own keys stay";

    // A profile update raises gold and adds an owned item: the stored values stay, the rest applies.
    auto local = ayse.manager->localUser();
    local->customData["altin"] = 100000;
    local->customData["haveItems"] = "0|101";
    local->customData["missions"] = "5";
    ASSERT_TRUE(ayse.Call([&](auto done) { local->Update(*ayse.manager, done); }).first);
    ayse.Reload();
    EXPECT_EQ(ayse.Value("altin"), 500);
    EXPECT_EQ(ayse.Text("haveItems"), "0");
    EXPECT_EQ(ayse.Text("missions"), "5");

    // Bot names are reserved as user names, in any case.
    EXPECT_EQ(ayse.Register("pIP"), std::pair(false, std::string("User name or e-mail already taken")));
    EXPECT_TRUE(ayse.Register("Pipo").first);

    // Guests start with the same values.
    Player guest(backend->url());
    ASSERT_TRUE(guest.Call([&](auto done) { guest.platform->CreateGuest<User>(done); }).first);
    EXPECT_EQ(guest.Value("altin"), 500);
}

TEST_F(GameEndToEnd, ShopBuysAtTheCataloguePriceAndEquipsOwnedItems) {
    auto backend = Start([](nlohmann::json& rules) {
        rules["offers"] = {{{"id", 1}, {"item", 101}, {"price", 500}, {"currency", "altin"}},
                           {{"id", 2}, {"item", 102}, {"price", 101}, {"currency", "elmas"}},
                           {{"id", 3}, {"item", 401}, {"price", 0}, {"currency", "altin"}},
                           {{"id", 4}, {"character", 3}, {"price", 100}, {"currency", "elmas"}}};
        rules["items"].push_back({{"id", 401}, {"type", "Glass"}});
    });
    Player mert(backend->url());
    ASSERT_TRUE(mert.Join("mert")) << mert.log;

    // Too few diamonds: refused, nothing saved.
    EXPECT_EQ(mert.Buy(2), std::pair(false, std::string("Not enough diamonds")));
    mert.Reload();
    EXPECT_EQ(mert.Value("elmas"), 100);
    EXPECT_EQ(mert.Text("haveItems"), "0");
    EXPECT_EQ(mert.Buy(99), std::pair(false, std::string("Unknown offer")));

    // The exact price leaves 0; the id is appended; owned offers are not sold twice.
    ASSERT_TRUE(mert.Buy(1).first);
    EXPECT_EQ(mert.Value("altin"), 0);
    EXPECT_EQ(mert.Text("haveItems"), "0|101");
    EXPECT_EQ(mert.Buy(1), std::pair(false, std::string("Already owned")));
    EXPECT_EQ(mert.Value("altin"), 0);
    ASSERT_TRUE(mert.Buy(4).first);
    EXPECT_EQ(mert.Text("characters"), "0|1|2|3");
    EXPECT_EQ(mert.Value("elmas"), 0);

    // Equipping: only owned items, into the slot of their type; a Glass item has none.
    EXPECT_EQ(mert.Equip(102), std::pair(false, std::string("Not owned")));
    ASSERT_TRUE(mert.Equip(101).first);
    EXPECT_EQ(mert.Value("charKnife"), 101);
    ASSERT_TRUE(mert.Buy(3).first);
    nlohmann::json before = mert.manager->localUser()->customData;
    ASSERT_TRUE(mert.Equip(401).first);
    EXPECT_EQ(mert.manager->localUser()->customData, before) << "no slot changed";
    ASSERT_TRUE(mert.Unequip(101).first);
    EXPECT_EQ(mert.Value("charKnife"), 0);

    // Selecting a character: owned ones only.
    ASSERT_TRUE(mert.Select(3).first);
    EXPECT_EQ(mert.Value("character"), 3);
    EXPECT_EQ(mert.Select(4), std::pair(false, std::string("Not owned")));
    EXPECT_EQ(mert.Value("character"), 3);

    // Nobody logged in: nothing.
    Player stranger(backend->url());
    EXPECT_EQ(stranger.Call([&](auto done) { stranger.game.Buy(1, done); }),
              std::pair(false, std::string("Not logged in")));
}

TEST_F(GameEndToEnd, CasualRewardsByPlaceOnceTheMajorityAgrees) {
    auto backend = Start([](nlohmann::json& rules) { rules["casual"]["botMatchesPerDay"] = 1; });
    auto players = Players(*backend, 4, "casual");
    Player& first = *players[0];
    Player& second = *players[1];
    Player& third = *players[2];
    Player& outsider = *players[3];
    std::vector<std::string> ranking = {first.name(), second.name(), third.name()};

    // One report of three humans is no majority yet.
    ReportAnswer pending = second.Report("m1", "casual", ranking);
    ASSERT_TRUE(pending.ok) << pending.text;
    EXPECT_EQ(pending.reward.status, "pending");
    EXPECT_EQ(second.Value("altin"), 500);
    // A different ranking does not agree with it.
    EXPECT_EQ(third.Report("m1", "casual", {third.name(), first.name(), second.name()}).reward.status, "pending");

    // The second agreeing report pays every human of the ranking by place.
    ReportAnswer paid = first.Report("m1", "casual", ranking);
    ASSERT_TRUE(paid.ok) << paid.text;
    EXPECT_EQ(paid.reward.status, "paid");
    EXPECT_EQ(paid.reward.gold, 500);
    EXPECT_EQ(paid.reward.diamonds, 2);
    EXPECT_EQ(first.Value("altin"), 1000);
    EXPECT_EQ(first.Value("elmas"), 102);
    EXPECT_EQ(first.Value("honorPoint"), 250);
    EXPECT_EQ(first.Value("rutbePoint"), 0) << "casual matches change no rank points";
    EXPECT_EQ(first.Value("toplamMac"), 0);

    // Second of three: 500 / 2 gold, 250 / 2 honour, no diamonds; the third did not report
    // and is paid all the same.
    ReportAnswer again = second.Report("m1", "casual", ranking);
    EXPECT_EQ(again.reward.status, "paid");
    EXPECT_EQ(again.reward.gold, 250);
    EXPECT_EQ(again.reward.honor, 125);
    EXPECT_EQ(again.reward.diamonds, 0);
    EXPECT_EQ(second.Value("altin"), 750);
    EXPECT_EQ(second.Value("honorPoint"), 125);
    third.Reload();
    EXPECT_EQ(third.Value("altin"), 666);

    // A repeated report pays nothing again.
    ReportAnswer repeated = first.Report("m1", "casual", ranking);
    EXPECT_EQ(repeated.reward.gold, 500) << "the answer repeats what was paid";
    EXPECT_EQ(first.Value("altin"), 1000);
    EXPECT_EQ(first.Value("honorPoint"), 250);

    // A player missing from the ranking gets nothing.
    ReportAnswer missing = outsider.Report("m1", "casual", ranking);
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(missing.reward.status, "unranked");
    EXPECT_EQ(missing.reward.gold, 0);
    EXPECT_EQ(outsider.Value("altin"), 500);

    // Against bots alone, casual rewards are capped per day.
    std::vector<std::string> alone = {"Rook", outsider.name(), "Pip"};
    EXPECT_EQ(outsider.Report("b1", "casual", alone).reward.gold, 250);
    EXPECT_EQ(outsider.Report("b2", "casual", alone).reward.gold, 0);
    EXPECT_EQ(outsider.Value("altin"), 750);

    // The honour board is the service's: its scores come from the rewards, not from players.
    EXPECT_FALSE(first.Call([&](auto done) {
        first.platform->ReportScore(99999, "honor", [done](bool ok) { done(ok, ""); });
    }).first);
    auto standing = first.Await<std::optional<double>>([&](auto done) {
        first.platform->LoadScores("honor", [done](auto scores) {
            done(scores.empty() ? std::nullopt : std::optional<double>(scores.front().value()));
        });
    });
    ASSERT_TRUE(standing && *standing);
    EXPECT_EQ(**standing, 250);
}

TEST_F(GameEndToEnd, RankedStakeAndRewardsByPlace) {
    auto backend = Start([](nlohmann::json& rules) { rules["ranked"]["honorGate"] = 0; });
    auto players = Players(*backend, 10, "ranked");
    std::vector<std::string> ranking;
    for (auto& player : players) ranking.push_back(player->name());

    // The stake, once per match; rank points never go below 0.
    for (std::size_t i = 0; i + 1 < players.size(); ++i) {
        ASSERT_TRUE(players[i]->Stake("r1").first);
        ASSERT_TRUE(players[i]->Stake("r1").first);
        EXPECT_EQ(players[i]->Value("rutbePoint"), 0);
    }
    Player& seventh = *players[6];
    Player& unstaked = *players[9];

    // Six of ten reports are the majority; the seventh reports its own kills and deaths.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(players[i]->Report("r1", "mm", ranking, 1, 2).reward.status, "pending");
    }
    ReportAnswer paid = seventh.Report("r1", "mm", ranking, 3, 4);
    ASSERT_TRUE(paid.ok) << paid.text;
    EXPECT_EQ(paid.reward.status, "paid");
    EXPECT_EQ(paid.reward.gold, 142);
    EXPECT_EQ(paid.reward.honor, 71);
    EXPECT_EQ(paid.reward.rankPoints, 10);
    EXPECT_EQ(paid.reward.rank, "?");
    EXPECT_EQ(seventh.Value("altin"), 642);
    EXPECT_EQ(seventh.Value("honorPoint"), 71);
    EXPECT_EQ(seventh.Value("rutbePoint"), 10);
    EXPECT_EQ(seventh.Value("loses"), 1);
    EXPECT_EQ(seventh.Value("wins"), 0);
    EXPECT_EQ(seventh.Value("toplamMac"), 1);
    EXPECT_EQ(seventh.Value("kills"), 3);
    EXPECT_EQ(seventh.Value("deaths"), 4);

    players[0]->Reload();
    EXPECT_EQ(players[0]->Value("rutbePoint"), 40);
    EXPECT_EQ(players[0]->Value("stars"), 1);
    EXPECT_EQ(players[0]->Value("wins"), 1);
    EXPECT_EQ(players[0]->Value("elmas"), 105);

    // No stake, no ranked reward.
    EXPECT_EQ(unstaked.Report("r1", "mm", ranking).reward.gold, 0);
    EXPECT_EQ(unstaked.Value("altin"), 500);
    EXPECT_EQ(unstaked.Value("toplamMac"), 0);

    // Alone with names of nobody, a ranked match pays nothing.
    ReportAnswer alone = players[0]->Report("r2", "mm", {players[0]->name(), "someone"});
    EXPECT_FALSE(alone.ok);
    EXPECT_EQ(alone.text, "A ranked match needs two human players");
}

// A stake on a match that nobody ever reports comes back at the next login, as much as it
// took; a reported match keeps it. Logins also bring the overall ranking by honour.
TEST_F(GameEndToEnd, StakesOfMatchesThatNeverTookPlaceReturnAndLoginsBringTheRanking) {
    auto backend = Start([](nlohmann::json& rules) {
        rules["ranked"]["honorGate"] = 0;
        rules["ranked"]["stakeRefundSeconds"] = 1;
    });
    auto players = Players(*backend, 3, "refund");
    Player& first = *players[0];
    Player& second = *players[1];
    const std::vector<std::string> ranking = {first.name(), second.name(), players[2]->name()};
    for (auto& p : players) ASSERT_TRUE(p->Stake("played").first);
    for (auto& p : players) p->Report("played", "mm", ranking);
    first.Reload();
    ASSERT_EQ(first.Value("rutbePoint"), 40);

    ASSERT_TRUE(first.Stake("never").first);
    EXPECT_EQ(first.Value("rutbePoint"), 20);
    ASSERT_TRUE(second.Stake("reported").first);
    second.Reload();
    const std::int64_t secondAfterStake = second.Value("rutbePoint");
    second.Report("reported", "mm", ranking);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    auto relogin = [](Player& p) {
        return p.Call([&](auto done) { p.platform->Authenticate<User>(p.name(), "pw", done); }).first;
    };
    ASSERT_TRUE(relogin(first));
    EXPECT_EQ(first.Value("rutbePoint"), 40) << "the stake of the match that never took place came back";
    ASSERT_TRUE(relogin(first));
    EXPECT_EQ(first.Value("rutbePoint"), 40) << "once";
    ASSERT_TRUE(relogin(second));
    EXPECT_EQ(second.Value("rutbePoint"), secondAfterStake) << "a reported match keeps its stake";

    // Honour 500, 250 and 166 from the first match: places 1, 2 and 3.
    EXPECT_EQ(first.Value("toplamSiralama"), 1);
    EXPECT_EQ(second.Value("toplamSiralama"), 2);
    ASSERT_TRUE(relogin(*players[2]));
    EXPECT_EQ(players[2]->Value("toplamSiralama"), 3);
}

TEST_F(GameEndToEnd, TheStakeNeedsTheHonourGate) {
    auto backend = Start();
    Player low(backend->url());
    ASSERT_TRUE(low.Join("low")) << low.log;
    EXPECT_EQ(low.Stake("r1"), std::pair(false, std::string("Not enough honour for ranked matches")));
    EXPECT_EQ(low.Stake(""), std::pair(false, std::string("Invalid match key")));
    EXPECT_EQ(low.Value("rutbePoint"), 0);
}

TEST_F(GameEndToEnd, ABrokenRulesFileStopsTheServiceAtStart) {
    std::ofstream(rules_) << R"({"registration": {"altin": 500}})";
    EXPECT_EQ(testing::RunProgram({"--port", "0", "--db", db_, "--app-id", "a", "--app-secret", "s", "--key",
                                   testing::SharedKeyPath(), "--game-rules", rules_}),
              1);
    EXPECT_EQ(testing::RunProgram({"--port", "0", "--db", db_, "--app-id", "a", "--app-secret", "s", "--key",
                                   testing::SharedKeyPath(), "--game-rules", rules_ + ".missing"}),
              1);
}

}  // namespace
}  // namespace backend
