// GrenadeController: a thrown grenade. The thrower's client gives it its impulse, counts down
// its fuse and sends "Explode"; every copy shows the blast, and the thrower's client decides
// the damage and then destroys it. Other copies follow the synchronised flight without gravity.
// Main thread only.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/physics/contact_receiver2d.h"
#include "game/content.h"

namespace engine {
class Rigidbody2D;
}

namespace VlmTorvan {

class GameManager;
class PlayerController;

class GrenadeController : public engine::Component, public engine::ContactReceiver2D {
  public:
    Grenade settings;
    engine::Vec2 throwForce{};
    std::string throwerName;
    bool isMine = true;  // the thrower's client
    GameManager* manager = nullptr;
    bool exploded = false;
    int bounces = 0;  // collision sounds played

    // The calls every copy runs.
    void CollisionSound();
    void Explode();

  protected:
    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter2D(const engine::Collision2D& collision) override;
};

// Makes a grenade entity at `position` (the "createGranade" creation call's work).
engine::Entity& CreateGrenade(engine::World& world, GameManager& manager, engine::Vec2 position,
                              engine::Vec2 impulse, const std::string& thrower, bool isMine);

}  // namespace VlmTorvan
