// VlmSyncRigidbody2D between two apps: a thrown body's copy follows the owner's flight, a
// sleeping body sends nothing until it wakes, copies that are not owned never send, and bad
// states are ignored.
#include "net/objects/vlm_sync_rigidbody2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "net/objects/server_apps_fixture.h"

namespace VlmNET::testing {
namespace {

// Runs every test with one networked body whose owner is the host and whose copy lives in the
// guest app. Both apps register the same "Body" template, so the instantiation in one can be
// rebuilt in the other. Gravity scale 0 means a body moves only when a test gives it a velocity.
class SyncRigidbody2DTest : public ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this one has to
        // stop by itself before it uses the apps.
        if (HasFatalFailure()) return;
        for (App* app : apps) {
            app->world().templates().Register("Body", [](engine::Entity& e) {
                e.AddComponent<VlmObject>();
                e.AddComponent<engine::Rigidbody2D>().SetGravityScale(0);
                e.AddComponent<engine::CircleCollider2D>().SetRadius(0.1f);
                e.AddComponent<VlmSyncRigidbody2D>();
            });
        }
        Join(host);
        ConnectAndJoin(guest, "Ann");
        host.Run([] { VlmManager::Instantiate(1, "Body", true); });
        // The spawn takes some frames to reach the guest. The tests dereference Body() without a
        // null check and rely on this wait for it.
        ASSERT_TRUE(PumpUntil([&] { return Body(host) && Body(guest); }));
    }
    // Gives null until exactly one sync component exists and has a nonzero uid, so a missing body,
    // a duplicate or one not yet numbered all count as not ready.
    static engine::Rigidbody2D* Body(App& app) {
        auto all = app.world().FindObjectsOfType<VlmSyncRigidbody2D>(true);
        if (all.size() != 1 || all[0]->uid() == 0) return nullptr;
        return all[0]->entity().GetComponent<engine::Rigidbody2D>();
    }
    static VlmSyncRigidbody2D& Sync(App& app) {
        return *app.world().FindObjectOfType<VlmSyncRigidbody2D>(true);
    }
    static float X(App& app) { return Body(app)->position().x; }
};

struct FlightCase {
    const char* name;
    // Gravity scale is not among the values OnSync carries, so the guest's copy keeps whatever the
    // test sets on it.
    float copyGravityScale;
    // How far a copy may stray from the owner's path of the last few frames.
    float tolerance;
};

class SyncRigidbody2DFlightTest : public SyncRigidbody2DTest,
                                  public ::testing::WithParamInterface<FlightCase> {};

