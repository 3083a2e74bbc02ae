/*
 * Runs the trigger, magazine and recoil of a held gun, and launches its shots. Update, on the
 * holder's own copy, fills the cooldown and asks the owner to send "Shoot"; Shoot then spends a
 * round and spawns the projectiles on each copy that gets the call. Equip must come first, since
 * both return without data and owner, and MuzzlePosition uses them unchecked.
 */
#include "game/held_weapon.h"

#include <algorithm>

#include "engine/entity.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/object_pooler.h"
#include "game/player_controller.h"
#include "game/projectile_controller.h"

namespace VlmTorvan {

// Each angle is the middle of one of `count` equal slices, so the fan is symmetric: 3 over 15
// gives slices of 10 and the angles -10, 0 and 10, and a single shot flies straight at 0.
std::vector<float> SpreadAngles(int count, float spread) {
    std::vector<float> angles;
    if (count <= 0) return angles;
    const float step = 2 * spread / static_cast<float>(count);
    for (int i = 0; i < count; ++i) angles.push_back((static_cast<float>(i) + 0.5f) * step - spread);
    return angles;
}

void HeldWeapon::Equip(const Weapon& weapon, PlayerController& holder, GameManager* manager) {
    data = &weapon;
    owner = &holder;
    gameManager = manager;
    ammo = weapon.magazine;
    cooldown = 1;
    emptyClicked = false;
    kick = {};
}

engine::Vec2 HeldWeapon::MuzzlePosition() const {
    const engine::Vec2 pivot = Flat(owner->weaponPivot ? owner->weaponPivot->transform().position()
                                                       : owner->transform().position());
    const engine::Vec2 local{owner->facing * (data->muzzle.x + kick.x), data->muzzle.y};
    return pivot + Rotate(local, owner->weaponAngle);
}

void HeldWeapon::Update() {
    if (!data || !owner) return;
    const float dt = static_cast<float>(world().time().deltaTime());
    if (owner->isMine && gameManager && !gameManager->gameOver && !gameManager->menuOpen) {
        // fireRate is shots per second: at 4, the cooldown goes from 0 to 1 in 0.25 s.
        if (cooldown < 1) cooldown += dt * data->fireRate;
        if (!owner->fireHeld) {
            ammo = std::max(ammo, 0);
            emptyClicked = false;
        } else if (cooldown >= 1) {
            cooldown = 0;
            if (ammo <= 0) {
                ammo = 0;
                // One click per pull of the trigger; letting go clears the flag.
                if (!emptyClicked) {
                    gameManager->PlayRandom(data->emptySounds);
                    emptyClicked = true;
                }
            } else {
                owner->SendShoot();
            }
        }
    }
    // At 60 frames a second about 27% of the kick goes each frame. The clamp makes a frame of 1/16
    // s or longer end at zero rather than swing the gun forward.
    kick = kick * (1 - std::clamp(dt * 16, 0.0f, 1.0f));
}

void HeldWeapon::Shoot() {
    if (!data || !owner) return;
    --ammo;
    if (gameManager) gameManager->PlayRandom(data->shootSounds);
    const int direction = owner->facing < 0 ? -1 : 1;
    ObjectPooler* pool = owner->pooler;
    if (pool) {
        // Taken before this shot's kick is set below, so only recoil left from earlier shots moves
        // the muzzle.
        const engine::Vec2 muzzle = MuzzlePosition();
        for (float offset : SpreadAngles(data->projectilesPerShot, data->spread)) {
            engine::Entity* shot = pool->Spawn(data->projectilePool, {muzzle.x, muzzle.y, 0});
            if (!shot) break;  // an unknown pool: logged, the shot is skipped
            auto* projectile = shot->GetComponent<ProjectileController>();
            if (!projectile) continue;
            projectile->angle = owner->weaponAngle + offset;
            projectile->manager = gameManager;
            projectile->Reset(data->projectileSpeed, data->projectileAcceleration, direction,
                              data->projectileLifetime, *owner, owner->weaponRef, pool);
        }
    }
    kick = {-data->recoil, 0};
    ++flashes;
}

}  // namespace VlmTorvan
