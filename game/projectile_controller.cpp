/*
 * Flies a pooled shot and settles what it hits. Each launch goes through Reset, which clears the
 * last flight's state; Update then moves, ages and hit-tests the shot until `ended` is set, after
 * which it only lingers and deactivates. HitTest sweeps from lastPosition to the current position,
 * so lastPosition may move on only after the test. Effects appear with or without hasAuthority,
 * but damage needs it.
 */
#include "game/projectile_controller.h"

#include "engine/entity.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/blast.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/player_controller.h"

namespace VlmTorvan {

void ProjectileController::Reset(float launchSpeed, float launchAcceleration, int launchDirection,
                                 float launchLifetime, PlayerController& shooter, int ref,
                                 ObjectPooler* pool) {
    speed = launchSpeed;
    acceleration = launchAcceleration;
    // Zero counts as right, so the sign can be used as a factor everywhere below.
    direction = launchDirection < 0 ? -1 : 1;
    lifetime = launchLifetime;
    owner = engine::Ref<PlayerController>(&shooter);
    weaponRef = ref;
    pooler = pool;
    if (!manager) manager = shooter.manager;
    currentSpeed = static_cast<float>(direction) * speed;
    // Kept as a copy because HitTest tells the shooter by name, which still works when his
    // character is gone.
    ownerName = shooter.playerName;
    hasAuthority = shooter.isMine;
    ended = false;
    age = 0;
    lingerLeft = settings.lingerTime;
    clearOfOwner = false;
    trailShown = settings.trail;
    scaleX = static_cast<float>(direction);
    // `angle` is not a parameter: it must be set before this call.
    transform().SetRotation(engine::Quat::AngleAxis(angle, engine::Vec3::Forward()));
    // The entity must already be at the muzzle, or the first sweep would start at its old place.
    lastPosition = position();
}

engine::Vec2 ProjectileController::position() const { return Flat(transform().position()); }

void ProjectileController::Update() {
    const float dt = static_cast<float>(world().time().deltaTime());
    if (ended) {
        trailShown = false;
        if (lingerLeft > 0) {
            lingerLeft -= dt;
        } else {
            entity().SetActive(false);
        }
        return;
    }
    currentSpeed += acceleration * static_cast<float>(direction) * dt;
    // Multiplying by direction makes forward positive for both sides. With direction −1, speed 5
    // and acceleration −10, the shot goes from −5 to 0 in half a second and then stays there;
    // without stopAtZero it would turn back.
    if (settings.stopAtZero && currentSpeed * static_cast<float>(direction) < 0) currentSpeed = 0;
    const engine::Vec2 step = Rotate({1, 0}, angle) * (currentSpeed * dt);
    const engine::Vec2 now = position() + step;
    transform().SetPosition({now.x, now.y, transform().position().z});
    if (settings.flipWithDirection) {
        scaleX = currentSpeed * static_cast<float>(direction) >= 0
                     ? static_cast<float>(direction)
                     : -static_cast<float>(direction);
    }
    // A lifetime of 0 or less sets no time limit.
    if (lifetime > 0) {
        if (age < lifetime) age += dt;
        if (age >= lifetime) {
            SpawnEffect(settings.impactEffect, now, scaleX < 0);
            lifetime = 0;
            age = 0;
            // HitTest returns at once when this is set, so the frame in which time runs out deals
            // no hit.
            ended = true;
        }
    }
    HitTest();
    lastPosition = position();
    if (manager && !manager->InsidePlayArea(position())) ended = true;
}

void ProjectileController::HitTest() {
    const engine::Vec2 now = position();
    const engine::Vec2 path = now - lastPosition;
    const float distance = path.Length();
    // A shot that did not move has no direction to cast along.
    if (ended || distance <= 0 || !Finite(now)) return;
    // Triggers (pickups, jump pads, the dead zone) never stop a projectile.
    engine::QueryFilter filter;
    filter.hitTriggers = false;
    engine::PhysicsWorld& physics = world().Service<engine::Physics2D>().physics();
    const auto hits = settings.hitRadius > 0
                          ? physics.CircleCastAll(lastPosition, settings.hitRadius, path, distance, filter)
                          : physics.RaycastAll(lastPosition, path, distance, filter);
    // The shooter's own colliders are looked through, so a shot that starts inside him flies on.
    const engine::RaycastHit* hit = nullptr;
    PlayerController* victim = nullptr;
    // The first hit that is not the shooter's is taken, which relies on the list running from near
    // to far.
    for (const auto& candidate : hits) {
        PlayerController* character =
            candidate.collider->tag() == "Player" ? CharacterOf(candidate.collider) : nullptr;
        if (character && character->playerName == ownerName) continue;
        hit = &candidate;
        victim = character;
        break;
    }
    if (!hit) return;
    clearOfOwner = true;
    const engine::Vec2 at = hit->point;
    transform().SetPosition({at.x, at.y, transform().position().z});
    std::string effect;
    // Tested before the victim, so an explosive shot also bursts on walls and shields and sends no
    // direct hit of its own. An unknown weapon gives a blast of 0 damage.
    if (settings.explosionRadius > 0) {
        if (hasAuthority && manager && manager->content && manager->map) {
            const Weapon* weapon = manager->content->ResolveWeaponRef(*manager->map, weaponRef);
            Blast(*manager, at, settings.explosionRadius, weapon ? weapon->damage : 0, ownerName);
        }
        effect = settings.explosionEffect;
    } else if (!victim) {
        SpawnEffect(settings.impactEffect, at, scaleX < 0);
        ended = true;
        return;
    } else if (victim->invulnerable()) {
        effect = settings.shieldEffect;
    } else {
        if (hasAuthority && manager) SendHurt(*manager, *victim, ownerName, weaponRef, true);
        effect = settings.hitEffect;
    }
    if (pooler && !effect.empty()) pooler->Spawn(effect, {at.x, at.y, 0});
    ended = true;
}

void ProjectileController::SpawnEffect(const std::string& pool, engine::Vec2 at, bool turned) {
    if (!pooler || pool.empty()) return;
    engine::Quat rotation = transform().rotation();
    if (turned) rotation = engine::Quat::AngleAxis(angle + 180, engine::Vec3::Forward());
    if (engine::Entity* effect = pooler->Spawn(pool, {at.x, at.y, 0}, rotation)) {
        engine::Vec3 scale = effect->transform().localScale();
        // Effects are reused, so abs removes a mirroring left by an earlier shot before this one's
        // is applied.
        scale.x = std::abs(scale.x) * (scaleX < 0 ? -1.0f : 1.0f);
        effect->transform().SetLocalScale(scale);
    }
}

}  // namespace VlmTorvan