TEST_P(SyncRigidbody2DFlightTest, ACopyFollowsTheOwnersFlightAlongTheArc) {
    host.Run([&] {
        engine::Rigidbody2D* body = Body(host);
        body->SetGravityScale(1);
        body->SetVelocity({4, 6});
        body->SetAngularVelocity(90);
        // The launch is sent at once, as for any thrown body, so the copy starts within the few
        // frames the comparison below allows.
        Sync(host).Sync();
    });
    guest.Run([&] { Body(guest)->SetGravityScale(GetParam().copyGravityScale); });

    // Up for about 0.6 s and down again; the copy is a frame or two behind the owner.
    std::deque<engine::Vec2> recentPositions{Body(host)->position()};
    std::deque<float> recentAngles{Body(host)->rotation()};
    float highest = 0, worst = 0, worstAngle = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Pump(1);
        recentPositions.push_front(Body(host)->position());
        recentAngles.push_front(Body(host)->rotation());
        // Keeps the owner's present state and the three before it. The copy runs late by a varying
        // number of frames, so it is measured against the nearest of these and not against the
        // newest alone.
        if (recentPositions.size() > 4) {
            recentPositions.pop_back();
            recentAngles.pop_back();
        }
        const engine::Vec2 copy = Body(guest)->position();
        float nearest = std::numeric_limits<float>::max();
        for (const engine::Vec2& p : recentPositions)
            nearest = std::min(nearest, (copy - p).Length());
        float nearestAngle = std::numeric_limits<float>::max();
        for (float a : recentAngles)
            nearestAngle = std::min(nearestAngle, std::fabs(Body(guest)->rotation() - a));
        // Keeps the largest of the per-frame nearest distances, so one stray frame is enough to
        // fail the test.
        worst = std::max(worst, nearest);
        worstAngle = std::max(worstAngle, nearestAngle);
        highest = std::max(highest, copy.y);
    }
    EXPECT_LE(worst, GetParam().tolerance);
    EXPECT_LE(worstAngle, 1.0f);
    // Rising at 6 units/s and slowing to zero over about 0.6 s gives a peak near 6 * 0.6 / 2 =
    // 1.8, so 1.5 leaves some room.
    EXPECT_GT(highest, 1.5f) << "the copy rose with the owner";
    EXPECT_LT(Body(guest)->position().y, 0.5f) << "and came down with it";
    EXPECT_GT(X(guest), 4.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SyncRigidbody2DFlightTest,
    ::testing::Values(FlightCase{"UnderGravity", 1, 0.01f},
                      // Between states a copy without gravity flies straight on.
                      FlightCase{"WithoutGravity", 0, 0.2f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncRigidbody2DTest, ASleepingBodySendsNothingUntilItWakes) {
    host.Run([&] { Body(host)->SetVelocity({1, 0}); });
    ASSERT_TRUE(PumpUntil([&] { return X(guest) > 0.2f; }));
    EXPECT_EQ(Body(guest)->velocity().x, 1.0f);

    host.Run([&] { Body(host)->SetVelocity({0, 0}); });
    ASSERT_TRUE(PumpUntil([&] { return !Body(host)->isAwake(); }));
    Pump(10);  // past the owner's next check, which tells that it fell asleep
    EXPECT_LT(std::fabs(X(guest) - X(host)), 1e-4f);
    EXPECT_EQ(Body(guest)->velocity().x, 0.0f);

    // Asleep: a copy moved away by hand stays where it was put.
    guest.Run([&] { Body(guest)->SetPosition({100, 0}); });
    Pump(30);
    EXPECT_EQ(X(guest), 100.0f);

    // Woken without moving, the owner sends at its next check.
    host.Run([&] { Body(host)->Body().WakeUp(); });
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(X(guest) - X(host)) < 1e-4f; }, 12));
}

TEST_F(SyncRigidbody2DTest, ACopyThatIsNotOwnedNeverSends) {
    // With no gravity the guest's copy drifts upward by itself, while the host's y stays exactly 0
    // unless the guest sends.
    guest.Run([&] { Body(guest)->SetVelocity({0, 5}); });
    Pump(30);
    EXPECT_EQ(Body(host)->position().y, 0.0f);
}

TEST_F(SyncRigidbody2DTest, NonFiniteStatesAreIgnoredAndKinematicCopiesGlideOn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad {
        Vector2 position;
        float rotation;
        Vector2 velocity;
        float angularVelocity;
    };
    // Each row spoils a different one of the four parts. The last three carry a finite x of 1, so
    // accepting their position would show up as X being 1 and not 0.
    const Bad bad[] = {{{nan, 0}, 0, {0, 0}, 0},
                       {{1, 0}, inf, {0, 0}, 0},
                       {{1, 0}, 0, {0, -inf}, 0},
                       {{1, 0}, 0, {0, 0}, nan}};
    guest.Run([&] {
        for (const Bad& b : bad)
            Sync(guest).OnSync(b.position, b.rotation, b.velocity, b.angularVelocity);
    });
    EXPECT_EQ(X(guest), 0.0f);
    EXPECT_EQ(Body(guest)->rotation(), 0.0f);

    guest.Run([&] {
        Body(guest)->SetKinematic(true);
        Sync(guest).OnSync({2, 0}, 45, {1, 0}, 10);
    });
    // No frame is pumped between OnSync and these checks, so the state has to be applied within
    // the call itself.
    EXPECT_EQ(X(guest), 2.0f);
    EXPECT_NEAR(Body(guest)->rotation(), 45.0f, 1e-3f);
    EXPECT_TRUE(Body(guest)->isKinematic());
    EXPECT_NEAR(Body(guest)->angularVelocity(), 10.0f, 1e-3f);
    // The copy stays kinematic and still has to move on by the received velocity of 1, from 2 to
    // beyond 2.1 in ten frames.
    Pump(10);
    EXPECT_GT(X(guest), 2.1f);
}

}  // namespace
}  // namespace VlmNET::testing
