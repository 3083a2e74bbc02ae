// Small plane helpers the combat code shares.
#pragma once

#include <cmath>

#include "engine/math.h"

namespace VlmTorvan {

// Degrees in one radian, 180 divided by pi.
inline constexpr float kDegrees = 57.29578f;

// Turns counterclockwise for positive degrees: (1, 0) by 90 becomes about (0, 1).
inline engine::Vec2 Rotate(engine::Vec2 v, float degrees) {
    const float r = degrees / kDegrees, c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}
inline engine::Vec2 Flat(engine::Vec3 v) { return {v.x, v.y}; }
// False if a component is NaN or infinite, so bad numbers can be refused before they reach the
// physics.
inline bool Finite(engine::Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline bool Finite(engine::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace VlmTorvan
