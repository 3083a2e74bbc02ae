/*
 * Builds a figure's joints from its flags by chaining limbs: neck to elbow to hand, hip to knee to
 * foot. The flags pick joint angles in a fixed order, running, falling, then melee, each
 * overwriting what it shares with the ones before. Death comes last and turns the finished joints.
 */
#include "engine/render/figure_pose.h"

#include <cmath>
#include <initializer_list>

namespace engine {

namespace {

// A point at `length` from `from`, `degrees` from straight down, turning towards the front.
Vec2 Limb(Vec2 from, float length, float degrees) {
    // Zero degrees points down and 90 to +x: 0.16 from a neck at {0, 0.78} at 90 degrees ends at
    // {0.16, 0.78}.
    float r = degrees * Quat::kDegToRad;
    return from + Vec2{std::sin(r) * length, -std::cos(r) * length};
}

}  // namespace

StickPose PoseFor(const StickFlags& f) {
    StickPose p;
    p.headRadius = 0.11f;
    p.hip = {0, 0.48f};
    p.neck = {0, 0.78f};
    float lean = 0, armFront = 15, armBack = -15, legFront = 8, legBack = -8, kneeBend = 0;
    if (f.moving && !f.falling) {
        float swing = std::sin(f.time * 10);
        legFront = 35 * swing;
        legBack = -35 * swing;
        armFront = -30 * swing;
        armBack = 30 * swing;
        kneeBend = 20 * std::abs(swing);
        lean = 0.04f;
    }
    if (f.falling) {
        armFront = 150;
        armBack = -150;
        legFront = 20;
        legBack = -25;
        kneeBend = 25;
    }
    if (f.melee) {
        // Wind back, then punch straight out.
        armFront = f.meleeProgress < 0.3f ? -40 : 95;
        lean = 0.06f;
    }
    p.neck.x += lean;
    p.head = p.neck + Vec2{lean * 0.5f, p.headRadius + 0.02f};
    p.elbowFront = Limb(p.neck, 0.16f, armFront);
    // A strike keeps the forearm in line with the upper arm; otherwise the elbow bends 20 degrees.
    p.handFront = Limb(p.elbowFront, 0.16f, armFront + (f.melee ? 0 : 20));
    p.elbowBack = Limb(p.neck, 0.16f, armBack);
    p.handBack = Limb(p.elbowBack, 0.16f, armBack + 20);
    p.kneeFront = Limb(p.hip, 0.24f, legFront);
    p.footFront = Limb(p.kneeFront, 0.24f, legFront - kneeBend);
    p.kneeBack = Limb(p.hip, 0.24f, legBack);
    p.footBack = Limb(p.kneeBack, 0.24f, legBack - kneeBend);
    if (f.dead) {
        // The standing pose turned onto its back.
        auto lie = [](Vec2 v) { return Vec2{-v.y, v.x} + Vec2{0.45f, 0.06f}; };
        // A standing head at {0, 0.91} lands at {-0.46, 0.06}.
        for (Vec2* v : {&p.head, &p.neck, &p.hip, &p.elbowFront, &p.handFront, &p.elbowBack,
                        &p.handBack, &p.kneeFront, &p.footFront, &p.kneeBack, &p.footBack}) {
            *v = lie(*v);
        }
    }
    return p;
}

}  // namespace engine
