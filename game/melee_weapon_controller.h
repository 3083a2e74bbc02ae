// MeleeWeaponController: a character's close-range strike, a box in front of it. The striker's
// copy decides who is hit; every copy shows the strike. Main thread only.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "game/content.h"

namespace VlmTorvan {

class PlayerController;

class MeleeWeaponController : public engine::Component {
  public:
    Melee settings;
    PlayerController* owner = nullptr;
    bool striking = false;
    float strikeTime = 0.25f;  // how long the strike is shown

    // `isOwner`: the striker's object is mine, so this copy deals the damage.
    void Attack(bool isOwner, PlayerController& striker);
    // The strike box's centre for a striker facing `facing`.
    engine::Vec2 BoxCenter(float facing) const;

  protected:
    void Update() override;

  private:
    float strikeLeft_ = 0;
};

}  // namespace VlmTorvan
