/*
 * Connects a figure's entity to the shared pose and painting functions. Draw and rig() both start
 * from the same flags, style, gear and placement, so the reported joints match the picture.
 */
#include "engine/render/stick_figure.h"

#include <algorithm>

#include "engine/entity.h"
#include "engine/physics/plane_math.h"
#include "engine/render/animator.h"
#include "engine/render/icon_registry.h"
#include "engine/world.h"

namespace engine {

void StickFigure::Hurt(Color color, float seconds) {
    hurtColor_ = color;
    // The full length is kept beside the remaining time so that hurtAmount() can divide them; a
    // negative duration becomes 0, meaning no flash.
    hurtLength_ = hurtLeft_ = std::max(seconds, 0.0f);
}

void StickFigure::Update() {
    hurtLeft_ = std::max(0.0f, hurtLeft_ - static_cast<float>(world().time().deltaTime()));
}

StickFlags StickFigure::flags() const {
    StickFlags f;
    // Children are searched before parents; with no Animator the default flags are returned.
    const Animator* animator = entity().GetComponentInChildren<Animator>();
    if (!animator) animator = entity().GetComponentInParent<Animator>();
    if (!animator) return f;
    f.moving = animator->GetBool("Moving");
    f.falling = animator->GetBool("Falling");
    f.dead = animator->GetBool("Dead");
    f.melee = animator->state() == "MeleeAttack";
    f.meleeProgress = animator->stateProgress();
    f.time = animator->time();
    return f;
}

float StickFigure::facing() const {
    return transform().lossyScale().x < 0 ? -1.0f : 1.0f;
}

FigurePlacement StickFigure::placement() const {
    // Moves from the centre to the feet: height 1.8 at y = -0.9 gives -1.8.
    return {Xy(transform().position()) - Vec2{0, style.height / 2}, facing(), 1};
}

FigureRig StickFigure::rig() const {
    return RigFor(flags(), style, gear, placement());
}

void StickFigure::Draw(DrawContext& draw) const {
    DrawFigure(draw, world().Service<IconRegistry>(), flags(), style, gear, placement(),
               hurtAmount(), hurtColor_);
}

}  // namespace engine
