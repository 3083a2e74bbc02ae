// StickFigure: a fighter drawn from lines and a circle, posed procedurally from its Animator's
// flags — "Moving" (a run cycle at the animator's speed), "Falling" (arms up, legs apart),
// "Dead" (lying on the ground), the one-shot state "MeleeAttack" (a strike forward) — and
// facing the way its entity's horizontal scale points. The entity's position is the figure's
// centre. Its `style` is the character's (colour, height, line width, head); its `gear` the
// weapon it aims (not drawn while dead; a melee strike swings it), the cosmetics it wears and
// its shield bubble, drawn with the World's IconRegistry. Main thread only.
#pragma once

#include "engine/render/figure_look.h"
#include "engine/render/figure_painter.h"
#include "engine/render/figure_pose.h"
#include "engine/render/visual2d.h"

namespace engine {

class StickFigure : public Visual2D {
  public:
    FigureStyle style;
    FigureGear gear;

    // Flashes the body in `color`, fading back over `seconds` (after a hit).
    void Hurt(Color color = Color::Red(), float seconds = 0.25f);
    // 0..1: how far the body is still turned to the hurt colour.
    float hurtAmount() const { return hurtLength_ > 0 ? hurtLeft_ / hurtLength_ : 0; }

    StickFlags flags() const;
    // +1 facing right, -1 facing left.
    float facing() const;
    // The figure as it is drawn now, in world units: joints, hand, weapon and muzzle.
    FigureRig rig() const;
    void Draw(DrawContext& draw) const override;

  protected:
    void Update() override;

  private:
    FigurePlacement placement() const;

    Color hurtColor_ = Color::Red();
    float hurtLeft_ = 0;
    float hurtLength_ = 0;
};

}  // namespace engine
