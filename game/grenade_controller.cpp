#include "game/grenade_controller.h"

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/blast.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/player_controller.h"

namespace VlmTorvan {

engine::Entity& CreateGrenade(engine::World& world, GameManager& manager, engine::Vec2 position,
                              engine::Vec2 impulse, const std::string& thrower, bool isMine) {
    engine::Entity& entity = world.CreateEntity("Grenade");
    entity.SetTag("Grenade");
    entity.transform().SetPosition({position.x, position.y, 0});
    auto& body = entity.AddComponent<engine::Rigidbody2D>();
    body.Body().SetBullet(true);
    body.SetMass(1);  // so that the thrower's impulse is the launch velocity
    auto& collider = entity.AddComponent<engine::CircleCollider2D>();
    collider.SetRadius(0.18f);
    collider.SetFriction(0.6f);
    auto& grenade = entity.AddComponent<GrenadeController>();
    if (manager.content) grenade.settings = manager.content->grenade;
    grenade.manager = &manager;
    grenade.throwForce = Finite(impulse) ? impulse : engine::Vec2{};
    grenade.throwerName = thrower;
    grenade.isMine = isMine;
    return entity;
}

void GrenadeController::Start() {
    if (!isMine) return;
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->AddImpulse(throwForce);
    Invoke("Explode", settings.fuseTime, [this] { Explode(); });
}

void GrenadeController::FixedUpdate() {
    if (isMine || exploded) return;
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->SetGravityScale(0);
}

void GrenadeController::OnCollisionEnter2D(const engine::Collision2D& collision) {
    if (!isMine || exploded) return;
    PlayerController* touched =
        collision.collider ? collision.collider->entity().GetComponentInParent<PlayerController>()
                           : nullptr;
    if (touched && manager && touched == manager->localPlayer) return;
    CollisionSound();
}

void GrenadeController::CollisionSound() {
    ++bounces;
    if (manager) manager->PlaySound(settings.collisionSound);
}

void GrenadeController::Explode() {
    if (exploded) return;
    exploded = true;
    const engine::Vec2 at = Flat(transform().position());
    if (manager && manager->pooler && manager->pooler->FindPool(settings.explosionEffect))
        manager->pooler->Spawn(settings.explosionEffect, {at.x, at.y, 0});
    if (auto* collider = entity().GetComponent<engine::CircleCollider2D>()) collider->SetEnabled(false);
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->SetVelocity({});
    if (!isMine || !manager) return;
    Blast(*manager, at, settings.radius, settings.damage, throwerName,
          manager->GetPlayerControllerOfPlayer(throwerName));
    world().Destroy(entity());
}

}  // namespace VlmTorvan
