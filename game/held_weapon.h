// HeldWeapon: the gun a character holds (the `Weapon` component of the game's rules; the name
// `Weapon` is the content table's). Its magazine, fire readiness, fan of projectiles and recoil.
// Only the holder's own copy decides to shoot and tells every copy through the character's
// "Shoot" call; every copy then launches the same projectiles. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "game/content.h"

namespace VlmTorvan {

class PlayerController;
class GameManager;

// The launch angles, in degrees relative to the gun, of one shot of `count` projectiles over a
// fan of ±`spread`: (i + 0.5) × (2 × spread / count) − spread.
std::vector<float> SpreadAngles(int count, float spread);

class HeldWeapon : public engine::Component {
  public:
    const Weapon* data = nullptr;  // the template
    PlayerController* owner = nullptr;
    GameManager* gameManager = nullptr;
    int ammo = 0;
    float cooldown = 1;  // a shot needs 1
    bool emptyClicked = false;
    engine::Vec2 kick{};  // the gun's offset from its pivot along its own axis (recoil)
    int flashes = 0;      // muzzle flashes shown (the flash restarts on each shot)

    void Equip(const Weapon& weapon, PlayerController& holder, GameManager* manager);
    // Launches one shot from the holder's muzzle (the "Shoot" call runs it on every copy).
    void Shoot();
    // Where projectiles appear, in the world.
    engine::Vec2 MuzzlePosition() const;

  protected:
    void Update() override;
};

}  // namespace VlmTorvan
