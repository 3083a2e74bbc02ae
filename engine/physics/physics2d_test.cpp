/*
 * Runs whole scenes in a World whose clock the fixture moves by hand, and checks what game code
 * could observe: transforms, hook calls, query results and logged errors. Each test sets up
 * entities, calls Frames to let fixed steps run, then looks at the outcome. Changes to components
 * or transforms are checked only after another call to Frames, since they reach the PhysicsWorld
 * during a step.
 */
#include "engine/physics/physics2d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/collider2d.h"
#include "engine/physics/contact_receiver2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/world.h"

namespace engine {
namespace {

// Records hooks in call order, so tests can compare the whole list. Trigger stays and collision
// exits are not overridden and leave no entry, which keeps the expected lists short.
struct Probe : Component, ContactReceiver2D {
    std::vector<std::string> seen;
    void OnTriggerEnter2D(Collider2D& other) override {
        seen.push_back("enter " + other.entity().name());
    }
    void OnTriggerExit2D(Collider2D& other) override {
        seen.push_back("exit " + other.entity().name());
    }
    void OnCollisionEnter2D(const Collision2D& c) override {
        seen.push_back("hit " + c.collider->entity().name());
        normal = c.normal;
    }
    Vec2 normal{};
};

// A World ticked by hand, one fixed step (0.02 s) per frame.
class SceneFixture : public ::testing::Test {
  protected:
    SceneFixture() : world(WorldOptions{&clock, {}, "settings.txt"}) {
        Entity& floor = world.CreateEntity("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        // Centred at y = -0.5 with height 1, the floor has its top at y = 0, so resting heights in
        // the tests equal the distance from an entity's origin to its lowest point.
        floor.AddComponent<BoxCollider2D>().SetSize({40, 1});
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock has to move before Tick, or the frame would have no elapsed time to turn
            // into a fixed step.
            clock.Advance(0.02);
            world.Tick();
        }
    }
    PhysicsWorld& physics() { return world.Service<Physics2D>().physics(); }

