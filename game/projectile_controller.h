// ProjectileController: a pooled projectile (the `Projectile` of the game's rules; the content
// table holds its authored values). It flies along its own axis with its acceleration, tests
// the path it covered each frame for hits, and ends on a hit, on leaving the play rectangle or
// at its lifetime; it lingers, then deactivates to return to its pool. Only the shooter's copy
// (authority) deals damage. Main thread only.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "game/content.h"

namespace VlmTorvan {

class ObjectPooler;
class PlayerController;
class GameManager;

class ProjectileController : public engine::Component {
  public:
    Projectile settings;  // authored values
    float speed = 0, acceleration = 0, lifetime = 0;
    float angle = 0;  // degrees of the flight axis (the entity's own right axis)
    engine::Ref<PlayerController> owner;
    ObjectPooler* pooler = nullptr;
    GameManager* manager = nullptr;
    int weaponRef = 0;
    float currentSpeed = 0;
    engine::Vec2 lastPosition{};
    std::string ownerName;
    bool hasAuthority = false;
    float age = 0, lingerLeft = 0;
    bool ended = false;
    int direction = 1;
    bool clearOfOwner = false;
    float scaleX = 1;  // horizontal scale (mirrors the sprite)
    bool trailShown = true;

    void Reset(float speed, float acceleration, int direction, float lifetime,
               PlayerController& owner, int weaponRef, ObjectPooler* pooler);
    engine::Vec2 position() const;

  protected:
    void Update() override;

  private:
    void HitTest();
    void SpawnEffect(const std::string& pool, engine::Vec2 at, bool turned);
};

}  // namespace VlmTorvan
