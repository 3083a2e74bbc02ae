/*
 * Restarts the countdown and visuals on each activation and deactivates the entity when time runs
 * out, so Show may be called before or after activation.
 */
#include "game/pooled_effect.h"

#include "engine/entity.h"
#include "engine/render/visuals.h"
#include "engine/world.h"

namespace VlmTorvan {

void PooledEffect::OnEnable() {
    left = lifetime;
    if (auto* burst = entity().GetComponent<engine::EffectBurst>()) burst->Restart();
    // Points kept from the last use would draw a streak from there.
    if (auto* trail = entity().GetComponent<engine::TrailRenderer2D>()) trail->Clear();
}

void PooledEffect::Show(std::string shown) {
    text = std::move(shown);
    if (auto* label = entity().GetComponent<engine::WorldText>()) label->text = text;
}

void PooledEffect::Update() {
    left -= static_cast<float>(world().time().deltaTime());
    if (left <= 0) entity().SetActive(false);
}

}  // namespace VlmTorvan
