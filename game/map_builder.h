// Turns a map table into entities of the "Game" scene: static geometry with its tags, jump pads
// (triggers tagged "JumpPad"), the dead zone, the acid, and markers for character spawn points
// and for weapon and power-up spawn points. One root entity "Map" holds them all. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "game/content.h"

namespace engine {
class Entity;
class World;
}  // namespace engine

namespace VlmTorvan {

inline constexpr const char* kGameScene = "Game";

// Where characters appear; `index` is the map's spawn point number.
class SpawnMarker : public engine::Component {
  public:
    int index = 0;
};

// Where a weapon or power-up pickup appears.
class ItemSpawnMarker : public engine::Component {
  public:
    enum class Kind { Weapon, PowerUp };
    Kind kind = Kind::Weapon;
    int index = 0;                      // the point's number in its list
    std::optional<int> onlySpawnThisHere;  // index into the map's weapon or power-up list
};

// A pad that throws characters up; the match drives it.
class JumpPad : public engine::Component {
  public:
    float launchSpeed = 16;
    std::string jumpSound;
};

// Characters below `y` die; the acid raises it.
class DeadZone : public engine::Component {
  public:
    float y = -10;
    std::string effect;
};

// The rising acid, with where it starts.
class Acid : public engine::Component {
  public:
    engine::Vec2 initialPosition, initialScale{1, 1};
};

struct MapBuildOptions {
    bool showMarkers = false;  // draw spawn and pickup markers (the preview does)
};

struct BuiltMap {
    engine::Entity* root = nullptr;
    std::vector<engine::Entity*> geometry, jumpPads, spawnMarkers, weaponPoints, powerUpPoints;
    engine::Entity* deadZone = nullptr;  // null when the map has none
    engine::Entity* acid = nullptr;      // null when the map has none
};

BuiltMap BuildMap(engine::World& world, const Content& content, const GameMap& map,
                  const MapBuildOptions& options = {});

}  // namespace VlmTorvan
