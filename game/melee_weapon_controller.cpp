/*
 * Carries out a character's strike with an unrotated box in front of it. Attack first finds the
 * characters in the box and sends their damage, on the striker's own copy only; then, on whichever
 * copy it runs, it starts the strike timer and plays a swing sound. Update runs the timer down and
 * keeps the striking flag in step with it.
 */
#include "game/melee_weapon_controller.h"

#include <set>

#include "engine/entity.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/player_controller.h"

namespace VlmTorvan {

// With facing 1 or -1 the near edge of the box lies at the character's own x. For a box 2 wide and
// a striker at x 5 facing -1, the centre is 4 and the box spans 3 to 5.
engine::Vec2 MeleeWeaponController::BoxCenter(float facing) const {
    const engine::Vec2 at = Flat(transform().position());
    return {at.x + settings.hitBoxSize.x * 0.5f * facing, at.y + settings.hitBoxOffsetY};
}

void MeleeWeaponController::Attack(bool isOwner, PlayerController& striker) {
    owner = &striker;
    if (isOwner && striker.manager) {
        engine::QueryFilter players;
        players.tag = "Player";
        players.hitTriggers = false;
        engine::PhysicsWorld& physics = world().Service<engine::Physics2D>().physics();
        std::set<PlayerController*> struck;  // once per character, however many colliders
        for (engine::PhysicsCollider* collider :
             physics.OverlapBoxAll(BoxCenter(striker.facing), settings.hitBoxSize, 0, players)) {
            PlayerController* victim = CharacterOf(collider);
            if (!victim || victim == &striker || victim->playerName == striker.playerName) continue;
            // The insert comes last, so the set holds only characters that are really hurt.
            if (victim->invulnerable() || !struck.insert(victim).second) continue;
            SendHurt(*striker.manager, *victim, striker.playerName, settings.damage, false);
            if (striker.pooler) {
                const engine::Vec2 at = victim->position();
                striker.pooler->Spawn("BodyHit", {at.x, at.y, 0});
            }
        }
    }
    striking = true;
    // A new strike starts the full time again, even while an earlier one is still showing.
    strikeLeft_ = strikeTime;
    if (striker.manager) striker.manager->PlayRandom(settings.swingSounds);
}

void MeleeWeaponController::Update() {
    if (strikeLeft_ > 0) strikeLeft_ -= static_cast<float>(world().time().deltaTime());
    striking = strikeLeft_ > 0;
}

}  // namespace VlmTorvan
