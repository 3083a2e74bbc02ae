// Matchmaking between apps in one process around one server: where searchers land, how the
// casual host fills its channel with bots and starts the match, the limit that keeps a ninth
// player out, members leaving a channel whose host went, Retry, and the bot name rule.
#include "game/srv_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/random.h"
#include "game/bot_names.h"
#include "game/online_match_fixture.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {
namespace {

using VlmNET::InProcessApp;
using VlmNET::VlmManager;
namespace K = MatchKeys;
using MatchmakingTest = testing::OnlineMatchTest;

// Runs two casual searches for the same map one after the other. The started key is raised by hand
// instead of playing a match up to that point, so this covers the channel choice alone.
TEST_F(MatchmakingTest, TheFirstSearcherCreatesChannelZeroAndAStartedChannelIsPassedBy) {
    InProcessApp& first = AddApp("Ann");
    Casual(first, 1);
    ASSERT_TRUE(apps_.PumpUntil([&] { return Joined(first, 0); }, 200));
    apps_.Pump(2);
    SRVSystem& srv = *Srv(first);
    EXPECT_TRUE(srv.casualHost);
    EXPECT_EQ(srv.casualChannelID, 0);
    EXPECT_EQ(Data<std::string>(first, 0, K::kType), "casual");
    EXPECT_EQ(Data<int32_t>(first, 0, K::kMap, -1), 1);
    EXPECT_EQ(Data<int32_t>(first, 0, K::kPlayers), 1);
    EXPECT_EQ(Data<int32_t>(first, 0, K::kStarted, -1), 0);

    // The channel counts as started: a ranked searcher and a casual one of another map look
    // elsewhere, and so does a casual one of the same map.
    first.Run([] { VlmManager::SetChannelData(0, K::kStarted, int32_t{1}); });
    apps_.Pump(2);
    // Bob joins the process only after the key has been set and pumped, so his very first look at
    // the channels already finds channel 0 started.
    InProcessApp& second = AddApp("Bob");
    Casual(second, 1);
    ASSERT_TRUE(apps_.PumpUntil([&] { return Srv(second)->channelJoined && !second.IsInChannel(0) &&
                                              Srv(second)->casualHost; },
                                200));
    EXPECT_EQ(Srv(second)->casualChannelID, 1);
    // Read from the server's own record, not from an app's copy of the channel.
    EXPECT_EQ(apps_.server().GetChannel(0)->players.size(), 1u) << "the started channel kept its one human";
}

// Three humans leave five of the eight places open, and the bot checks have to fill those before
// the match starts.
TEST_F(MatchmakingTest, ThreeHumansAreFilledWithBotsToEightAndEveryAppStartsTheMatch) {
    std::vector<InProcessApp*> apps;
    for (const char* name : {"Ann", "Bob", "Cem"}) apps.push_back(&AddApp(name));
    // Every app exists before the first search begins, and Ann searches first, which is why
    // apps[0] is read as the host further down.
    for (InProcessApp* app : apps) Casual(*app);
    std::set<std::string> seen;
    // Bot checks come every 1-3 s; five of them and the start fit in well under a minute.
    ASSERT_TRUE(apps_.PumpUntil(
        [&] {
            // Scenes are collected each time the condition is evaluated, because the loading scene
            // is only passed through: by the time all apps are in the game scene it can no longer
            // be observed.
            for (InProcessApp* app : apps) seen.insert(Scene(*app));
            return std::all_of(apps.begin(), apps.end(), [](InProcessApp* a) { return Scene(*a) == kGameScene; });
        },
        3000));
    EXPECT_TRUE(seen.contains(kLoadingScene));
    InProcessApp& host = *apps[0];
    EXPECT_EQ(Data<int32_t>(host, 0, K::kBots), 5);
    // The player count includes bots: 3 humans + 5 bots = 8.
    EXPECT_EQ(Data<int32_t>(host, 0, K::kPlayers), 8);
    const auto names = Data<std::vector<std::string>>(host, 0, K::kBotNames);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 5u) << "bot names are unique";
    // Vectors compare element by element, so the apps must agree on the order of the names as well
    // as on the names.
    for (InProcessApp* app : apps) EXPECT_EQ(Data<std::vector<std::string>>(*app, 0, K::kBotNames), names);
    EXPECT_EQ(Data<std::vector<int32_t>>(host, 0, K::kBotCharacters).size(), 5u);
    // The match keeps what the search set up: the roster's score vectors are read, and the
    // level's start does not open the channel again beyond its three humans.
    apps_.Pump(5);
    for (InProcessApp* app : apps) {
        ASSERT_NE(Manager(*app), nullptr);
        EXPECT_EQ(Manager(*app)->botScoreArray.size(), 5u) << app->name();
    }
    // The limit counts humans alone. A value of 8 here would let late searchers into places that
    // bots already hold.
    EXPECT_EQ(apps_.server().GetChannel(0)->playerLimit, 3);
}

