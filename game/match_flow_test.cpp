// A match on an in-process server: the host's countdown and clock, the end and its ranking,
// statistics that survive a respawn, bots that come back once, and starts that never hang.
#include <gtest/gtest.h>

#include "engine/world.h"
#include "game/bot_spawner.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/game_manager_net.h"
#include "game/map_builder.h"
#include "game/match_scene.h"
#include "game/player_controller.h"
#include "net/objects/in_process_apps.h"
#include "net/objects/vlm_manager.h"
#include "net/server/server_log.h"

namespace VlmTorvan {
namespace {

using VlmNET::InProcessApp;
using VlmNET::VlmManager;

// Each test gets its own server and adds its apps with AddPlayer. The usual order is AddPlayer,
// StartMatch, then Until with Running, because the game manager appears only after the level has
// loaded and its pointer is null before that.
class MatchFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink is set on the class and not on the harness, so it would outlast this test if
        // TearDown did not replace it.
        VlmNET::ServerLog::SetSink([](std::string_view) {});
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // rely on having content and a server.
        ASSERT_TRUE(load.ok());
        content_ = std::make_shared<const Content>(std::move(load.content));
        ASSERT_TRUE(harness_.Start());
    }
    void TearDown() override {
        // Stopping comes before the sink is replaced, so whatever the server logs while it closes
        // still goes to the silent one.
        harness_.Shutdown();
        VlmNET::ServerLog::SetSink({});
    }

    // An app that plays as `name` (the first one joins directly and hosts).
    InProcessApp& AddPlayer(const std::string& name, bool direct) {
        InProcessApp& app = harness_.Add(name);
        // Content and scenes are set before the app connects, so a level load that arrives right
        // after the join finds its scenes registered.
        app.Run([&] {
            GameContext& game = app.world().Service<GameContext>();
            game.SetContent(content_);
            app.world().log().SetSink([](engine::LogLevel, std::string_view) {});
            RegisterMatchScenes(app.world(), {.profile = SpawnProfile{.userName = name}});
        });
        // EXPECT is used because the fatal ASSERT macros need a function that returns void, and
        // this one returns the app.
        EXPECT_TRUE(direct ? harness_.ConnectDirect(app, name) : harness_.ConnectOverPipe(app, name));
        EXPECT_TRUE(harness_.Join(app, 1));
        return app;
    }

    // The host writes the match's settings and loads it for the channel.
    void StartMatch(InProcessApp& host, int bots, int duration = 20) {
        // The VlmManager calls name no app; the Run around them decides which app they act for.
        host.Run([&] {
            std::vector<std::string> names;
            std::vector<int32_t> characters;
            std::vector<VlmNET::Vector3> scores;
            // Three parallel lists: entry i of each belongs to bot i. The characters cycle, so
            // four bots get 0, 1, 2 and 0.
            for (int i = 0; i < bots; ++i) {
                names.push_back("Bot" + std::to_string(i));
                characters.push_back(i % 3);
                scores.push_back({});
            }
            VlmManager::SetChannelData(MatchKeys::kMap, 0);
            VlmManager::SetChannelData(MatchKeys::kBots, bots);
            // Every app of the harness counts as a player: two apps and two bots give 4.
            VlmManager::SetChannelData(MatchKeys::kPlayers, bots + static_cast<int>(harness_.apps().size()));
            VlmManager::SetChannelData(MatchKeys::kBotNames, names);
            VlmManager::SetChannelData(MatchKeys::kBotCharacters, characters);
            VlmManager::SetChannelData(MatchKeys::kBotScores, scores);
            // The settings must be written before the load, since the game scene reads its map
            // number from the channel while it is being built.
            VlmManager::LoadLevel(kLoadingScene);
        });
        // This only remembers the length. No manager exists yet, so Running writes it into the
        // match later.
        duration_ = duration;
    }
    static GameManager* Manager(InProcessApp& app) { return app.world().Service<GameContext>().gameManager; }
    // Frames until `done`; the match's own length bounds the wait.
    template <typename Done>
    bool Until(Done&& done, double seconds) {
        // Time is counted in frames, fifty to a second with ten to spare: 10 seconds allow 510
        // frames.
        return harness_.PumpUntil(std::forward<Done>(done), static_cast<int>(seconds * 50) + 10);
    }
    // This is more than a query: once the manager has its map, it also writes the test's length
    // into matchDuration. An app that is never polled here keeps the length it had.
    bool Running(InProcessApp& app) {
        GameManager* m = Manager(app);
        if (m && m->map && m->matchDuration != duration_) m->matchDuration = duration_;
        return m && m->matchStarted;
    }
    // Dead and not yet spawned characters are passed over, so null can mean that someone has died
    // and a pointer that he is back. Ask again after a respawn instead of keeping the old pointer.
    static PlayerController* Character(InProcessApp& app, std::string_view name) {
        for (PlayerController* pc : app.world().FindObjectsOfType<PlayerController>())
            if (pc->playerName == name && pc->spawned && !pc->isDead) return pc;
        return nullptr;
    }

