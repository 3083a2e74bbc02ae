// VlmSyncRigidbody between two apps: the owner's moving body is followed, a sleeping one sends
// nothing until it wakes, copies that are not owned never send, and bad states are ignored.
#include "net/objects/vlm_sync_rigidbody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/physics/rigidbody3d.h"
#include "net/objects/server_apps_fixture.h"

namespace VlmNET::testing {
namespace {

// Gives each app the same "Body" template, lets the host create one and waits until both apps hold
// it with an identity. The host is thus the owner in these tests and the guest holds the copy.
class SyncRigidbodyTest : public ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        for (App* app : apps) {
            app->world().templates().Register("Body", [](engine::Entity& e) {
                e.AddComponent<VlmObject>();
                // Without gravity a body moves only as a test tells it to, which lets the checks
                // below expect coordinates of exactly 0.
                e.AddComponent<engine::Rigidbody>().SetUseGravity(false);
                e.AddComponent<VlmSyncRigidbody>();
            });
        }
        Join(host);
        ConnectAndJoin(guest, "Ann");
        host.Run([] { VlmManager::Instantiate(1, "Body", true); });
        ASSERT_TRUE(PumpUntil([&] { return Body(host) && Body(guest); }));
    }
    // Null unless there is exactly one synced object and its uid is set. X() uses the result
    // unchecked, so it may be called only after the wait in SetUp has succeeded.
    static engine::Rigidbody* Body(App& app) {
        auto all = app.world().FindObjectsOfType<VlmSyncRigidbody>(true);
        if (all.size() != 1 || all[0]->uid() == 0) return nullptr;
        return all[0]->entity().GetComponent<engine::Rigidbody>();
    }
    static float X(App& app) { return Body(app)->position().x; }
};

TEST_F(SyncRigidbodyTest, OwnersMotionIsFollowedAndASleepingBodySendsNothingUntilItWakes) {
    host.Run([&] { Body(host)->SetVelocity({1, 0, 0}); });
    ASSERT_TRUE(PumpUntil([&] { return X(guest) > 0.2f; }));
    // The velocity is compared exactly because it is sent as a value, not estimated from
    // positions.
    EXPECT_EQ(Body(guest)->velocity().x, 1.0f);

    host.Run([&] { Body(host)->Sleep(); });
    // Waits for the position and the sleep state together; otherwise a late update could still
    // undo the move by hand below.
    ASSERT_TRUE(PumpUntil(
        [&] { return std::fabs(X(guest) - X(host)) < 1e-4f && Body(guest)->IsSleeping(); }));

    // Sleeping: a copy moved away by hand stays where it was put.
    guest.Run([&] { Body(guest)->SetPosition({100, 0, 0}); });
    // A state sent in this time would pull the copy back from 100.
    Pump(30);
    EXPECT_EQ(X(guest), 100.0f);

    // Woken without moving, the owner sends at its next check.
    host.Run([&] { Body(host)->WakeUp(); });
    // The copy was left at 100, so it can match the host again only if a new state has arrived.
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(X(guest) - X(host)) < 1e-4f; }, 12));
}

TEST_F(SyncRigidbodyTest, ACopyThatIsNotOwnedNeverSends) {
    // The copy really moves on its own side, so any state it sent would lift the host's y above 0.
    guest.Run([&] { Body(guest)->SetVelocity({0, 5, 0}); });
    Pump(30);
    EXPECT_EQ(Body(host)->position().y, 0.0f);
}

TEST_F(SyncRigidbodyTest, NonFiniteStatesAreIgnoredAndKinematicBodiesStayKinematic) {
    VlmSyncRigidbody* sync = guest.world().FindObjectOfType<VlmSyncRigidbody>(true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    guest.Run([&] {
        // One bad part rejects the whole state: the second call has a valid x of 1 but an infinite
        // velocity, and x must stay 0.
        sync->OnSync({nan, 0, 0}, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0});
        sync->OnSync({1, 0, 0}, {0, 0, 0, 1}, {0, std::numeric_limits<float>::infinity(), 0},
                     {0, 0, 0});
    });
    EXPECT_EQ(X(guest), 0.0f);

    guest.Run([&] {
        Body(guest)->SetKinematic(true);
        // Position and spin must both be taken over even though the body is kinematic, and the
        // flag must still be set afterwards.
        sync->OnSync({2, 0, 0}, {0, 0, 0, 1}, {1, 0, 0}, {0, 0, 10});
    });
    EXPECT_EQ(X(guest), 2.0f);
    EXPECT_TRUE(Body(guest)->isKinematic());
    EXPECT_EQ(Body(guest)->angularVelocity().z, 10.0f);
}

TEST(SyncRigidbodyIntervalTest, IntervalIsJitteredAroundOneOverRateAndZeroWhenOff) {
    VlmSyncRigidbody sync;
    // Several seeds sample the random range. At rate 10 the base is 0.1 s, and its limits are 0.1
    // × 0.85 = 0.085 and 0.1 × 1.15 = 0.115.
    for (uint32_t seed = 0; seed < 50; ++seed) {
        sync.Seed(seed);
        sync.updatesPerSecond = 10;
        sync.UpdateInterval();
        EXPECT_GE(sync.nextSync(), 0.085f);
        EXPECT_LE(sync.nextSync(), 0.115f);
    }
    // A rate of 0 must give exactly 0, not the infinity that 1 / 0 would produce.
    sync.updatesPerSecond = 0;
    sync.UpdateInterval();
    EXPECT_EQ(sync.nextSync(), 0.0f);
}

}  // namespace
}  // namespace VlmNET::testing
