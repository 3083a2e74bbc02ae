/*
 * Builds a map table into entities under one root and returns pointers to those that later code
 * has to find again. Each list is walked in order, so a position in a result list matches the
 * table; in the geometry list the boxes come first and the edges follow. Pads, the dead zone and
 * the acid receive their data here but no logic, which other code adds through the returned
 * pointers. Those pointers are plain ones and do not keep an entity alive.
 */
#include "game/map_builder.h"

#include <fmt/format.h>

#include "engine/physics/collider2d.h"
#include "engine/render/visuals.h"
#include "engine/world.h"
#include "game/game_icons.h"
#include "game/game_visuals.h"

namespace VlmTorvan {

namespace {

const engine::Color kGround{0.33f, 0.29f, 0.24f, 1};
const engine::Color kWall{0.22f, 0.2f, 0.19f, 1};
const engine::Color kPad{0.85f, 0.25f, 0.6f, 1};
const engine::Color kDeadZone{0.75f, 0.1f, 0.1f, 0.25f};
const engine::Color kAcid{0.35f, 0.85f, 0.15f, 0.8f};
const engine::Color kSpawn{0.1f, 0.45f, 0.95f, 1};
constexpr float kFeetBelowCentre = 0.85f;  // a spawn point is where a figure's centre stands

// The point goes to SetPosition and not to SetLocalPosition, so map coordinates are used as they
// stand.
engine::Entity& Child(engine::World& world, engine::Entity& root, std::string name, engine::Vec2 at) {
    engine::Entity& e = world.CreateEntity(std::move(name), &root);
    e.transform().SetPosition({at.x, at.y, 0});
    return e;
}

// A bar where a standing character's feet are, numbered.
void SpawnMark(engine::World& world, engine::Entity& spawn, engine::Color color, std::string label) {
    engine::Entity& e = world.CreateEntity("Mark", &spawn);
    // A spawn point at y 0.9 puts the bar's centre at 0.9 - 0.85 = 0.05, just above a floor whose
    // top is at 0.
    e.transform().SetLocalPosition({0, -kFeetBelowCentre, 0});
    auto& shape = e.AddComponent<engine::ShapeRenderer2D>();
    shape.size = {0.9f, 0.12f};
    shape.color = color;
    shape.outline = color;
    shape.sortingOrder = 2;
    auto& text = e.AddComponent<engine::WorldText>();
    text.text = std::move(label);
    text.size = 0.4f;
    text.offset = {0.75f, 0.05f};
    text.color = color;
    text.sortingOrder = 2;
}

}  // namespace

BuiltMap BuildMap(engine::World& world, const Content& content, const GameMap& map,
                  const MapBuildOptions& options) {
    BuiltMap built;
    engine::Entity& root = world.CreateEntity("Map");
    // Only the root is assigned to the scene; everything below is created as its descendant.
    world.MoveToScene(root, kGameScene);
    built.root = &root;

    for (size_t i = 0; i < map.boxes.size(); ++i) {
        const MapBox& box = map.boxes[i];
        engine::Entity& e = Child(world, root, fmt::format("Box{}", i), box.center);
        e.SetTag(box.tag);
        e.AddComponent<engine::BoxCollider2D>().SetSize(box.size);
        // The colour follows an exact tag match: "Wall" gets the wall colour and every other tag
        // the ground colour.
        e.AddComponent<engine::ShapeRenderer2D>().color = box.tag == "Wall" ? kWall : kGround;
        built.geometry.push_back(&e);
    }
    for (size_t i = 0; i < map.edges.size(); ++i) {
        const MapEdge& edge = map.edges[i];
        // Edge points are already map coordinates, so the entity stays at the origin. Any other
        // position would shift the edge: points {6, 3} and {2, 3} must give a ledge at y 3.
        engine::Entity& e = Child(world, root, fmt::format("Edge{}", i), {});
        e.SetTag(edge.tag);
        e.AddComponent<engine::EdgeCollider2D>().SetPoints(edge.points);
        auto& shape = e.AddComponent<engine::ShapeRenderer2D>();
        shape.outline = kGround;
        built.geometry.push_back(&e);
    }
    for (size_t i = 0; i < map.jumpPads.size(); ++i) {
        const JumpPadData& data = map.jumpPads[i];
        engine::Entity& e = Child(world, root, fmt::format("JumpPad{}", i), data.position);
        e.SetTag("JumpPad");
        auto& collider = e.AddComponent<engine::BoxCollider2D>();
        collider.SetSize(data.size);
        // As a trigger the pad reports contact through the trigger callbacks that JumpPadLauncher
        // overrides, and does not block the character.
        collider.SetTrigger(true);
        auto& shape = e.AddComponent<engine::ShapeRenderer2D>();
        shape.color = kPad;
        shape.sortingOrder = 1;
        auto& pad = e.AddComponent<JumpPad>();
        pad.launchSpeed = data.launchSpeed;
        pad.jumpSound = data.jumpSound;
        built.jumpPads.push_back(&e);
    }
    if (map.useDeadZone) {
        // Drawn as a band from the dead line down to the bottom of the play rectangle.
        const float bottom = map.center.y - map.halfSize.y;
        // The minimum of 0.1 keeps the band visible when the dead line is at or below the bottom.
        // With centre y 3, half height 6 and dead line -2, the bottom is -3, the height 1 and the
        // band's centre -2.5.
        const float height = std::max(0.1f, map.deadZoneY - bottom);
        engine::Entity& e = Child(world, root, "DeadZone", {map.center.x, map.deadZoneY - height / 2});
        auto& zone = e.AddComponent<DeadZone>();
        // The line is stored separately because the entity's own position is the middle of the
        // drawn band, not its upper edge.
        zone.y = map.deadZoneY;
        zone.effect = map.deadZoneEffect;
        auto& shape = e.AddComponent<engine::ShapeRenderer2D>();
        shape.size = {map.halfSize.x * 2, height};
        shape.color = kDeadZone;
        shape.outline = kDeadZone.WithAlpha(0.6f);
        shape.sortingOrder = -1;
        built.deadZone = &e;
    }
    if (map.acid) {
        engine::Entity& e = Child(world, root, "Acid", map.acid->position);
        e.transform().SetLocalScale({map.acid->scale.x, map.acid->scale.y, 1});
        auto& acid = e.AddComponent<Acid>();
        // The start is copied from the table, so it stays known after the transform has changed.
        acid.initialPosition = map.acid->position;
        acid.initialScale = map.acid->scale;
        auto& shape = e.AddComponent<engine::ShapeRenderer2D>();
        shape.size = map.acid->size;
        shape.color = kAcid;
        shape.outline = kAcid;
        shape.sortingOrder = 6;  // in front of what it swallows
        built.acid = &e;
    }

    for (size_t i = 0; i < map.spawnPoints.size(); ++i) {
        engine::Entity& e = Child(world, root, fmt::format("Spawn{}", i), map.spawnPoints[i]);
        e.AddComponent<SpawnMarker>().index = static_cast<int>(i);
        if (options.showMarkers) SpawnMark(world, e, kSpawn, fmt::format("{}", i));
        built.spawnMarkers.push_back(&e);
    }
    // Both item lists go through this one function; the kind decides the entity names, the list an
    // index refers to and the token style.
    auto itemPoints = [&](const std::vector<ItemSpawnPoint>& points, ItemSpawnMarker::Kind kind,
                          std::vector<engine::Entity*>& out) {
        const bool weapon = kind == ItemSpawnMarker::Kind::Weapon;
        for (size_t i = 0; i < points.size(); ++i) {
            engine::Entity& e = Child(world, root, fmt::format("{}{}", weapon ? "WeaponPoint" : "PowerUpPoint", i),
                                      points[i].point);
            auto& marker = e.AddComponent<ItemSpawnMarker>();
            marker.kind = kind;
            marker.index = static_cast<int>(i);
            marker.onlySpawnThisHere = points[i].onlySpawnThisHere;
            if (options.showMarkers) {
                // A fixed point shows its item; another shows that any item of the list may come.
                std::string icon = kAnyItemIcon, label = "?";
                const auto& only = points[i].onlySpawnThisHere;
                // The index counts within the map's own list, which holds ids; the id is then
                // looked up in the content.
                const auto& list = weapon ? map.weapons : map.powerUps;
                // An index outside the list, or an id the content lacks, leaves the "?" marker in
                // place. With six weapons, 0 to 5 can name one, while -1 and 6 cannot.
                if (only && *only >= 0 && *only < static_cast<int>(list.size())) {
                    const std::string& id = list[*only];
                    if (weapon) {
                        if (const Weapon* w = content.FindWeapon(id)) icon = w->icon, label = world.localization().Get(w->nameKey);
                    } else if (const PowerUp* p = content.FindPowerUp(id)) {
                        icon = p->icon, label = world.localization().Get(p->nameKey);
                    }
                }
                AddPickupVisual(e, icon, label, weapon ? kWeaponToken : kPowerUpToken);
            }
            out.push_back(&e);
        }
    };
    itemPoints(map.weaponSpawnPoints, ItemSpawnMarker::Kind::Weapon, built.weaponPoints);
    itemPoints(map.powerUpSpawnPoints, ItemSpawnMarker::Kind::PowerUp, built.powerUpPoints);
    return built;
}

}  // namespace VlmTorvan
