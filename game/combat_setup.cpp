/*
 * Puts a GameManager and an ObjectPooler on one entity and fills the pooler with what the content
 * can fire or show. SetUpCombat walks the weapons, adding a projectile pool and the effects that
 * projectile names, then adds the effects with fixed names and those of the grenade and the map. A
 * pool name that is empty or taken is skipped, so the first use of a name settles its look,
 * lifetime and starting size. Pools keep a function that builds one entity, which they call again
 * when they have to grow.
 */
#include "game/combat_setup.h"

#include <set>
#include <string>

#include "engine/entity.h"
#include "engine/render/visuals.h"
#include "engine/world.h"
#include "game/damage_popup.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/pooled_effect.h"
#include "game/projectile_controller.h"

namespace VlmTorvan {

namespace {

// The defaults serve effects added without a look of their own, such as impacts.
struct EffectLook {
    float radius = 0.3f;
    engine::Color color{1, 0.85f, 0.3f, 1};
};

void AddEffectPool(ObjectPooler& pooler, const std::string& name, float lifetime, int quantity,
                   bool visuals, EffectLook look = {}) {
    if (name.empty() || pooler.FindPool(name)) return;
    // Everything is captured by value, because the pool may build more entities long after this
    // function and its arguments are gone.
    pooler.AddPool(
        name,
        [name, lifetime, visuals, look](engine::World& world) -> engine::Entity& {
            engine::Entity& e = world.CreateEntity(name);
            e.AddComponent<PooledEffect>().lifetime = lifetime;
            // The popup's behaviour is added even without visuals; just the text that draws it
            // depends on them.
            if (name == "DamagePopup") e.AddComponent<DamagePopup>().lifetime = lifetime;
            if (!visuals) return e;
            if (name == "DamagePopup") {
                auto& text = e.AddComponent<engine::WorldText>();
                text.size = 0.45f;
                text.color = {1, 0.95f, 0.3f, 1};
                text.offset = {0, 0.6f};
                text.sortingOrder = 9;
            } else {
                auto& burst = e.AddComponent<engine::EffectBurst>();
                burst.radius = look.radius;
                burst.lifetime = lifetime;
                burst.color = look.color;
                // The entity belongs to the pool, which keeps a pointer to it for reuse, so the
                // burst must not destroy it when it ends.
                burst.destroyWhenDone = false;
                burst.sortingOrder = 8;
            }
            return e;
        },
        quantity);
}

void AddProjectileLook(engine::Entity& e, const Projectile& settings) {
    auto& dot = e.AddComponent<engine::CircleRenderer2D>();
    // A projectile with no hit radius is still drawn, as a small dot. The trail below takes its
    // width from the result.
    dot.radius = settings.hitRadius > 0 ? settings.hitRadius : 0.07f;
    dot.color = settings.explosionRadius > 0 ? engine::Color{0.35f, 0.35f, 0.35f, 1}
                                             : engine::Color{0.15f, 0.12f, 0.1f, 1};
    dot.sortingOrder = 7;
    auto& trail = e.AddComponent<engine::TrailRenderer2D>();
    trail.width = dot.radius;
    trail.sortingOrder = 6;
}

}  // namespace

GameManager& SetUpCombat(engine::World& world, const Content& content, const GameMap& map,
                         bool visuals, engine::Entity* on) {
    engine::Entity& root = on ? *on : world.CreateEntity("Combat");
    // A manager already on the entity keeps its other settings and is just configured anew for
    // this content and map.
    GameManager* existing = root.GetComponent<GameManager>();
    GameManager& manager = existing ? *existing : root.AddComponent<GameManager>();
    manager.Configure(content, map);
    auto& pooler = root.AddComponent<ObjectPooler>();
    manager.pooler = &pooler;
    for (const Weapon& weapon : content.weapons) {
        const std::string& name = weapon.projectilePool;
        if (name.empty() || pooler.FindPool(name)) continue;
        const Projectile settings = weapon.projectile;
        pooler.AddPool(
            name,
            [name, settings, visuals](engine::World& w) -> engine::Entity& {
                engine::Entity& e = w.CreateEntity(name);
                e.AddComponent<ProjectileController>().settings = settings;
                if (visuals) AddProjectileLook(e, settings);
                return e;
            },
            8);
        // The burst is drawn as large as the blast reaches, so a radius of 4 shows a burst of
        // radius 4. A projectile without an explosion effect has an empty name, and AddEffectPool
        // ignores it.
        const EffectLook blast{settings.explosionRadius, {1, 0.55f, 0.1f, 1}};
        AddEffectPool(pooler, settings.explosionEffect, 0.5f, 2, visuals, blast);
        AddEffectPool(pooler, settings.hitEffect, 0.3f, 4, visuals, {0.35f, {0.9f, 0.2f, 0.15f, 1}});
        AddEffectPool(pooler, settings.shieldEffect, 0.3f, 4, visuals, {0.45f, {0.45f, 0.8f, 1, 1}});
        AddEffectPool(pooler, settings.impactEffect, 0.3f, 4, visuals);
    }
    AddEffectPool(pooler, "LandDust", 0.4f, 4, visuals, {0.35f, {0.6f, 0.55f, 0.5f, 0.8f}});
    AddEffectPool(pooler, "DamagePopup", 0.8f, 6, visuals);
    AddEffectPool(pooler, "BodyHit", 0.3f, 4, visuals, {0.4f, {0.9f, 0.2f, 0.15f, 1}});
    // If a weapon's projectile names the same effect, its pool was made first and keeps that
    // projectile's radius.
    AddEffectPool(pooler, content.grenade.explosionEffect, 0.5f, 2, visuals,
                  {content.grenade.radius, {1, 0.55f, 0.1f, 1}});
    AddEffectPool(pooler, map.deadZoneEffect, 0.6f, 1, visuals);
    return manager;
}

}  // namespace VlmTorvan
