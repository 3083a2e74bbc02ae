// DamagePopup: the number that jumps out of a character when it is hit. Taken from the object
// pool "DamagePopup" at the character's weapon pivot; Set shows the damage a little off the
// spot (within ±jitter), and the number rises and fades until its pooled effect ends and
// Disable hands it back to the pool. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {
class WorldText;
}

namespace VlmTorvan {

class DamagePopup : public engine::Component {
  public:
    engine::WorldText* text = nullptr;
    engine::Vec2 jitter{0.35f, 0.2f};
    float riseSpeed = 1.2f;  // world units a second
    float lifetime = 0.8f;

    void Set(int damage);
    void Disable();

  protected:
    void OnEnable() override;
    void Update() override;

  private:
    float age_ = 0;
};

}  // namespace VlmTorvan