// Takes the host out of a running match and checks that the two apps left behind still agree on
// the clock, the ranking and each fighter's score.
TEST_F(MatchmakingTest, TheHostLeavingMidMatchLeavesTheOthersWithOneRanking) {
    std::vector<InProcessApp*> apps;
    for (const char* name : {"Ann", "Bob", "Cem"}) apps.push_back(&AddApp(name));
    for (InProcessApp* app : apps) Casual(*app);
    // Looks the manager up anew on each call instead of keeping a pointer across the pumps; the
    // wait for game over also tests it for null.
    auto manager = [](InProcessApp* a) { return Manager(*a); };
    ASSERT_TRUE(UntilPlaying(apps, 5));
    InProcessApp& host = *apps[0];
    // Without this check the test could pass by disconnecting an ordinary member, which would hand
    // nothing over.
    ASSERT_TRUE(host.Run([] { return VlmManager::isHosting(); }));
    host.Run([] { VlmManager::Disconnect(); });
    // From here on apps[0] is Bob and apps[1] is Cem; Ann must not be counted in the loops below.
    apps.erase(apps.begin());
    apps_.Pump(400);  // the respawn delay and a margin
    for (InProcessApp* app : apps) {
        const auto fighters = app->world().FindObjectsOfType<PlayerController>();
        const auto bots = std::count_if(fighters.begin(), fighters.end(), [](PlayerController* pc) { return pc->isBot; });
        EXPECT_EQ(bots, 5) << app->name() << ": the bots play on under the new host";
        const auto& slots = app->world().Service<GameContext>().weaponSlots;
        EXPECT_TRUE(std::any_of(slots.begin(), slots.end(), [](const auto& s) { return s.Get() != nullptr; }))
            << app->name() << ": the new host hands out weapons again";
    }
    // Each app keeps its own elapsed time, so the two are compared within 0.1 instead of for
    // equality.
    EXPECT_NEAR(manager(apps[0])->elapsedTime, manager(apps[1])->elapsedTime, 0.1) << "one clock";
    EXPECT_GT(manager(apps[0])->elapsedTime, 10) << "the clock ran on";
    ASSERT_TRUE(apps_.PumpUntil(
        [&] { return std::all_of(apps.begin(), apps.end(), [&](InProcessApp* a) { return manager(a) && manager(a)->gameOver; }); },
        2000));
    // Either survivor may have become host; the test does not depend on which one.
    EXPECT_TRUE(apps[0]->Run([] { return VlmManager::isHosting(); }) || apps[1]->Run([] { return VlmManager::isHosting(); }));
    const auto& rankings = manager(apps[0])->rankings;
    EXPECT_EQ(rankings, manager(apps[1])->rankings);
    EXPECT_EQ(rankings.size(), 7u) << "the two players and the five bots, carried on by the new host";
    EXPECT_EQ(std::count(rankings.begin(), rankings.end(), "Ann"), 0) << "who left is not ranked";
    // Lines are matched by name, so the order of the two score tables does not matter.
    for (const auto& [name, line] : manager(apps[0])->scores()) {
        const auto other = manager(apps[1])->scores()[name];
        EXPECT_EQ(line.kills, other.kills) << name;
        EXPECT_EQ(line.deaths, other.deaths) << name;
    }
}

// Nine apps compete for eight places in the same stretch of pumps. The highest head count is
// tracked along the way, since a ninth player let in and thrown out again would not show in the
// final count.
TEST_F(MatchmakingTest, NineSearchersAtOnceNeverPutANinthIntoACasualChannel) {
    std::vector<InProcessApp*> apps;
    for (int i = 0; i < 9; ++i) apps.push_back(&AddApp("P" + std::to_string(i)));
    for (InProcessApp* app : apps) Casual(*app);
    size_t most = 0;
    auto inZero = [&] {
        // The channel does not exist until the first searcher has created it; until then the count
        // is zero.
        auto channel = apps_.server().GetChannel(0);
        return channel ? channel->players.size() : size_t{0};
    };
    // A pending goFindInvoke marks a searcher that was turned away and is waiting to search again.
    // With eight inside, exactly one of the nine must be in that state.
    auto refused = [&] {
        return std::count_if(apps.begin(), apps.end(),
                             [](InProcessApp* a) { return Srv(*a) && Srv(*a)->IsInvoking("goFindInvoke"); });
    };
    ASSERT_TRUE(apps_.PumpUntil(
        [&] {
            most = std::max(most, inZero());
            return inZero() == 8 && refused() == 1;
        },
        600));
    // One more sample after 20 further pumps catches a ninth player who gets in late.
    apps_.Pump(20);
    most = std::max(most, inZero());
    EXPECT_EQ(most, 8u);
    int elsewhere = 0;
    for (InProcessApp* app : apps) elsewhere += app->IsInChannel(0) ? 0 : 1;
    EXPECT_EQ(elsewhere, 1) << "the refused searcher searches again instead of being thrown out";
}

