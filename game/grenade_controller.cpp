/*
 * Builds grenades for an app alone or from the networked template, and runs each from launch to
 * blast. Both ways go through BuildGrenade, after which the creator writes throwForce and
 * throwerName; Start reads the impulse, so it must be set before Start runs. On the thrower's copy
 * Start launches the body and arms the fuse. From then on bounces and the blast go through
 * SendToAll, which reaches every copy by remote call or, without a networked object, runs the
 * effect directly.
 */
#include "game/grenade_controller.h"

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/blast.h"
#include "game/combat_math.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/player_controller.h"
#include "net/objects/engine_values.h"
#include "engine/render/icon_renderer2d.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_sync_rigidbody2d.h"

namespace VlmTorvan {

GrenadeController& BuildGrenade(engine::Entity& entity, GameManager& manager, bool networked) {
    entity.SetTag("Grenade");
    if (networked) entity.AddComponent<VlmNET::VlmObject>();
    auto& body = entity.AddComponent<engine::Rigidbody2D>();
    // Bullet bodies get continuous collision against moving bodies too, so this small, fast circle
    // doesn't pass through one between two steps.
    body.Body().SetBullet(true);
    body.SetMass(1);  // so that the thrower's impulse is the launch velocity
    auto& collider = entity.AddComponent<engine::CircleCollider2D>();
    collider.SetRadius(0.18f);
    collider.SetFriction(0.6f);
    // Seen in flight; turned with the body as it rolls.
    auto& look = entity.AddComponent<engine::IconRenderer2D>();
    look.icon = "grenade";
    look.size = 0.5f;
    look.sortingOrder = 6;
    auto& grenade = entity.AddComponent<GrenadeController>();
    grenade.mNoAutoObject = !networked;
    // The settings are copied by value, so a later change in the content doesn't reach a grenade
    // already built. Without content the defaults of Grenade stay.
    if (manager.content) grenade.settings = manager.content->grenade;
    grenade.manager = &manager;
    if (networked) entity.AddComponent<VlmNET::VlmSyncRigidbody2D>();
    return grenade;
}

engine::Entity& CreateGrenade(engine::World& world, GameManager& manager, engine::Vec2 position,
                              engine::Vec2 impulse, const std::string& thrower) {
    engine::Entity& entity = world.CreateEntity("Grenade");
    entity.transform().SetPosition({position.x, position.y, 0});
    GrenadeController& grenade = BuildGrenade(entity, manager, false);
    // An infinite or NaN impulse would spoil the body's velocity and then its position; with zero
    // instead, the grenade just drops from where it was placed.
    grenade.throwForce = Finite(impulse) ? impulse : engine::Vec2{};
    grenade.throwerName = thrower;
    return entity;
}

void RegisterGrenade(engine::World& world, GameManager& manager) {
    VlmNET::RfcRegistry::Register<GrenadeController>();
    VlmNET::VlmManager::AddRCCs<GrenadeController>();
    // The template keeps a reference to the manager, so the manager must live as long as grenades
    // can be made from it.
    world.templates().Register(kGrenadeTemplate, [&manager](engine::Entity& e) { BuildGrenade(e, manager, true); });
}

engine::Entity* GrenadeController::CreateGranade(const engine::Template& prefab, VlmNET::Vector3 position,
                                                 VlmNET::Quaternion rotation, VlmNET::Vector2 impulse,
                                                 std::string thrower) {
    // A bad place or rotation makes no grenade at all, while a bad impulse below only loses its
    // throw.
    if (!VlmNET::IsFinite(position) || !VlmNET::IsFinite(rotation)) return nullptr;
    engine::Entity* e = VlmNET::VlmManager::OnCreate2(prefab, position, rotation);
    if (auto* grenade = e ? e->GetComponent<GrenadeController>() : nullptr) {
        grenade->throwForce = VlmNET::IsFinite(impulse) ? VlmNET::ToEngine(impulse) : engine::Vec2{};
        grenade->throwerName = std::move(thrower);
    }
    return e;
}

void GrenadeController::DescribeRccs(VlmNET::RccBuilder& b) {
    b.Rcc("createGranade", &GrenadeController::CreateGranade,
          {"position", "rotation", "throwForce", "throwerName"});
}

void GrenadeController::DescribeRfcs(VlmNET::TypeBuilder<GrenadeController>& b) {
    b.Rfc("CollisionSound", &GrenadeController::CollisionSoundCall)
        .Rfc("Explode", &GrenadeController::ExplodeCall);
}

// True without an object, as there is no sender to check. Otherwise the packet being handled must
// come from the object's owner, and the two remote forms drop a call from anybody else silently.
bool GrenadeController::FromThrower() const {
    const VlmNET::VlmObject* object = vlmObject();
    return !object || VlmNET::VlmManager::packetSourceID() == object->ownerID();
}

void GrenadeController::CollisionSoundCall() {
    if (FromThrower()) CollisionSound();
}

void GrenadeController::ExplodeCall() {
    if (FromThrower()) Explode();
}

bool GrenadeController::thrower() const {
    const VlmNET::VlmObject* object = vlmObject();
    return !object || object->isMine();
}

// The name must match one given in DescribeRfcs. Alone, every name but "Explode" plays the bounce
// sound, so a further call needs its own branch here.
void GrenadeController::SendToAll(const char* call) {
    if (VlmNET::VlmObject* object = vlmObject()) {
        object->SendQuickly(std::string(call), VlmNET::Target::All);
    } else if (std::string_view(call) == "Explode") {
        Explode();
    } else {
        CollisionSound();
    }
}

void GrenadeController::Start() {
    world().MoveToScene(entity(), "Game");
    if (!manager) manager = world().Service<GameContext>().gameManager;
    if (!thrower()) return;
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->AddImpulse(throwForce);
    // Comes after the impulse, so that the launch velocity is already on the body when it is
    // synchronised.
    if (auto* sync = entity().GetComponent<VlmNET::VlmSyncRigidbody2D>()) sync->Sync();
    Invoke("Explode", settings.fuseTime, [this] { SendToAll("Explode"); });
}

void GrenadeController::FixedUpdate() {
    if (thrower() || exploded) return;
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->SetGravityScale(0);
}

void GrenadeController::OnCollisionEnter2D(const engine::Collision2D& collision) {
    if (!thrower() || exploded) return;
    PlayerController* touched =
        collision.collider ? collision.collider->entity().GetComponentInParent<PlayerController>()
                           : nullptr;
    // The thrower's own character makes no bounce sound. A collision without a collider counts as
    // touching something else and does sound.
    if (touched && manager && touched == manager->localPlayer) return;
    SendToAll("CollisionSound");
}

void GrenadeController::CollisionSound() {
    ++bounces;
    if (manager) manager->PlaySound(settings.collisionSound);
}

// A repeated call ends at the flag, so the effect and the damage happen once per copy. The flag is
// set before the blast, so nothing the blast sets off can start a second one.
void GrenadeController::Explode() {
    if (exploded) return;
    exploded = true;
    const engine::Vec2 at = Flat(transform().position());
    if (manager && manager->pooler && manager->pooler->FindPool(settings.explosionEffect))
        manager->pooler->Spawn(settings.explosionEffect, {at.x, at.y, 0});
    if (auto* collider = entity().GetComponent<engine::CircleCollider2D>()) collider->SetEnabled(false);
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->SetVelocity({});
    // The other copies stop here: they have shown the effect and stilled the body, and damage must
    // be dealt by one client only.
    if (!thrower() || !manager) return;
    Blast(*manager, at, settings.radius, settings.damage, throwerName);
    if (vlmObject()) {
        DestroySelf();
    } else {
        world().Destroy(entity());
    }
}

}  // namespace VlmTorvan