    VlmNET::InProcessApps harness_{7};
    std::shared_ptr<const Content> content_;
    int duration_ = 20;
};

TEST_F(MatchFlowTest, TheHostsCountdownAndClockReachEveryAppAndTheMatchEndsWithOneRanking) {
    InProcessApp& host = AddPlayer("Hal", true);
    InProcessApp& guest = AddPlayer("Ann", false);
    StartMatch(host, 2);
    ASSERT_TRUE(Until([&] { return Running(host) && Running(guest); }, 10));
    EXPECT_DOUBLE_EQ(Manager(host)->startsAt, Manager(guest)->startsAt);
    ASSERT_TRUE(Until([&] { return Manager(guest)->elapsedTime > 1; }, 5));
    EXPECT_NEAR(Manager(host)->startTime, Manager(guest)->startTime, 1e-9);
    // Bot1 and Hal are looked up in the guest's world, which shows that characters created
    // elsewhere have reached it.
    EXPECT_TRUE(Character(host, "Bot0") && Character(guest, "Bot1") && Character(guest, "Hal"));
    // The match lasts 20 seconds, so a wait of 25 covers all of it.
    ASSERT_TRUE(Until([&] { return Manager(host)->gameOver && Manager(guest)->gameOver; }, 25));
    EXPECT_EQ(Manager(host)->rankings, Manager(guest)->rankings);
    // Two players and two bots are ranked.
    EXPECT_EQ(Manager(host)->rankings.size(), 4u);
    EXPECT_EQ(Manager(host)->remainingGameTime(), 0);
    // A copy, because the manager's own list could change during the 100 frames that follow.
    const std::vector<std::string> ranking = Manager(host)->rankings;
    harness_.Pump(100);
    EXPECT_EQ(Manager(host)->rankings, ranking) << "the end is decided once";
}

TEST_F(MatchFlowTest, TheLastPlayerWithoutBotsEndsTheMatchOnTheNextFrameInFirstPlace) {
    InProcessApp& host = AddPlayer("Hal", true);
    InProcessApp& guest = AddPlayer("Ann", false);
    // A length of 120 seconds is far beyond the waits below, so the clock cannot be what ends this
    // match.
    StartMatch(host, 0, 120);
    ASSERT_TRUE(Until([&] { return Running(host) && Manager(host)->elapsedTime > 0.5; }, 10))
        << Manager(host)->countdownRunning << Manager(host)->matchStarted << Manager(host)->gameOver;
    // Two players without bots must keep the match going; otherwise the end checked below would
    // prove nothing about the leaving.
    EXPECT_FALSE(Manager(host)->gameOver);
    guest.Run([] { VlmManager::LeaveAllChannels(); });
    ASSERT_TRUE(Until([&] { return Manager(host)->gameOver; }, 3));
    // This check is fatal because front() on an empty vector is undefined.
    ASSERT_FALSE(Manager(host)->rankings.empty());
    EXPECT_EQ(Manager(host)->rankings.front(), "Hal");
    EXPECT_EQ(Manager(host)->rankings, std::vector<std::string>{"Hal"}) << "a player who left is not ranked";
    EXPECT_FALSE(Manager(host)->FindStats("Ann"));
}

