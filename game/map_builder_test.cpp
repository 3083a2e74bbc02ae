/*
 * Builds a small map into a bare world and checks it through physics queries and the returned
 * pointers. Each test makes its own copy of the table, so it may change it freely. Time moves only
 * through a manual clock, and a test that queries physics has to call Step between BuildMap and
 * the first query; a test that reads components alone can leave it out.
 */
#include "game/map_builder.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/world.h"

namespace VlmTorvan {
namespace {

// A small map: a floor, a wall, a one-way ledge, a pad, ten spawn points, pickups and acid.
Content FixtureContent() {
    Content c;
    c.weapons.resize(6);
    // The same ids appear in the map's weapon list below, so each index there resolves to a weapon
    // of the content.
    const char* ids[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i) c.weapons[i].id = ids[i];
    c.powerUps.resize(1);
    c.powerUps[0].id = "heal";
    GameMap& m = c.maps.emplace_back();
    m.id = "fixture";
    m.center = {0, 3};
    m.halfSize = {10, 6};
    // The floor's top lies at y 0, from centre -0.5 plus half of its height 1. The wall covers x
    // -10 to -9 and y 0 to 6.
    m.boxes = {{{0, -0.5f}, {20, 1}, "Untagged"}, {{-9.5f, 3}, {1, 6}, "Wall"}};
    m.edges = {{{{6, 3}, {2, 3}}, "Untagged"}};
    // The points run from x -8 to -8 + 9 * 1.5 = 5.5.
    for (int i = 0; i < 10; ++i) m.spawnPoints.push_back({-8.0f + i * 1.5f, 0.9f});
    m.weapons = {"a", "b", "c", "d", "e", "f"};
    m.powerUps = {"heal"};
    // The first point is fixed to index 4, which is "e"; the second allows any weapon of the list.
    m.weaponSpawnPoints = {{{-3, 0.5f}, 4}, {{3, 0.5f}, std::nullopt}};
    m.powerUpSpawnPoints = {{{0, 3.5f}, 0}};
    m.jumpPads = {{{-6, 0.15f}, {2, 0.3f}, 19, "pad"}};
    m.useDeadZone = true;
    m.deadZoneY = -2;
    m.acid = AcidData{{0, -2.5f}, {1, 0.5f}, {20, 2}};
    return c;
}

class MapBuilderTest : public ::testing::Test {
  protected:
    MapBuilderTest() : world_(engine::WorldOptions{.clock = &clock_}), scope_(world_) {}

    // Runs a frame with a fixed step, so that the colliders are in the physics world.
    void Step() {
        clock_.Advance(0.05);
        world_.Tick();
    }
    engine::PhysicsWorld& physics() { return world_.Service<engine::Physics2D>().physics(); }

    // The world holds the clock's address. Members are destroyed in reverse order of declaration,
    // so the clock must stay above the world to outlive it.
    engine::ManualClock clock_;
    engine::World world_;
    engine::World::Scope scope_;
};

TEST_F(MapBuilderTest, GeometryCollidesWithItsTags) {
    Content content = FixtureContent();
    BuiltMap map = BuildMap(world_, content, content.maps[0]);
    Step();
    EXPECT_EQ(map.root->sceneName(), kGameScene);
    // Two boxes and one edge.
    EXPECT_EQ(map.geometry.size(), 3u);

    engine::PhysicsCollider* floor = physics().OverlapPoint({4, -0.5f});
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->tag(), "Untagged");
    EXPECT_FALSE(floor->isTrigger());
    // Height 4 is well above the floor, so only the wall can answer here.
    engine::PhysicsCollider* wall = physics().OverlapPoint({-9.5f, 4});
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->tag(), "Wall");

    // The ledge stops what falls onto it.
    auto ledge = physics().Raycast({4, 5}, {0, -1}, 10);
    // The ray starts at y 5 and points down, so it meets the ledge at 3 before the floor at 0.
    ASSERT_TRUE(ledge.has_value());
    EXPECT_NEAR(ledge->point.y, 3, 1e-3);
}

TEST_F(MapBuilderTest, JumpPadsAreTaggedTriggers) {
    Content content = FixtureContent();
    BuiltMap map = BuildMap(world_, content, content.maps[0]);
    Step();
    ASSERT_EQ(map.jumpPads.size(), 1u);
    // The pad rests on the floor's top at y 0; the tag filter keeps the floor out of the answer.
    engine::PhysicsCollider* pad = physics().OverlapPoint({-6, 0.15f}, {.tag = "JumpPad"});
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->isTrigger());
    // The entity is compared first, so the component read below surely belongs to the pad that
    // BuildMap returned.
    ASSERT_EQ(pad->entity(), map.jumpPads[0]);
    EXPECT_FLOAT_EQ(pad->entity()->GetComponent<JumpPad>()->launchSpeed, 19);
}

TEST_F(MapBuilderTest, MarkersStandOnEverySpawnPoint) {
    Content content = FixtureContent();
    const GameMap& source = content.maps[0];
    BuiltMap map = BuildMap(world_, content, source, {.showMarkers = true});
    Step();
    ASSERT_EQ(map.spawnMarkers.size(), source.spawnPoints.size());
    for (size_t i = 0; i < map.spawnMarkers.size(); ++i) {
        auto* marker = map.spawnMarkers[i]->GetComponent<SpawnMarker>();
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->index, static_cast<int>(i));
        EXPECT_FLOAT_EQ(map.spawnMarkers[i]->transform().position().x, source.spawnPoints[i].x);
        EXPECT_FLOAT_EQ(map.spawnMarkers[i]->transform().position().y, source.spawnPoints[i].y);
    }
    ASSERT_EQ(map.weaponPoints.size(), 2u);
    EXPECT_EQ(map.weaponPoints[0]->GetComponent<ItemSpawnMarker>()->onlySpawnThisHere, 4);
    EXPECT_FALSE(map.weaponPoints[1]->GetComponent<ItemSpawnMarker>()->onlySpawnThisHere.has_value());
    ASSERT_EQ(map.powerUpPoints.size(), 1u);
    EXPECT_EQ(map.powerUpPoints[0]->GetComponent<ItemSpawnMarker>()->kind, ItemSpawnMarker::Kind::PowerUp);
    // Markers are not in the way of anything.
    EXPECT_EQ(physics().OverlapPoint(source.spawnPoints[0]), nullptr);
}

TEST_F(MapBuilderTest, DeadZoneAndAcid) {
    Content content = FixtureContent();
    BuiltMap map = BuildMap(world_, content, content.maps[0]);
    ASSERT_NE(map.deadZone, nullptr);
    EXPECT_FLOAT_EQ(map.deadZone->GetComponent<DeadZone>()->y, -2);
    ASSERT_NE(map.acid, nullptr);
    EXPECT_FLOAT_EQ(map.acid->transform().localScale().y, 0.5f);
    EXPECT_FLOAT_EQ(map.acid->GetComponent<Acid>()->initialPosition.y, -2.5f);

    content.maps[0].useDeadZone = false;
    content.maps[0].acid.reset();
    // The first map is still in the world, so the check relies on the new result's pointers and
    // not on a search of the world.
    BuiltMap plain = BuildMap(world_, content, content.maps[0]);
    EXPECT_EQ(plain.deadZone, nullptr);
    EXPECT_EQ(plain.acid, nullptr);
}

}  // namespace
}  // namespace VlmTorvan
