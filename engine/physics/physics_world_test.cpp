/*
 * Exercises PhysicsWorld through its public calls, stepping small scenes and checking the events
 * and motion that come out. The fixture builds a floor with its top at y = 0 and a handler that
 * logs each event by id, then passes it to an optional per-test hook. The last test works without
 * the fixture: it runs one scripted scene twice and compares the resulting floats bit by bit.
 */
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine {
namespace {

// 50 steps make one simulated second, which the expected distances below rely on.
constexpr float kStep = 0.02f;

// Holds ids instead of pointers, so an entry can still be compared after its colliders are
// destroyed.
struct Recorded {
    ContactKind kind;
    uint32_t self;
    uint32_t other;
    friend bool operator==(const Recorded&, const Recorded&) = default;
};

// A world with a floor and a handler that records contact events.
class WorldFixture : public ::testing::Test {
  protected:
    WorldFixture() {
        // The box is 1 high and centred at y = -0.5, so it spans -1 to 0. A ball of radius 0.25
        // therefore rests with its centre at y = 0.25.
        ground = &world.CreateBody({.type = BodyType::Static})
                      .CreateCollider({.shape = BoxShape{{40, 1}, {0, -0.5f}}});
        world.SetContactHandler([this](const ContactEvent& e) {
            events.push_back({e.kind, e.self->id(), e.other->id()});
            // Runs after the ids are logged, so a hook may destroy the colliders of this event.
            if (onEvent) onEvent(e);
        });
    }

    PhysicsCollider& Ball(Vec2 at, float radius = 0.25f) {
        PhysicsBody& body = world.CreateBody({.position = at});
        return body.CreateCollider({.shape = CircleShape{radius}, .tag = "Player"});
    }

    // Merges runs of the same kind: Enter, Stay, Stay, Exit becomes Enter, Stay, Exit. Events in
    // which the collider is only `other` are left out, so for trigger events pass the trigger's
    // id.
    std::vector<ContactKind> KindsFor(uint32_t self) const {
        std::vector<ContactKind> kinds;
        for (const auto& e : events) {
            if (e.self == self && kinds.empty())
                kinds.push_back(e.kind);
            else if (e.self == self && kinds.back() != e.kind)
                kinds.push_back(e.kind);
        }
        return kinds;
    }

    void Steps(int n) {
        for (int i = 0; i < n; ++i) world.Step(kStep);
    }

    // Members are destroyed in reverse order, so onEvent and events go before the world. Its
    // destructor drops the handler first and delivers nothing.
    PhysicsWorld world;
    PhysicsCollider* ground;
    std::vector<Recorded> events;
    std::function<void(const ContactEvent&)> onEvent;
};

TEST_F(WorldFixture, TriggerReportsEnterThenStaysThenExit) {
    // The zone spans y = 4.5 to 5.5. The ball needs about 1.2 s to fall from 7 to the floor, well
    // within the 3 s simulated.
    PhysicsCollider& zone = world.CreateBody({.type = BodyType::Static, .position = {0, 5}})
                                .CreateCollider({.shape = BoxShape{{2, 1}}, .isTrigger = true});
    PhysicsCollider& ball = Ball({0, 7});
    Steps(150);  // falls through the zone onto the floor

    using K = ContactKind;
    EXPECT_EQ(KindsFor(zone.id()),
              (std::vector<K>{K::TriggerEnter, K::TriggerStay, K::TriggerExit}));
    // KindsFor merges repeats and would hide a doubled enter or exit, so these are counted from
    // the raw log.
    int enters = 0, exits = 0;
    for (const auto& e : events) {
        if (e.self != zone.id()) continue;
        EXPECT_EQ(e.other, ball.id());
        enters += e.kind == K::TriggerEnter;
        exits += e.kind == K::TriggerExit;
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_NEAR(ball.body().position().y, 0.25f, 0.02f) << "triggers do not stop bodies";
}

TEST_F(WorldFixture, DisablingAColliderInsideATriggerEndsTheContactAtTheNextStep) {
    // Spans y = 0 to 4, so the ball resting on the floor stays inside throughout.
    PhysicsCollider& zone =
        world.CreateBody({.type = BodyType::Static})
            .CreateCollider({.shape = BoxShape{{4, 4}, {0, 2}}, .isTrigger = true});
    PhysicsCollider& ball = Ball({0, 0.25f});
    Steps(3);
    ASSERT_EQ(KindsFor(zone.id()),
              (std::vector<ContactKind>{ContactKind::TriggerEnter, ContactKind::TriggerStay}));
    events.clear();
    ball.SetEnabled(false);
    world.Step(kStep);
    EXPECT_EQ(KindsFor(zone.id()), std::vector<ContactKind>{ContactKind::TriggerExit});
    events.clear();
    Steps(3);
    EXPECT_TRUE(events.empty());
    ball.SetEnabled(true);
    Steps(2);  // the pair is found again at the end of the first step
    EXPECT_EQ(KindsFor(zone.id()), std::vector<ContactKind>{ContactKind::TriggerEnter});
}

TEST_F(WorldFixture, LandingReportsOneCollisionEnterWithNormalAndImpactSpeed) {
    PhysicsCollider& ball = Ball({0, 3});
    std::vector<ContactEvent> collisions;
    onEvent = [&](const ContactEvent& e) {
        if (e.kind == ContactKind::CollisionEnter) collisions.push_back(e);
    };
    // The ball drops 2.75 units, landing after roughly 0.75 s at about 7.3 units per second. The
    // rest of the 2 s is spent lying on the floor, which must not produce a second enter.
    Steps(100);
    ASSERT_EQ(collisions.size(), 1u);
    const ContactEvent& hit = collisions[0];
    bool ballIsSelf = hit.self == &ball;
    EXPECT_EQ(ballIsSelf ? hit.other : hit.self, ground);
    // The normal points from self to other; the ball fell, so relative speed is about 7.5.
    EXPECT_NEAR(std::abs(hit.normal.y), 1, 1e-3);
    // With the ball as self, the floor is below it and the normal is -1; with the floor as self it
    // is +1.
    EXPECT_NEAR(hit.normal.y, ballIsSelf ? -1 : 1, 1e-3);
    EXPECT_GT(std::abs(hit.relativeVelocity.y), 6);
    EXPECT_NEAR(hit.point.y, 0, 0.05);
}

TEST_F(WorldFixture, SlidingAlongAnEdgeChainIsOneContact) {
    // Destroying the floor's body leaves `ground` dangling, so it is pointed at the new chain
    // straight away.
    world.DestroyBody(ground->body());
    ground = &world.CreateBody({.type = BodyType::Static})
                  .CreateCollider(
                      {.shape = EdgeChainShape{{{10, 0}, {5, 0}, {0, 0}, {-5, 0}, {-10, 0}}}});
    PhysicsBody& box = world.CreateBody({.position = {-8, 0.6f}, .fixedRotation = true});
    box.CreateCollider({.shape = BoxShape{{1, 1}}, .friction = 0});
    for (int i = 0; i < 200; ++i) {
        // Sets only the horizontal speed and keeps y, so gravity still presses the box onto the
        // chain.
        box.SetVelocity({8, box.velocity().y});
        world.Step(kStep);
        // At 0.16 units per step the box needs about 107 steps from -8 to 9, crossing the joints
        // at -5, 0 and 5. Stopping here keeps it from running off the end at 10.
        if (box.position().x > 9) break;
    }
    EXPECT_GT(box.position().x, 5);
    EXPECT_NEAR(box.position().y, 0.5f, 0.05f) << "did not catch on the joints";
    int enters = 0;
    for (const auto& e : events) enters += e.kind == ContactKind::CollisionEnter;
    // Box2D makes a separate contact for each edge of a chain, so one enter shows that they are
    // merged per collider pair.
    EXPECT_EQ(enters, 1);
}

TEST_F(WorldFixture, HandlerMayDestroyBodiesWhileEventsAreDelivered) {
    PhysicsCollider& zone = world.CreateBody({.type = BodyType::Static, .position = {0, 0.5f}})
                                .CreateCollider({.shape = BoxShape{{6, 1}}, .isTrigger = true});
    std::vector<PhysicsCollider*> balls;
    // All three balls start inside the zone, so the first step records several enters before any
    // is delivered.
    for (int i = 0; i < 3; ++i) balls.push_back(&Ball({-1.0f + i, 0.5f}));
    int delivered = 0;
    onEvent = [&](const ContactEvent& e) {
        ++delivered;
        if (e.kind != ContactKind::TriggerEnter) return;
        // The first enter destroys every ball: the remaining events name colliders that are gone.
        for (PhysicsCollider* b : balls) world.DestroyBody(b->body());
        // Keeps a later enter from destroying the same bodies again through stale pointers.
        balls.clear();
    };
    world.Step(kStep);
    EXPECT_EQ(delivered, 1);
    Steps(2);
    EXPECT_EQ(world.FindCollider(zone.id()), &zone);
    // Only the floor and the zone remain.
    EXPECT_EQ(world.bodies().size(), 2u);
}

TEST_F(WorldFixture, LayersThatDoNotCollidePassThrough) {
    world.SetLayerCollision(0, 5, false);
    PhysicsBody& body = world.CreateBody({.position = {0, 2}});
    PhysicsCollider& ghost = body.CreateCollider({.shape = CircleShape{0.25f}, .layer = 5});
    // In 1.2 s of free fall the body drops about 7 units, far below the floor's underside at -1.
    Steps(60);
    EXPECT_LT(body.position().y, -1) << "fell through the floor";
    // Asked with the layers swapped, since the setting has to hold in both orders.
    EXPECT_FALSE(world.LayersCollide(5, 0));
    // Layer 1 still collides with the floor's layer 0, so the same collider now lands.
    ghost.SetLayer(1);
    body.SetPosition({0, 2});
    // Clears the speed gained in the first fall, about 11.8 units per second, so the second drop
    // starts from rest.
    body.SetVelocity({0, 0});
    Steps(60);
    EXPECT_NEAR(body.position().y, 0.25f, 0.02f);
}

TEST_F(WorldFixture, BodyMotionImpulsesGravityScaleAndMass) {
    PhysicsBody& body = world.CreateBody({.position = {0, 5}, .gravityScale = 0});
    body.CreateCollider({.shape = BoxShape{{1, 1}}, .density = 2});
    // Area 1 times density 2.
    EXPECT_NEAR(body.mass(), 2, 1e-5);
    body.SetMass(4);
    body.AddImpulse({8, 0});
    EXPECT_NEAR(body.velocity().x, 2, 1e-5) << "impulse / mass";
    body.CreateCollider({.shape = CircleShape{0.5f, {0, 1}}});
    EXPECT_NEAR(body.mass(), 4, 1e-5) << "a mass set by hand survives new colliders";
    // One second at 2 units per second along x, from x = 0.
    Steps(50);
    EXPECT_NEAR(body.position().x, 2, 1e-3);
    EXPECT_NEAR(body.position().y, 5, 1e-6) << "no gravity";

    body.SetType(BodyType::Kinematic);
    body.SetVelocity({0, -1});
    Steps(50);
    EXPECT_NEAR(body.position().y, 4, 1e-3) << "kinematic bodies ignore gravity and contacts";
    EXPECT_EQ(body.mass(), 0);
}

TEST_F(WorldFixture, InvalidDefinitionsAreRefusedAndLeaveTheWorldIntact) {
    float nan = std::nanf("");
    EXPECT_THROW(world.CreateBody({.position = {nan, 0}}), std::invalid_argument);
    PhysicsBody& body = world.CreateBody();
    // Among the less obvious cases, the third polygon is a sliver of area 0.0005, the fourth has
    // one point more than the allowed 8, and the closed chain ends on its own first point.
    std::vector<ColliderShape> bad = {
        BoxShape{{0, 1}},
        BoxShape{{1, 1}, {nan, 0}},
        CircleShape{0},
        CircleShape{-1},
        PolygonShape{{{0, 0}, {1, 0}}},
        PolygonShape{{{0, 0}, {1, 0}, {2, 0}}},  // collinear
        PolygonShape{{{0, 0}, {1, 0}, {1, 0.001f}}},
        PolygonShape{std::vector<Vec2>(9, Vec2{0, 0})},
        EdgeChainShape{{{0, 0}}},
        EdgeChainShape{{{0, 0}, {0, 0}}},
        EdgeChainShape{{{0, 0}, {1, 0}, {0, 0}}, true},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(body.CreateCollider({.shape = bad[i]}), std::invalid_argument) << i;
    }
    EXPECT_THROW(body.CreateCollider({.layer = 32}), std::invalid_argument);
    EXPECT_THROW(body.SetVelocity({0, nan}), std::invalid_argument);
    EXPECT_THROW(body.SetMass(0), std::invalid_argument);
    EXPECT_THROW(world.Step(0), std::invalid_argument);
    // A refused collider must leave nothing behind on the body.
    EXPECT_TRUE(body.colliders().empty());

    PhysicsCollider& triangle =
        body.CreateCollider({.shape = PolygonShape{{{0, 0}, {1, 0}, {0, 1}}}});
    EXPECT_TRUE(triangle.OverlapPoint({0.2f, 0.2f}));
    Steps(2);
}

TEST_F(WorldFixture, SwitchingATriggerToSolidEndsAndRestartsItsContacts) {
    PhysicsCollider& ball = Ball({0, 0.25f});
    Steps(2);
    ball.SetTrigger(true);
    Steps(2);
    ball.SetTrigger(false);
    Steps(2);
    using K = ContactKind;
    std::vector<K> kinds;
    // Ball and floor are the only pair here, so the log needs no filtering by collider. Two steps
    // as a trigger sink the ball only about 0.01, so it still overlaps the floor when it turns
    // solid again.
    for (const auto& e : events) {
        if (kinds.empty() || kinds.back() != e.kind) kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds, (std::vector<K>{K::CollisionEnter, K::CollisionExit, K::TriggerEnter,
                                     K::TriggerStay, K::TriggerExit, K::CollisionEnter}));
}

// Runs a small scripted scene and returns every body's position and velocity bits.
std::vector<uint32_t> RecordRun() {
    PhysicsWorld world;
    // The points run down the right wall, left along the floor and up the left wall, which puts
    // the solid side of every edge inside.
    world.CreateBody({.type = BodyType::Static})
        .CreateCollider({.shape = EdgeChainShape{{{10, 5}, {10, 0}, {-10, 0}, {-10, 5}}}});
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < 12; ++i) {
        PhysicsBody& b = world.CreateBody({.position = {-5.0f + i * 0.8f, 1.0f + (i % 3)}});
        if (i % 2)
            b.CreateCollider({.shape = CircleShape{0.3f}, .restitution = 0.4f});
        else
            b.CreateCollider({.shape = BoxShape{{0.5f, 0.5f}}});
        bodies.push_back(&b);
    }
    for (int step = 0; step < 300; ++step) {
        // The kicks come at steps 0, 25, up to 275. As 25 % 12 is 1, each of the 12 bodies gets
        // exactly one.
        if (step % 25 == 0) bodies[step % bodies.size()]->AddImpulse({2, 3});
        world.Step(kStep);
    }
    EXPECT_GT(bodies[0]->position().y, 0) << "the scene stays in its box";
    std::vector<uint32_t> bits;
    for (PhysicsBody* b : bodies) {
        for (float v : {b->position().x, b->position().y, b->rotation(), b->velocity().x}) {
            uint32_t u;
            // Comparing bits is stricter than comparing floats, for which 0.0 equals -0.0.
            std::memcpy(&u, &v, sizeof u);
            bits.push_back(u);
        }
    }
    return bits;
}

TEST(PhysicsDeterminism, TheSameRunGivesBitIdenticalResults) {
    auto first = RecordRun();
    EXPECT_EQ(RecordRun(), first);
}

}  // namespace
}  // namespace engine
