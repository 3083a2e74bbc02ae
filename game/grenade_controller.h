// GrenadeController: a thrown grenade, a networked script with its own object. The thrower's
// client gives it its impulse, counts down its fuse and sends "Explode"; every copy shows the
// blast, and the thrower's client decides the damage and then destroys it. Other copies follow
// the synchronised flight (VlmSyncRigidbody2D) without gravity. Without a networked object
// (an app alone) it plays the same part by itself. Main thread only.
#pragma once

#include <string>

#include "engine/math.h"
#include "engine/physics/contact_receiver2d.h"
#include "game/content.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/vlm_behaviour.h"

namespace VlmTorvan {

class GameManager;

inline constexpr const char* kGrenadeTemplate = "Grenade";

class GrenadeController : public VlmNET::VlmBehaviour, public engine::ContactReceiver2D {
  public:
    Grenade settings;
    engine::Vec2 throwForce{};
    std::string throwerName;
    GameManager* manager = nullptr;
    bool exploded = false;
    int bounces = 0;  // collision sounds played

    // The thrower's client (the object is mine; alone, always).
    bool thrower() const;

    // The calls every copy runs.
    void CollisionSound();
    void Explode();

    static void DescribeRfcs(VlmNET::TypeBuilder<GrenadeController>& b);
    // "createGranade": the grenade from its template, placed, with the impulse and thrower.
    static engine::Entity* CreateGranade(const engine::Template& prefab, VlmNET::Vector3 position,
                                         VlmNET::Quaternion rotation, VlmNET::Vector2 impulse,
                                         std::string thrower);
    static void DescribeRccs(VlmNET::RccBuilder& b);

  protected:
    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter2D(const engine::Collision2D& collision) override;

  private:
    void SendToAll(const char* call);
    // The remote forms: only the thrower's client may send them.
    bool FromThrower() const;
    void CollisionSoundCall();
    void ExplodeCall();
};

// Gives `entity` the grenade's body, collider and script (and, when `networked`, its flight
// synchronisation); the "Grenade" template does this.
GrenadeController& BuildGrenade(engine::Entity& entity, GameManager& manager, bool networked);
// A grenade of this app alone at `position`.
engine::Entity& CreateGrenade(engine::World& world, GameManager& manager, engine::Vec2 position,
                              engine::Vec2 impulse, const std::string& thrower);
// Registers the grenade's remote and creation functions and its template in `world`.
void RegisterGrenade(engine::World& world, GameManager& manager);

}  // namespace VlmTorvan
