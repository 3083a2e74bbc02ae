/*
 * Steps a world with a manual clock to check that a body moves by its velocities, holds still
 * while kinematic and falls asleep once slow.
 */
#include "engine/physics/rigidbody3d.h"

#include <gtest/gtest.h>

#include "engine/world.h"

namespace engine {
namespace {

TEST(Rigidbody, IntegratesUntilKinematicOrAsleep) {
    ManualClock clock;
    World world(WorldOptions{&clock, {}, "settings.txt"});
    Entity& e = world.CreateEntity("Crate");
    auto& body = e.AddComponent<Rigidbody>();
    body.SetUseGravity(false);
    body.SetVelocity({1, 0, 0});
    body.SetAngularVelocity({0, 0, 90});
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.02);
            world.Tick();
        }
    };
    // 50 ticks of 0.02 s at 1 unit and 90 degrees per second give x = 1 and a quarter turn.
    frames(50);  // one second
    EXPECT_NEAR(e.transform().position().x, 1, 1e-4);
    Vec3 facing = e.transform().rotation() * Vec3::Right();
    EXPECT_NEAR(facing.y, 1, 1e-3) << "turned a quarter about z";

    body.SetKinematic(true);
    frames(10);
    EXPECT_NEAR(e.transform().position().x, 1, 1e-4);

    body.SetKinematic(false);
    body.SetVelocity({0.001f, 0, 0});
    body.SetAngularVelocity({});
    // 30 ticks make 0.6 s, past the 0.5 s sleep delay, at a speed below the 0.005 threshold.
    frames(30);
    EXPECT_TRUE(body.IsSleeping());
    EXPECT_EQ(body.velocity(), Vec3{});
    body.AddImpulse({0, 2, 0});
    EXPECT_FALSE(body.IsSleeping());
    EXPECT_EQ(body.velocity().y, 2);
}

}  // namespace
}  // namespace engine
