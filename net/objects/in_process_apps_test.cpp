// Reproducible runs: an app seeded alike makes the same random choices (offline channel, send
// jitter, first infrequent call), and a whole in-process run of a server and two apps plays
// out the same for the same seed; another seed chooses otherwise.
#include "net/objects/in_process_apps.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/objects/vlm_sync_rigidbody2d.h"
#include "net/objects/vlm_updater.h"
#include "net/server/server_log.h"

namespace VlmNET {
namespace {

void Silence(InProcessApp& app) {
    app.world().log().SetSink([](engine::LogLevel, std::string_view) {});
}

struct FirstCall : IInfrequentUpdateable {
    engine::World* world = nullptr;
    double at = -1;
    void InfrequentUpdate() override {
        if (at < 0) at = world->time().time();
    }
};

struct Choices {
    int32_t offlineChannel = 0;
    std::vector<float> jitter;
    double firstInfrequentCall = -1;
    bool operator==(const Choices&) const = default;
};

// What one offline app seeded with `seed` chooses.
Choices ChoicesOf(uint64_t seed) {
    InProcessApp app("app", seed);
    Silence(app);
    Choices c;
    FirstCall probe;
    probe.world = &app.world();
    app.Run([&] {
        VlmManager::CreateChannel("", false, 10, "", true);
        c.offlineChannel = VlmManager::channelID();
        engine::Entity& e = app.world().CreateEntity("body");
        e.AddComponent<VlmObject>();
        e.AddComponent<engine::Rigidbody2D>();
        auto& sync = e.AddComponent<VlmSyncRigidbody2D>();
        for (int i = 0; i < 3; ++i) {
            sync.UpdateInterval();
            c.jitter.push_back(sync.nextSync());
        }
        VlmUpdater::AddInfrequentUpdate(&probe, 1.0f);
    });
    for (int i = 0; i < 120 && probe.at < 0; ++i) app.Step(0.01);
    app.Run([&] { VlmUpdater::RemoveInfrequentUpdate(&probe); });
    c.firstInfrequentCall = probe.at;
    return c;
}

TEST(InProcessAppsTest, AnAppSeededAlikeMakesTheSameChoices) {
    const Choices first = ChoicesOf(7);
    EXPECT_NE(first.offlineChannel, 0);
    EXPECT_GE(first.firstInfrequentCall, 0);
    EXPECT_EQ(ChoicesOf(7), first);
    // Each choice follows the seed, not only some of them.
    const Choices other = ChoicesOf(8);
    EXPECT_NE(other.offlineChannel, first.offlineChannel);
    EXPECT_NE(other.jitter, first.jitter);
    EXPECT_NE(other.firstInfrequentCall, first.firstInfrequentCall);
}

// A host throws a synchronised body past a guest whose copy has no gravity of its own, so the
// copy's path shows when each state was sent; the copy's positions, frame by frame.
std::vector<engine::Vec2> ThrowSeenByGuest(uint64_t seed) {
    ServerLog::SetSink([](std::string_view) {});
    std::vector<engine::Vec2> path;
    {
        InProcessApps run(seed);
        InProcessApp& host = run.Add("host");
        InProcessApp& guest = run.Add("guest");
        for (InProcessApp* app : {&host, &guest}) {
            Silence(*app);
            app->world().templates().Register("Body", [](engine::Entity& e) {
                e.AddComponent<VlmObject>();
                e.AddComponent<engine::Rigidbody2D>().SetGravityScale(0);
                e.AddComponent<engine::CircleCollider2D>().SetRadius(0.1f);
                e.AddComponent<VlmSyncRigidbody2D>();
            });
        }
        auto body = [](InProcessApp& app) -> engine::Rigidbody2D* {
            auto all = app.world().FindObjectsOfType<VlmSyncRigidbody2D>(true);
            if (all.size() != 1 || all[0]->uid() == 0) return nullptr;
            return all[0]->entity().GetComponent<engine::Rigidbody2D>();
        };
        if (!run.Start() || !run.ConnectDirect(host, "Hal") || !run.Join(host) ||
            !run.ConnectOverPipe(guest, "Ann") || !run.Join(guest)) {
            ADD_FAILURE() << "the apps did not meet in channel 1";
            return path;
        }
        host.Run([] { VlmManager::Instantiate(1, "Body", true); });
        if (!run.PumpUntil([&] { return body(host) && body(guest); })) {
            ADD_FAILURE() << "the body did not reach the guest";
            return path;
        }
        host.Run([&] {
            body(host)->SetGravityScale(1);
            body(host)->SetVelocity({4, 6});
        });
        for (int frame = 0; frame < 40; ++frame) {
            run.Step();
            path.push_back(body(guest)->position());
        }
        run.Shutdown();
    }
    ServerLog::SetSink({});
    return path;
}

TEST(InProcessAppsTest, ARunWithTheSameSeedPlaysOutTheSame) {
    const std::vector<engine::Vec2> first = ThrowSeenByGuest(3);
    ASSERT_EQ(first.size(), 40u);
    EXPECT_GT(first.back().x, 2.0f) << "the copy followed the throw";
    EXPECT_EQ(ThrowSeenByGuest(3), first);
    EXPECT_NE(ThrowSeenByGuest(4), first);
}

}  // namespace
}  // namespace VlmNET
