/*
 * Shows a damage number on the entity's WorldText, then moves it up and fades it until its
 * lifetime is over. The age drives both the fade and the end, and both enabling and Set restart
 * it.
 */
#include "game/damage_popup.h"

#include <algorithm>
#include <string>

#include "engine/entity.h"
#include "engine/render/visuals.h"
#include "engine/transform.h"
#include "engine/world.h"

namespace VlmTorvan {

void DamagePopup::OnEnable() { age_ = 0; }

void DamagePopup::Set(int damage) {
    if (!text) text = entity().GetComponent<engine::WorldText>();
    if (text) {
        text->text = std::to_string(damage);
        text->color.a = 1;
    }
    engine::Random& random = world().random();
    const engine::Vec3 at = transform().position();
    transform().SetPosition({at.x + random.Range(-jitter.x, jitter.x), at.y + random.Range(-jitter.y, jitter.y), at.z});
    age_ = 0;
}

void DamagePopup::Disable() { entity().SetActive(false); }

void DamagePopup::Update() {
    const float dt = static_cast<float>(world().time().deltaTime());
    age_ += dt;
    const engine::Vec3 at = transform().position();
    transform().SetPosition({at.x, at.y + riseSpeed * dt, at.z});
    // With lifetime 0.8, alpha is 0.25 at age 0.6. A lifetime of 0 skips the division, and the
    // next check ends the popup at once.
    if (text && lifetime > 0) text->color.a = std::clamp(1 - age_ / lifetime, 0.0f, 1.0f);
    if (age_ >= lifetime) Disable();
}

}  // namespace VlmTorvan
