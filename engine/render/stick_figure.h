// StickFigure: a fighter drawn from lines and a circle, posed procedurally from its Animator's
// flags — "Moving" (a run cycle at the animator's speed), "Falling" (arms up, legs apart),
// "Dead" (lying on the ground), the one-shot state "MeleeAttack" (a strike forward) — and
// facing the way its entity's horizontal scale points. The entity's position is the figure's
// centre. Main thread only.
#pragma once

#include "engine/render/visual2d.h"

namespace engine {

class Animator;

// Joint positions of a figure of height 1 standing at the origin, facing +x.
struct StickPose {
    Vec2 head{};
    float headRadius = 0;
    Vec2 neck{}, hip{};
    Vec2 elbowFront{}, handFront{}, elbowBack{}, handBack{};
    Vec2 kneeFront{}, footFront{}, kneeBack{}, footBack{};
};

struct StickFlags {
    bool moving = false;
    bool falling = false;
    bool dead = false;
    bool melee = false;
    float meleeProgress = 0;  // 0..1 through the strike
    float time = 0;           // animation time, for the run cycle
};

StickPose PoseFor(const StickFlags& flags);

class StickFigure : public Visual2D {
  public:
    float height = 1.8f;
    float lineWidth = 0.09f;
    Color color = Color::Black();

    StickFlags flags() const;
    // +1 facing right, -1 facing left.
    float facing() const;
    void Draw(DrawContext& draw) const override;
};

}  // namespace engine
