// Apps in one process around one game server with the game's host-only keys, each with the
// match levels and a menu holding SRVSystem: the fixture of the online tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/entity.h"
#include "engine/world.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/map_builder.h"
#include "game/match_scene.h"
#include "game/player_controller.h"
#include "game/srv_system.h"
#include "net/objects/in_process_apps.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan::testing {

// The static inside is set on the first call only, so the content is loaded once per process and
// every app shares the same read-only copy.
inline std::shared_ptr<const Content> SharedContent() {
    static std::shared_ptr<const Content> content = [] {
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        return std::make_shared<const Content>(std::move(load.content));
    }();
    return content;
}

class OnlineMatchTest : public ::testing::Test {
  protected:
    using InProcessApp = VlmNET::InProcessApp;
    void SetUp() override {
        // Set before Start, so the server has the list of host-only keys before any app connects.
        apps_.server().hostOnlyChannelKeys = kHostOnlyChannelKeys;
        ASSERT_TRUE(apps_.Start());
    }
    void TearDown() override { apps_.Shutdown(); }

    // An app connected like a remote player, with the match levels and a menu holding SRVSystem.
    InProcessApp& AddApp(const std::string& name) {
        InProcessApp& app = apps_.Add(name);
        app.Run([&] {
            // The content has to be in the context before RegisterMatchScenes, which needs it.
            GameContext& context = app.world().Service<GameContext>();
            context.SetContent(SharedContent());
            // Every app's manager gets a match of 20 seconds, so whatever a test checks during
            // play has to happen within that time.
            RegisterMatchScenes(app.world(), {.profile = SpawnProfile{.userName = name},
                                              .onBuilt = [](engine::World&, GameManager& m) { m.matchDuration = 20; },
                                              .onCharacterCreated = {}});
            app.world().scenes().Register(kMenuScene, [](engine::World& w) {
                auto& srv = w.CreateEntity("SRVSystem").AddComponent<SRVSystem>();
                // The app is connected over a pipe below, so SRVSystem's own ways of connecting
                // are switched off.
                srv.useUDP = srv.connectBySocket = false;
            });
        });
        // EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_TRUE(apps_.ConnectOverPipe(app, name));
        app.Run([&] { app.world().scenes().LoadScene(kMenuScene); });
        // Runs a frame after the load request, so that the menu can be up before a test looks for
        // its SRVSystem.
        app.Step();
        return app;
    }
    static SRVSystem* Srv(InProcessApp& app) {
        engine::Entity* e = app.world().Find("SRVSystem");
        return e ? e->GetComponent<SRVSystem>() : nullptr;
    }
    static std::string Scene(InProcessApp& app) { return app.world().scenes().activeSceneName(); }
    template <typename T>
    static T Data(InProcessApp& app, int32_t channel, const char* key, T fallback = T{}) {
        // VlmManager is called statically although several apps share the process, so the read
        // goes through Run to be answered for this app.
        return app.Run([&] { return VlmNET::VlmManager::GetChannelData<T>(channel, key, fallback); });
    }
    static void Casual(InProcessApp& app, int map = 0) {
        // Uses SRVSystem without a null test, so the app must have come through AddApp and still
        // have that object.
        app.Run([&] { Srv(app)->FindMatchCasual(map); });
    }
    bool Joined(InProcessApp& app, int32_t channel) {
        // Asks both sides: SRVSystem must have noted the join, and the app itself must be in that
        // channel.
        return Srv(app) && Srv(app)->channelJoined && app.IsInChannel(channel);
    }

    // Pumps until every app plays a started match; false after `frames` frames.
    bool UntilPlaying(const std::vector<InProcessApp*>& apps, double elapsed, int frames = 4000) {
        return apps_.PumpUntil(
            [&] {
                // The manager may still be null while an app is loading, so it is tested first.
                // The value of elapsed must stay below the match's 20 seconds, or the wait may run
                // out. An empty list counts as playing at once.
                return std::all_of(apps.begin(), apps.end(), [&](InProcessApp* a) {
                    GameManager* m = Manager(*a);
                    return m && m->matchStarted && m->elapsedTime > elapsed;
                });
            },
            frames);
    }
    static GameManager* Manager(InProcessApp& app) { return app.world().Service<GameContext>().gameManager; }

    VlmNET::InProcessApps apps_{7};
};

}  // namespace VlmTorvan::testing