TEST_F(MatchFlowTest, TheStartTimerWaitsForTheSharedClock) {
    InProcessApp& host = AddPlayer("Hal", true);
    StartMatch(host, 1);
    ASSERT_TRUE(Until([&] { return Manager(host) != nullptr; }, 5));
    GameManager& m = *Manager(host);
    auto clockSet = std::make_shared<bool>(false);  // the manager outlives this test's body
    // The replaced clock reads 0 until the flag is set, and the manager must take that as no value
    // yet rather than as a start time. The lambda holds its own shared pointer to the flag, so the
    // flag lives as long as the lambda.
    m.sharedClock = [clockSet] { return *clockSet ? VlmManager::time() : 0.0; };
    host.Run([&] { m.StartGameTimer(); });
    EXPECT_TRUE(m.retryStartTimer);
    harness_.Pump(20);
    EXPECT_TRUE(m.retryStartTimer) << "no value yet: it keeps trying";
    *clockSet = true;
    // One frame has to be enough: the timer must start on the first try after the clock has a
    // value.
    harness_.Pump(1);
    EXPECT_FALSE(m.retryStartTimer);
    EXPECT_GT(m.startTime, 0);
}

TEST_F(MatchFlowTest, ARespawnedPlayerKeepsHisKillsAndDeaths) {
    InProcessApp& host = AddPlayer("Hal", true);
    // With 300 seconds the match cannot end while the test waits for the respawn.
    StartMatch(host, 1, 300);
    ASSERT_TRUE(Until([&] { return Running(host) && Character(host, "Hal") && Character(host, "Bot0"); }, 10));
    GameManager& m = *Manager(host);
    host.Run([&] {
        m.AddScore("Hal", true, false, 0);
        m.AddScore("Hal", true, false, 0);
    });
    // Health is set directly, with no killer involved, so Hal's deaths rise by one and his two
    // kills stay as they are.
    Character(host, "Hal")->health = 0;
    // The disappearance must be awaited first. Without it, the next wait could be met at once by
    // the old character.
    ASSERT_TRUE(Until([&] { return !Character(host, "Hal"); }, 2));
    ASSERT_TRUE(Until([&] { return Character(host, "Hal") != nullptr; }, m.respawnDelay + 3));
    PlayerController& again = *Character(host, "Hal");
    EXPECT_EQ(again.kills, 2);
    EXPECT_EQ(again.deaths, 1);
    // The count is checked in the manager's statistics as well as on the new character, since the
    // two are separate fields.
    EXPECT_EQ(m.FindStats("Hal")->deaths, 1);
}

TEST_F(MatchFlowTest, ADeadBotComesBackOnceAfterTheDelay) {
    InProcessApp& host = AddPlayer("Hal", true);
    InProcessApp& guest = AddPlayer("Ann", false);
    StartMatch(host, 1, 300);
    ASSERT_TRUE(Until([&] { return Running(host) && Character(guest, "Bot0"); }, 10));
    // Counts living bots by adding each condition as 0 or 1, so a bot that came back twice would
    // give 2.
    auto bots = [](InProcessApp& app) {
        int n = 0;
        for (PlayerController* pc : app.world().FindObjectsOfType<PlayerController>()) n += pc->isBot && !pc->isDead;
        return n;
    };
    Character(host, "Bot0")->health = 0;
    ASSERT_TRUE(Until([&] { return bots(host) == 0; }, 1));
    const GameManager& m = *Manager(host);
    // Stops ten frames short of the delay: a delay of 4 seconds would give 200 - 10 = 190 frames.
    harness_.Pump(static_cast<int>(m.respawnDelay * 50) - 10);
    EXPECT_EQ(bots(host), 0) << "not before the delay";
    ASSERT_TRUE(Until([&] { return bots(host) == 1 && bots(guest) == 1; }, 4));
    // Two more full delays leave time for a second, unwanted respawn to show up in the counts
    // below.
    harness_.Pump(static_cast<int>(m.respawnDelay * 50) * 2);
    EXPECT_EQ(bots(host), 1);
    EXPECT_EQ(bots(guest), 1);
}

