/*
 * Turns an explosion into damage messages for the characters around it. Blast gathers colliders
 * with a circle query, reduces them to one entry per character, drops those that are spared and
 * measures the rest with a ray. BlastDamage converts that distance into the amount handed to
 * SendHurt.
 */
#include "game/blast.h"

#include <cmath>
#include <set>

#include "engine/entity.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/world.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/player_controller.h"

namespace VlmTorvan {

int BlastDamage(int damage, float radius, float distance) {
    // The negated comparisons also reject NaN, which a plain "radius <= 0" would let through. With
    // damage 100 and radius 4, a distance of 1 gives 75 and a distance of 4 gives 0.
    if (!(radius > 0) || !(distance <= radius) || distance < 0) return 0;
    return static_cast<int>(std::lround(static_cast<float>(damage) * (1 - distance / radius)));
}

void Blast(GameManager& manager, engine::Vec2 center, float radius, int damage,
           const std::string& attackerName) {
    if (!(radius > 0) || !Finite(center)) return;
    engine::PhysicsWorld& physics = manager.world().Service<engine::Physics2D>().physics();
    engine::QueryFilter players;
    players.tag = "Player";
    players.hitTriggers = false;
    std::set<PlayerController*> struck;  // once per character, however many colliders it has
    for (engine::PhysicsCollider* collider : physics.OverlapCircleAll(center, radius, players)) {
        PlayerController* character = CharacterOf(collider);
        if (!character || struck.contains(character)) continue;
        struck.insert(character);
        // Spared by character, not by network owner: the host owns every bot.
        if (character->playerName == attackerName && !manager.allowSelfDamage) continue;
        if (character->invulnerable() || character->isDead) continue;
        engine::Vec2 toward = character->position() - center;
        // A ray needs a direction, and a character centred exactly on the blast offers none.
        if (toward.Length() <= 0) toward = {1, 0};
        std::optional<float> nearest;
        // The first hit on this character counts as its nearest point, which relies on hits
        // arriving in order of distance. Hits on others are passed over, so nobody shields anyone.
        for (const auto& hit : physics.RaycastAll(center, toward, radius, players)) {
            if (CharacterOf(hit.collider) == character) {
                nearest = hit.distance;
                break;
            }
        }
        if (!nearest) continue;
        SendHurt(manager, *character, attackerName, BlastDamage(damage, radius, *nearest), false);
    }
}

}  // namespace VlmTorvan