    // Declared before world, which takes its address: members are built in this order and
    // destroyed in reverse, so the clock outlives the World.
    ManualClock clock;
    World world;
};

TEST_F(SceneFixture, BodyMovesItsTransformAndLandsOnAStaticCollider) {
    Entity& ball = world.CreateEntity("Ball");
    ball.transform().SetPosition({1, 3, 5});
    auto& body = ball.AddComponent<Rigidbody2D>();
    ball.AddComponent<CircleCollider2D>().SetRadius(0.5f);
    auto& probe = ball.AddComponent<Probe>();
    // 100 frames make 2 s, in which the ball drops from y = 3 and comes to rest with its centre
    // one radius, 0.5, above the floor.
    Frames(100);
    Vec3 at = ball.transform().position();
    EXPECT_NEAR(at.x, 1, 1e-3);
    EXPECT_NEAR(at.y, 0.5f, 0.02f);
    EXPECT_EQ(at.z, 5) << "depth is left alone";
    EXPECT_EQ(probe.seen, std::vector<std::string>{"hit Floor"});
    EXPECT_NEAR(probe.normal.y, 1, 1e-3) << "from the floor towards the ball";

    // Game code moving the transform teleports the body.
    ball.transform().SetPosition({-4, 2, 5});
    // One frame is enough to see both halves of the step: x shows that the transform reached the
    // body, and y below 2 shows that gravity then acted from the new place.
    Frames(1);
    EXPECT_NEAR(body.position().x, -4, 1e-4);
    EXPECT_LT(body.position().y, 2);
}

TEST_F(SceneFixture, TriggerHooksReachBothSidesAndTheBodyOnAParent) {
    Entity& pad = world.CreateEntity("Pad");
    pad.SetTag("JumpPad");
    pad.transform().SetPosition({0, 2, 0});
    pad.AddComponent<BoxCollider2D>().SetTrigger(true);
    auto& padProbe = pad.AddComponent<Probe>();

    Entity& player = world.CreateEntity("Player");
    player.transform().SetPosition({0, 4, 0});
    player.AddComponent<Rigidbody2D>();
    auto& rootProbe = player.AddComponent<Probe>();
    Entity& feet = world.CreateEntity("Feet", &player);
    feet.transform().SetLocalPosition({0, -0.25f, 0});
    // The circle's lowest point is 0.25 + 0.25 = 0.5 below the player's origin, hence the resting
    // height of 0.5 checked below.
    feet.AddComponent<CircleCollider2D>().SetRadius(0.25f);
    Frames(100);

    // The hooks name the entity that holds the collider, Feet, even though the body is on Player.
    EXPECT_EQ(padProbe.seen, (std::vector<std::string>{"enter Feet", "exit Feet"}));
    // Feet has no receiver of its own; these calls reach Player because the collider is attached
    // to its body.
    EXPECT_EQ(rootProbe.seen, (std::vector<std::string>{"enter Pad", "exit Pad", "hit Floor"}));
    EXPECT_NEAR(player.transform().position().y, 0.5f, 0.02f)
        << "the child collider's offset holds it up";

    // Queries see tags and link back to components.
    auto hit = physics().Raycast({0, 5}, {0, -1}, kUnlimited, {.tag = "JumpPad"});
    // ASSERT rather than EXPECT, because the next line dereferences the hit.
    ASSERT_TRUE(hit);
    EXPECT_EQ(&Physics2D::ComponentOf(hit->collider)->entity(), &pad);
}

TEST_F(SceneFixture, DeactivatedEntitiesLeaveThePhysicsWorld) {
    Entity& box = world.CreateEntity("Box");
    box.transform().SetPosition({0, 5, 0});
    box.AddComponent<BoxCollider2D>();
    Frames(1);
    EXPECT_TRUE(physics().OverlapPoint({0, 5}));
    box.SetActive(false);
    // The change shows in queries only once a step has synced the collider.
    Frames(1);
    EXPECT_FALSE(physics().OverlapPoint({0, 5}));
    box.SetActive(true);
    box.transform().SetPosition({3, 5, 0});
    Frames(1);
    EXPECT_TRUE(physics().OverlapPoint({3, 5})) << "a static collider follows its entity";
    world.Destroy(box);
    Frames(1);
    EXPECT_FALSE(physics().OverlapPoint({3, 5}));
}

TEST_F(SceneFixture, ScaleAndMirroringPlaceTheShape) {
    Entity& fighter = world.CreateEntity("Fighter");
    fighter.transform().SetPosition({10, 10, 0});
    fighter.transform().SetLocalScale({-2, 1, 1});  // facing left, twice as wide
    auto& hand = fighter.AddComponent<BoxCollider2D>();
    hand.SetSize({1, 1});
    hand.SetOffset({1, 0});
    Frames(1);
    // The offset 1 times the scale -2 puts the centre at x = 10 - 2 = 8, and the width 1 times 2
    // spans 7 to 9. So 8.1 is inside and 11 is not; without the doubling the box would span 8.5 to
    // 9.5 and miss 8.1.
    EXPECT_TRUE(physics().OverlapPoint({8.1f, 10}));
    EXPECT_FALSE(physics().OverlapPoint({11, 10}));
    hand.SetSize({0, 1});  // invalid: logged, the old shape stays
    Frames(1);
    EXPECT_TRUE(physics().OverlapPoint({8.1f, 10}));
}

TEST_F(SceneFixture, ATransformMovedToNowhereIsReportedAndTheRestGoesOn) {
    std::vector<std::string> errors;
    world.log().SetSink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    Entity& lost = world.CreateEntity("Lost");
    // Lost is made before Ball, so an error that ended the step at the first bad body would hold
    // up the ball too.
    lost.AddComponent<Rigidbody2D>();
    lost.AddComponent<CircleCollider2D>();
    Entity& ball = world.CreateEntity("Ball");
    ball.transform().SetPosition({3, 5, 0});
    ball.AddComponent<Rigidbody2D>();
    ball.AddComponent<CircleCollider2D>();
    // A good step first gives the body a finite position, which can later replace the bad
    // transform.
    Frames(1);
    lost.transform().SetPosition({std::nanf(""), 0, 0});
    Frames(10);
    EXPECT_LT(ball.transform().position().y, 5) << "still falling";
    // ASSERT, since front() below needs an element. Ten frames with one error show that the bad
    // value does not survive the first of them.
    ASSERT_EQ(errors.size(), 1u) << "reported once: the body puts the transform back";
    EXPECT_NE(errors.front().find("Lost"), std::string::npos) << errors.front();
}

}  // namespace
}  // namespace engine