TEST_F(MatchFlowTest, APlayerWhoseLevelNeverLoadsDoesNotHoldTheStartForEver) {
    InProcessApp& host = AddPlayer("Hal", true);
    // Ann's app knows no match levels: her level never becomes ready.
    InProcessApp& stuck = harness_.Add("Ann");
    stuck.world().log().SetSink([](engine::LogLevel, std::string_view) {});
    // This app connects by hand because AddPlayer would register the match scenes, and then its
    // level could load.
    ASSERT_TRUE(harness_.ConnectOverPipe(stuck, "Ann"));
    ASSERT_TRUE(harness_.Join(stuck, 1));
    // The stuck app is counted too: one bot and two apps make 3 players in the channel's settings.
    StartMatch(host, 1);
    ASSERT_TRUE(Until([&] { return Manager(host) != nullptr; }, 5));
    const double timeout = Manager(host)->readyTimeout;
    // Ends 60 frames, or 1.2 seconds, before the timeout, when the countdown must not have begun.
    harness_.Pump(static_cast<int>(timeout * 50) - 60);
    EXPECT_FALSE(Manager(host)->countdownRunning) << "it waits for the others at first";
    // What is left of the timeout and the whole countdown must pass first, hence the countdown's
    // length plus 4 seconds.
    ASSERT_TRUE(Until([&] { return Running(host); }, Manager(host)->startCountdown + 4));
}

}  // namespace
}  // namespace VlmTorvan

namespace VlmTorvan {
namespace {

TEST_F(MatchFlowTest, OnlyTheHostsStartClockRankingAndBotsCount) {
    InProcessApp& host = AddPlayer("Hal", true);
    InProcessApp& guest = AddPlayer("Ann", false);
    StartMatch(host, 1, 300);
    ASSERT_TRUE(Until([&] { return Running(host) && Running(guest) && Character(host, "Bot0"); }, 10));
    const double startTime = Manager(host)->startTime;
    // The guest sends messages that only the host may decide on: a start time, a final ranking, a
    // death and a new bot.
    guest.Run([&] {
        GameManagerNet& net = *Manager(guest)->net.Get();
        net.SendStartTime(0);
        net.SendRankingDraw({"Ann"}, true);
        net.SendSomeoneDied("Hal", "Ann");
        VlmManager::Instantiate(kCreateBotCall, kCharacterTemplate, false,
                                {VlmNET::Vector3{0, 2, 0}, VlmNET::Quaternion{0, 0, 0, 1}, 1, std::string("Fake"), 0});
    });
    // One second of frames, so that the messages have time to arrive before the checks that
    // nothing changed.
    harness_.Pump(50);
    EXPECT_FALSE(Manager(host)->gameOver);
    EXPECT_TRUE(Manager(host)->rankings.empty());
    EXPECT_DOUBLE_EQ(Manager(host)->startTime, startTime);
    EXPECT_FALSE(Character(host, "Fake"));
    // The guest's own world is checked as well: the refused bot must not exist even where it was
    // requested.
    EXPECT_FALSE(Character(guest, "Fake"));
}

TEST_F(MatchFlowTest, ABrokenRosterOrMapLeavesNoMatchHanging) {
    InProcessApp& host = AddPlayer("Hal", true);
    host.Run([] {
        VlmManager::SetChannelData(MatchKeys::kBots, 5);
        VlmManager::SetChannelData(MatchKeys::kBotNames, 7);  // not a list
        VlmManager::SetChannelData(MatchKeys::kBotCharacters, std::vector<int32_t>{0, 99});
    });
    StartMatch(host, 0, 20);
    // StartMatch has just written a bot count of 0 with empty lists. Raising only the count to 5
    // leaves five bots without names or characters.
    host.Run([] { VlmManager::SetChannelData(MatchKeys::kBots, 5); });
    ASSERT_TRUE(Until([&] { return Running(host); }, 10));
    int bots = 0;
    for (PlayerController* pc : host.world().FindObjectsOfType<PlayerController>()) bots += pc->isBot;
    // Dead bots are counted here too, so 0 means that none was ever left in the world.
    EXPECT_EQ(bots, 0);
    // A map the content does not have sends the player back to the menu.
    bool menu = false;
    host.Run([&] {
        // The menu is replaced by a callback that only notes that it was entered.
        host.world().scenes().Register(kMenuScene, [&menu](engine::World&) { menu = true; });
        // BuildGameScene finds 42 outside the content's maps and calls QuitMatch, which has to
        // lead to the menu.
        VlmManager::SetChannelData(MatchKeys::kMap, 42);
        VlmManager::LoadLevel(kGameScene);
    });
    ASSERT_TRUE(Until([&] { return menu; }, 5));
}

}  // namespace
}  // namespace VlmTorvan

