// The pieces a fight needs in one place: the match stand-in and its object pool, with a pool
// for each weapon's projectiles and for every effect the content names ("LandDust",
// "DamagePopup", "BodyHit", hit, impact, shield and explosion effects). Used by the match and
// the firing range alike. Main thread only.
#pragma once

#include "game/content.h"

namespace engine {
class Entity;
class World;
}

namespace VlmTorvan {

class GameManager;

// Makes the "Combat" entity with a GameManager configured for `map` and its ObjectPooler, or
// puts them on `root` (keeping a GameManager it already has).
// `content` and `map` must outlive the world's use of them. With `visuals`, pooled entities
// are drawn (projectiles with trails, bursts for effects, numbers for damage popups).
GameManager& SetUpCombat(engine::World& world, const Content& content, const GameMap& map,
                         bool visuals = false, engine::Entity* root = nullptr);

}  // namespace VlmTorvan
