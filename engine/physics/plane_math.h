// Helpers for the 2D plane of a 3D transform: the xy part of a point, rotations about z in
// degrees. Any thread.
#pragma once

#include <cmath>

#include "engine/math.h"

namespace engine {

inline Vec2 Xy(Vec3 v) {
    return {v.x, v.y};
}

inline Vec2 Rotate(Vec2 v, float degrees) {
    float r = degrees * Quat::kDegToRad, c = std::cos(r), s = std::sin(r);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// Degrees from the x axis to `direction`.
inline float AngleOf(Vec2 direction) {
    return std::atan2(direction.y, direction.x) / Quat::kDegToRad;
}

// The rotation about z of a rotation, degrees (exact for rotations about z alone).
inline float ZAngle(Quat q) {
    return AngleOf(Xy(q * Vec3::Right()));
}

}  // namespace engine