namespace VlmTorvan {
namespace {

TEST_F(MatchFlowTest, EmotesComeFromTheLivingLocalCharacterOnly) {
    InProcessApp& host = AddPlayer("Hal", true);
    InProcessApp& guest = AddPlayer("Ann", false);
    StartMatch(host, 0, 300);
    // The wait includes the guest's localPlayer, since the emote has to come from that character.
    ASSERT_TRUE(Until([&] { return Running(guest) && Character(host, "Ann") && Manager(guest)->localPlayer; }, 10));
    guest.Run([&] { Manager(guest)->DoEmote(1); });
    // Read in the host's world, so the emote must have travelled from the guest's app.
    ASSERT_TRUE(Until([&] { return Character(host, "Ann")->lastEmote == 1; }, 2));
    Character(guest, "Ann")->health = 0;
    ASSERT_TRUE(Until([&] { return !Character(guest, "Ann"); }, 2));
    guest.Run([&] { Manager(guest)->DoEmote(2); });
    // Ten frames give a wrongly sent emote time to reach the host.
    harness_.Pump(10);
    // All characters are searched because Character skips the dead, and a dead Ann is the one of
    // interest.
    for (PlayerController* pc : host.world().FindObjectsOfType<PlayerController>()) {
        if (pc->playerName == "Ann") {
            EXPECT_NE(pc->lastEmote, 2) << "a dead character does not emote";
        }
    }
}

TEST_F(MatchFlowTest, ALostConnectionReturnsToTheMenuWithItsMessage) {
    InProcessApp& host = AddPlayer("Hal", true);
    InProcessApp& guest = AddPlayer("Ann", false);
    bool menu = false;
    guest.Run([&] { guest.world().scenes().Register(kMenuScene, [&menu](engine::World&) { menu = true; }); });
    StartMatch(host, 1, 300);
    ASSERT_TRUE(Until([&] { return Running(guest); }, 10));
    // The guest drops its own connection while the host and the match go on.
    guest.Run([] { VlmManager::Disconnect(); });
    ASSERT_TRUE(Until([&] { return menu; }, 5));
    // The text is left in the data carrier, which outlives the match scene, so the menu can pick
    // it up.
    EXPECT_EQ(guest.world().Service<GameContext>().dataCarrier.message, kDisconnectedMessage);
    EXPECT_EQ(guest.world().Service<GameContext>().dataCarrier.scene, kMenuScene);
}

}  // namespace
}  // namespace VlmTorvan
