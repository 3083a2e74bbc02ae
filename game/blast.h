// A blast: the damage of an explosion to every character within its radius, as the exploding
// projectile's shooter or grenade's thrower decides it.
#pragma once

#include <string>

#include "engine/math.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class GameManager;

// round(D × (1 − d / R)) for a hit point at distance d; nothing outside R.
int BlastDamage(int damage, float radius, float distance);

// Sends "Hurt" to each character (once, however many colliders it has) whose colliders lie
// within `radius` of `center`, with the fall-off above for the nearest point a ray from the
// centre meets (walls do not shield). Spared: the attacker's own character unless self-damage
// is on, invulnerable and dead characters. Only the attacker's name counts, so a grenade that
// outlives its thrower still blasts.
void Blast(GameManager& manager, engine::Vec2 center, float radius, int damage,
           const std::string& attackerName);

}  // namespace VlmTorvan
