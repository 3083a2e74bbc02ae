// Conversions between the engine's vectors and degrees and Box2D's vectors and radians.
// Internal to the physics module.
#pragma once

#include <box2d/b2_math.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/math.h"
#include "engine/physics/physics_types.h"

namespace engine::physics_detail {

inline b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}
inline Vec2 FromB2(b2Vec2 v) {
    return {v.x, v.y};
}

inline constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;
inline float ToRadians(float degrees) {
    return degrees * Quat::kDegToRad;
}
inline float ToDegrees(float radians) {
    return radians * kRadToDeg;
}

inline bool IsFinite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Refuses a bad argument with std::invalid_argument naming it.
inline void Require(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("physics: ") + what);
}
inline void RequireFinite(float v, const char* what) {
    Require(std::isfinite(v), what);
}
inline void RequireFinite(Vec2 v, const char* what) {
    Require(IsFinite(v), what);
}
inline void RequireLayer(int layer) {
    Require(layer >= 0 && layer < kLayerCount, "layer outside 0..31");
}

}  // namespace engine::physics_detail
