// The pose of a stick figure from its animation flags: joint positions of a figure of height 1
// standing at the origin and facing +x. Pure functions; any thread.
#pragma once

#include "engine/math.h"

namespace engine {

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

}  // namespace engine
