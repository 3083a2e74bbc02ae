// Engine vectors and rotations as wire values and back, and the finiteness test applied to
// state that arrives from the network.
#pragma once

#include <cmath>
#include <optional>
#include <type_traits>

#include "engine/math.h"
#include "net/wire/value.h"

namespace VlmNET {

inline Vector2 ToWire(const engine::Vec2& v) {
    return {v.x, v.y};
}
inline Vector3 ToWire(const engine::Vec3& v) {
    return {v.x, v.y, v.z};
}
inline Quaternion ToWire(const engine::Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline engine::Vec2 ToEngine(const Vector2& v) {
    return {v.x, v.y};
}
inline engine::Vec3 ToEngine(const Vector3& v) {
    return {v.x, v.y, v.z};
}
inline engine::Quat ToEngine(const Quaternion& q) {
    return {q.x, q.y, q.z, q.w};
}

inline bool IsFinite(const Vector2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
inline bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFinite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// False when the value is a number or a vector kind with a NaN or infinite part.
inline bool IsFinite(const Value& v) {
    if (const float* f = v.TryGet<float>()) return std::isfinite(*f);
    if (const double* d = v.TryGet<double>()) return std::isfinite(*d);
    if (const Vector2* p = v.TryGet<Vector2>()) return IsFinite(*p);
    if (const Vector3* p = v.TryGet<Vector3>()) return IsFinite(*p);
    if (const Vector4* p = v.TryGet<Vector4>()) {
        return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z) &&
               std::isfinite(p->w);
    }
    if (const Quaternion* p = v.TryGet<Quaternion>()) return IsFinite(*p);
    return true;
}

// A member of type M as a value, and a value as an M (none when it does not convert).
template <typename M>
Value ToValue(const M& m) {
    if constexpr (std::is_same_v<M, engine::Vec3> || std::is_same_v<M, engine::Quat>) {
        return Value(ToWire(m));
    } else {
        return Value(m);
    }
}

template <typename M>
std::optional<M> FromValue(const Value& v) {
    if constexpr (std::is_same_v<M, engine::Vec3>) {
        auto w = v.ConvertTo<Vector3>();
        return w ? std::optional<M>(ToEngine(*w)) : std::nullopt;
    } else if constexpr (std::is_same_v<M, engine::Quat>) {
        auto w = v.ConvertTo<Quaternion>();
        return w ? std::optional<M>(ToEngine(*w)) : std::nullopt;
    } else {
        return v.ConvertTo<M>();
    }
}

}  // namespace VlmNET
