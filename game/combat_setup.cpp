#include "game/combat_setup.h"

#include <set>
#include <string>

#include "engine/entity.h"
#include "engine/world.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/pooled_effect.h"
#include "game/projectile_controller.h"

namespace VlmTorvan {

namespace {

void AddEffectPool(ObjectPooler& pooler, const std::string& name, float lifetime, int quantity) {
    if (name.empty() || pooler.FindPool(name)) return;
    pooler.AddPool(
        name,
        [name, lifetime](engine::World& world) -> engine::Entity& {
            engine::Entity& e = world.CreateEntity(name);
            e.AddComponent<PooledEffect>().lifetime = lifetime;
            return e;
        },
        quantity);
}

}  // namespace

GameManager& SetUpCombat(engine::World& world, const Content& content, const GameMap& map) {
    engine::Entity& root = world.CreateEntity("Combat");
    auto& manager = root.AddComponent<GameManager>();
    manager.Configure(content, map);
    auto& pooler = root.AddComponent<ObjectPooler>();
    manager.pooler = &pooler;
    for (const Weapon& weapon : content.weapons) {
        const std::string& name = weapon.projectilePool;
        if (name.empty() || pooler.FindPool(name)) continue;
        const Projectile settings = weapon.projectile;
        pooler.AddPool(
            name,
            [name, settings](engine::World& w) -> engine::Entity& {
                engine::Entity& e = w.CreateEntity(name);
                e.AddComponent<ProjectileController>().settings = settings;
                return e;
            },
            8);
        for (const std::string* effect : {&settings.hitEffect, &settings.explosionEffect,
                                          &settings.impactEffect, &settings.shieldEffect})
            AddEffectPool(pooler, *effect, 0.4f, 4);
    }
    AddEffectPool(pooler, "LandDust", 0.4f, 4);
    AddEffectPool(pooler, "DamagePopup", 0.8f, 6);
    AddEffectPool(pooler, "BodyHit", 0.3f, 4);
    AddEffectPool(pooler, content.grenade.explosionEffect, 0.5f, 2);
    AddEffectPool(pooler, map.deadZoneEffect, 0.6f, 1);
    return manager;
}

}  // namespace VlmTorvan
