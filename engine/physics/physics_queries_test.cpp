/*
 * Checks ray casts, circle casts and overlap queries against one small fixed scene. The fixture
 * builds a new world for each test, and the tests never step it, so the expected numbers follow
 * directly from the positions and sizes in the constructor. Casts are expected in order of
 * distance and overlaps in order of collider id, which makes the order of creation part of the
 * expectations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/physics_world.h"

namespace engine {
namespace {

// Along the x axis from the origin: a wall box, a "Player" circle on layer 3 and a "Pickup"
// trigger; below, a one-sided edge-chain floor at y = -5.
class QueryFixture : public ::testing::Test {
  protected:
    QueryFixture() : world({0, 0}) {
        PhysicsBody& level = world.CreateBody({.type = BodyType::Static});
        // Covers x from 4 to 6 and y from -1 to 1.
        wall = &level.CreateCollider({.shape = BoxShape{{2, 2}, {5, 0}}, .tag = "Wall"});
        // The middle point at x = 0 splits the floor into two edges, so a ray straight down from
        // the origin meets both.
        floor = &level.CreateCollider(
            {.shape = EdgeChainShape{{{-20, -5}, {0, -5}, {20, -5}}}, .tag = "Ground"});
        PhysicsBody& player = world.CreateBody({.type = BodyType::Kinematic, .position = {10, 0}});
        // Covers x from 9 to 11. Its id must lie between those of the wall and the pickup for the
        // overlap lists to match.
        circle = &player.CreateCollider({.shape = CircleShape{1}, .tag = "Player", .layer = 3});
        PhysicsBody& item = world.CreateBody({.type = BodyType::Static, .position = {15, 0}});
        // Covers x from 14 to 16.
        pickup =
            &item.CreateCollider({.shape = BoxShape{{2, 2}}, .isTrigger = true, .tag = "Pickup"});
    }

    // Drops all but the colliders, so that a whole result can be compared with a list, order
    // included.
    static std::vector<PhysicsCollider*> Colliders(const std::vector<RaycastHit>& hits) {
        std::vector<PhysicsCollider*> out;
        for (const auto& h : hits) out.push_back(h.collider);
        return out;
    }

    PhysicsWorld world;
    PhysicsCollider* wall;
    PhysicsCollider* floor;
    PhysicsCollider* circle;
    PhysicsCollider* pickup;
};

void ExpectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST_F(QueryFixture, RayFirstHitHasPointNormalDistanceAndFraction) {
    // The distance is in world units along the normalized direction: the wall face at x = 4 is 4
    // away, and 4 / 8 gives fraction 0.5.
    auto hit = world.Raycast({0, 0}, {2, 0}, 8);  // direction length does not matter
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, wall);
    ExpectNear(hit->point, {4, 0});
    ExpectNear(hit->normal, {-1, 0});
    EXPECT_NEAR(hit->distance, 4, 1e-4);
    EXPECT_NEAR(hit->fraction, 0.5, 1e-4);

    EXPECT_FALSE(world.Raycast({0, 0}, {1, 0}, 3.9f)) << "too short to reach the wall";
    EXPECT_FALSE(world.Raycast({0, 0}, {0, 1}));
}

TEST_F(QueryFixture, RayAllHitsAreSortedAndFiltered) {
    struct Case {
        const char* name;
        QueryFilter filter;
        std::vector<PhysicsCollider*> expected;
    };
    // The floor is in no list, since the ray runs along y = 0 and the floor lies at -5.
    std::vector<Case> cases = {
        {"everything", {}, {wall, circle, pickup}},
        {"by tag", {.tag = "Player"}, {circle}},
        {"without triggers", {.hitTriggers = false}, {wall, circle}},
        {"without layer 3", {.layerMask = kAllLayers & ~(1u << 3)}, {wall, pickup}},
        {"only layer 3", {.layerMask = 1u << 3}, {circle}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Colliders(world.RaycastAll({0, 0}, {1, 0}, 30, c.filter)), c.expected) << c.name;
    }
    auto hits = world.RaycastAll({0, 0}, {1, 0}, 30);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_NEAR(hits[0].distance, 4, 1e-4);
    EXPECT_NEAR(hits[1].distance, 9, 1e-4);
    EXPECT_NEAR(hits[2].distance, 14, 1e-4);
}

TEST_F(QueryFixture, RayStartingInsideAShapeHitsItAtDistanceZero) {
    auto hits = world.RaycastAll({5, 0.5f}, {1, 0}, 30);
    ASSERT_EQ(Colliders(hits), (std::vector<PhysicsCollider*>{wall, circle, pickup}));
    EXPECT_EQ(hits[0].distance, 0);
    EXPECT_EQ(hits[0].fraction, 0);
    ExpectNear(hits[0].point, {5, 0.5f});
    ExpectNear(hits[0].normal, {-1, 0});

    // The start is 0.2 from the circle's centre, well within its radius of 1.
    auto first = world.Raycast({10.2f, 0}, {1, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->collider, circle) << "inside a circle";
    EXPECT_EQ(first->distance, 0);

    // Box2D's ray cast reports no hit for a box or circle it starts in, so with the start test off
    // the next shape, the circle, comes first.
    auto skipped = world.Raycast({5, 0}, {1, 0}, 30, {.hitStartInside = false});
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->collider, circle);
}

TEST_F(QueryFixture, EdgeChainsAnswerRaysFromBothSidesAndWithoutLimit) {
    // The chain runs left to right, so its front faces down for Box2D. This ray comes from behind
    // and would miss if Sweep left the edge one-sided.
    auto fromAbove = world.Raycast({3, 0}, {0, -1}, kUnlimited, {.tag = "Ground"});
    ASSERT_TRUE(fromAbove);
    ExpectNear(fromAbove->point, {3, -5});
    ExpectNear(fromAbove->normal, {0, 1});

    // The floor is 4 above the start, within the length of 10, and the normal faces the ray's
    // origin.
    auto fromBelow = world.Raycast({-3, -9}, {0, 1}, 10);
    ASSERT_TRUE(fromBelow);
    EXPECT_EQ(fromBelow->collider, floor);
    ExpectNear(fromBelow->normal, {0, -1});

    // Crossing the floor where two edges meet still counts the chain once.
    EXPECT_EQ(Colliders(world.RaycastAll({0, 0}, {0, -1}, 10)),
              std::vector<PhysicsCollider*>{floor});
}

TEST_F(QueryFixture, DegenerateQueriesFindNothing) {
    float nan = std::nanf("");
    // A zero vector has no direction, so MakePath refuses it.
    EXPECT_FALSE(world.Raycast({0, 0}, {0, 0}));
    EXPECT_FALSE(world.Raycast({nan, 0}, {1, 0}));
    EXPECT_FALSE(world.Raycast({0, 0}, {1, nan}));
    EXPECT_FALSE(world.Raycast({0, 0}, {1, 0}, -1));
    // A circle cast of radius 0 is refused and does not turn into a ray, which would have hit the
    // wall.
    EXPECT_FALSE(world.CircleCast({0, 0}, 0, {1, 0}));
    EXPECT_FALSE(world.CircleCast({0, 0}, nan, {1, 0}));
    EXPECT_TRUE(world.OverlapCircleAll({0, 0}, -1).empty());
    // The centre is inside the wall, so the empty result comes from the zero width alone.
    EXPECT_TRUE(world.OverlapBoxAll({5, 0}, {0, 1}).empty());
    // A zero-length ray still reports the shape it starts in.
    EXPECT_EQ(Colliders(world.RaycastAll({5, 0}, {1, 0}, 0)), std::vector<PhysicsCollider*>{wall});
}

TEST_F(QueryFixture, CircleCastTouchesFirstAndReportsStartOverlap) {
    // The circle's front starts at x = 0.5 and meets the wall at 4, so it travels 3.5. The
    // tolerance is wider than for rays because Box2D's shape cast stops within a small slop of
    // exact contact.
    auto hit = world.CircleCast({0, 0.5f}, 0.5f, {1, 0}, 20);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, wall);
    EXPECT_NEAR(hit->distance, 3.5f, 0.02f);
    ExpectNear(hit->point, {4, 0.5f}, 0.02f);
    ExpectNear(hit->normal, {-1, 0}, 1e-3f);

    // The circles touch when their centres are 0.5 + 1 = 1.5 apart, so the moving one goes from y
    // = 5 to 1.5.
    auto ontoCircle = world.CircleCast({10, 5}, 0.5f, {0, -1}, 20);
    ASSERT_TRUE(ontoCircle);
    EXPECT_EQ(ontoCircle->collider, circle);
    EXPECT_NEAR(ontoCircle->distance, 3.5f, 0.02f);
    ExpectNear(ontoCircle->point, {10, 1}, 0.02f);
    ExpectNear(ontoCircle->normal, {0, 1}, 1e-3f);
    // The lowest point of the circle is at y = 1.1, just above the tops at 1.
    EXPECT_FALSE(world.CircleCast({0, 1.6f}, 0.5f, {1, 0}, 20)) << "passes above everything";

    // The circle reaches x = 4.3, already past the wall face at 4.
    auto all = world.CircleCastAll({3.8f, 0}, 0.5f, {1, 0}, 20);
    ASSERT_EQ(Colliders(all), (std::vector<PhysicsCollider*>{wall, circle, pickup}));
    EXPECT_EQ(all[0].distance, 0) << "starts overlapping the wall";

    auto down = world.CircleCast({-10, 0}, 0.25f, {0, -1});
    ASSERT_TRUE(down);
    EXPECT_EQ(down->collider, floor);
    ExpectNear(down->point, {-10, -5}, 0.02f);
    ExpectNear(down->normal, {0, 1}, 1e-3f);
}

TEST_F(QueryFixture, OverlapsCountTouchingShapesAndHonourFilters) {
    using List = std::vector<PhysicsCollider*>;
    // 3.5 + 0.6 = 4.1 passes the wall face at 4, while the 0.4 below ends at 3.9.
    EXPECT_EQ(world.OverlapCircleAll({3.5f, 0}, 0.6f), List{wall});
    EXPECT_EQ(world.OverlapCircleAll({3.5f, 0}, 0.4f), List{});
    EXPECT_EQ(world.OverlapCircleAll({8.5f, 0}, 0.6f), List{circle});
    // Spans x from 10.5 to 14.5, so it meets the circle's right side and the pickup's left.
    EXPECT_EQ(world.OverlapCircleAll({12.5f, 0}, 2), (List{circle, pickup}));
    EXPECT_EQ(world.OverlapCircleAll({12.5f, 0}, 2, {.hitTriggers = false}), List{circle});
    EXPECT_EQ(world.OverlapCircle({12.5f, 0}, 2, {.tag = "Pickup"}), pickup);
    EXPECT_EQ(world.OverlapBoxAll({7.5f, 0}, {6, 1}), (List{wall, circle}));
    // Rotated 90 degrees, a long thin box reaches the floor instead.
    EXPECT_EQ(world.OverlapBoxAll({-3, -2}, {0.2f, 6.5f}), List{floor});
    // Half of 6.5 is 3.25, so the upright box reaches down to y = -5.25, past the floor at -5.
    EXPECT_EQ(world.OverlapBoxAll({-3, -2}, {6.5f, 0.2f}, 90), List{floor});
    EXPECT_EQ(world.OverlapPointAll({15.5f, 0.5f}), List{pickup});
    EXPECT_EQ(world.OverlapPointAll({0, 0}), List{});
}

TEST_F(QueryFixture, DisabledCollidersAndBodiesAreInvisible) {
    // With the wall off, the ray must pass through it to the circle, and an overlap in its middle
    // must find nothing.
    wall->SetEnabled(false);
    EXPECT_EQ(world.Raycast({0, 0}, {1, 0})->collider, circle);
    EXPECT_EQ(world.OverlapCircle({5, 0}, 0.5f), nullptr);
    wall->SetEnabled(true);
    // Switching off the body must hide its collider too, though the collider's own switch is
    // untouched.
    circle->body().SetEnabled(false);
    EXPECT_EQ(Colliders(world.RaycastAll({0, 0}, {1, 0})),
              (std::vector<PhysicsCollider*>{wall, pickup}));
}

TEST_F(QueryFixture, QueriesFollowATeleportedBody) {
    // The circle now covers x from 1 to 3. No step runs in between, so the move itself must update
    // what queries see.
    circle->body().SetPosition({2, 0});
    EXPECT_EQ(world.Raycast({0, 0}, {1, 0})->collider, circle);
    EXPECT_NEAR(world.Raycast({0, 0}, {1, 0})->distance, 1, 1e-4);
}

}  // namespace
}  // namespace engine