// Ann is in channel 0 before the others start searching, which settles who hosts. Her leaving must
// then send both members back to searching.
TEST_F(MatchmakingTest, MembersSearchAgainWhenTheHostLeavesAndOtherKeysStayTheHosts) {
    InProcessApp& host = AddApp("Ann");
    InProcessApp& member = AddApp("Bob");
    InProcessApp& third = AddApp("Cem");
    Casual(host);
    ASSERT_TRUE(apps_.PumpUntil([&] { return Joined(host, 0); }, 200));
    for (InProcessApp* app : {&member, &third}) Casual(*app);
    ASSERT_TRUE(apps_.PumpUntil([&] { return Joined(member, 0) && Joined(third, 0); }, 200));
    apps_.Pump(3);
    EXPECT_EQ(Data<int32_t>(host, 0, SearchKeys::kIlk), 1);
    // How many bots have arrived by now depends on timing, so the sum is checked instead of a
    // fixed number: with 2 bots the count must be 5.
    EXPECT_EQ(Data<int32_t>(member, 0, K::kPlayers), 3 + Data<int32_t>(member, 0, K::kBots));

    // A member's write of a host's key never reaches the others.
    member.Run([] { VlmManager::SetChannelData(0, K::kGameStartTime, 99.0); });
    apps_.Pump(3);
    // The copies of the host and of the third app are read; the writer's own copy is left out of
    // the check.
    EXPECT_EQ(Data<double>(host, 0, K::kGameStartTime), 0.0);
    EXPECT_EQ(Data<double>(third, 0, K::kGameStartTime), 0.0);

    host.Run([] { VlmManager::Disconnect(); });
    ASSERT_TRUE(apps_.PumpUntil([&] { return !member.IsInChannel(0) && !third.IsInChannel(0); }, 200));
    // Between leaving and the next search the searching flag is already down and only the timer is
    // pending.
    for (InProcessApp* app : {&member, &third}) {
        EXPECT_FALSE(Srv(*app)->casualSearching);
        EXPECT_TRUE(Srv(*app)->IsInvoking("goFindInvoke"));
    }
    // 5-14 s later both search again and meet in a channel of their own.
    ASSERT_TRUE(apps_.PumpUntil([&] { return Srv(member)->channelJoined && Srv(third)->channelJoined &&
                                              member.IsInChannel(Srv(member)->casualChannelID) &&
                                              third.IsInChannel(Srv(member)->casualChannelID); },
                                1500));
}

TEST_F(MatchmakingTest, StartingOneKindCancelsTheOtherAndCancelLeavesTheChannel) {
    InProcessApp& app = AddApp("Ann");
    Casual(app);
    ASSERT_TRUE(apps_.PumpUntil([&] { return Joined(app, 0); }, 200));
    // The ranked search starts while the casual channel is still held, with no cancel in between.
    app.Run([&] { Srv(app)->FindMatchMM(2); });
    // Checked without pumping, so the casual search has to end inside the FindMatchMM call itself.
    EXPECT_FALSE(Srv(app)->casualSearching);
    // The channel ID is read again on every evaluation, because the ranked channel's number is not
    // known in advance.
    ASSERT_TRUE(apps_.PumpUntil([&] { return Srv(app)->channelJoined && app.IsInChannel(Srv(app)->rankedChannelID); }, 200));
    EXPECT_TRUE(Srv(app)->rankedHost);
    EXPECT_EQ(Data<std::string>(app, Srv(app)->rankedChannelID, K::kType), "mm");
    app.Run([&] { Srv(app)->CancelMatchMM(); });
    apps_.Pump(5);
    EXPECT_FALSE(app.Run([] { return VlmManager::isInChannel(); }));
    EXPECT_FALSE(Srv(app)->rankedSearching);
}

// Presses 1 to 4 only raise the counter; press 5 must both call logout and drop the connection.
TEST_F(MatchmakingTest, TheFifthRetryLogsOut) {
    InProcessApp& app = AddApp("Ann");
    int logouts = 0;
    // Replaces the logout action with a counter, so that a second call would show up too.
    Srv(app)->logout = [&] { ++logouts; };
    for (int press = 1; press <= 4; ++press) {
        app.Run([&] { Srv(app)->Retry(); });
        EXPECT_EQ(logouts, 0) << press;
    }
    EXPECT_EQ(Srv(app)->retryCount, 4);
    app.Run([&] { Srv(app)->Retry(); });
    EXPECT_EQ(logouts, 1);
    EXPECT_FALSE(app.isConnected());
}

// The first three cases offer a single name, so the draw can only give that one and the result
// shows the collision rule alone. The last offers none and expects a numbered name.
TEST(BotNames, ADrawnNameAlreadyTakenGetsTheCounter) {
    engine::World world;
    engine::Random& random = world.random();
    random.Seed(3);
    struct Case {
        std::vector<std::string> names, earlier;
        int counter;
        std::string expected;
    } cases[] = {
        {{"Ann"}, {}, 57, "Ann"},
        {{"Ann"}, {"Ann"}, 57, "Ann57"},
        {{"Ann"}, {"Ann", "Ann57"}, 57, "Ann5757"},  // still taken: the counter again
        {{}, {"x"}, 3, "Bot 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(DrawBotName(c.names, c.earlier, c.counter, random), c.expected);
}

}  // namespace
}  // namespace VlmTorvan
