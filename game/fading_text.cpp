/*
 * Brings the entity's UIText from grow times its font size to its normal size, fades it over the
 * last fade seconds and destroys the entity once seconds have passed.
 */
#include "game/fading_text.h"

#include <algorithm>

#include "engine/entity.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace VlmTorvan {

void FadingText::Start() {
    if (auto* text = entity().GetComponent<engine::UIText>()) {
        baseSize_ = text->fontSize;
        baseAlpha_ = text->color.a;
        text->fontSize = baseSize_ * grow;
    }
}

void FadingText::Update() {
    age_ += static_cast<float>(world().time().deltaTime());
    if (age_ >= seconds) {
        world().Destroy(entity());
        return;
    }
    auto* text = entity().GetComponent<engine::UIText>();
    if (!text) return;
    const float appear = std::min(1.0f, age_ / 0.25f);
    // With grow 1.5 the factor is 1.5 at age 0, 1.25 at 0.125 and 1 from 0.25 on.
    text->fontSize = baseSize_ * (grow + (1 - grow) * appear);
    const float left = seconds - age_;
    text->color.a = baseAlpha_ * (fade > 0 ? std::clamp(left / fade, 0.0f, 1.0f) : 1.0f);
}

}  // namespace VlmTorvan
