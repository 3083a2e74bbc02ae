// Plain value types carried by the value encoding: the engine-side kinds (vectors, rotations,
// colours, matrices, bounds, ...) and the layer's own small records. They hold data only; their
// byte layouts live in the serializer, their text forms in the data-tree text writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace VlmNET {

class Value;

struct Vector2 {
    float x = 0, y = 0;
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vector3&) const = default;
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vector4&) const = default;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quaternion&) const = default;
};

// 8-bit colour.
struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color32&) const = default;
};

// Float colour.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

// 4x4 float matrix; `m` is in storage order, column after column (m00, m10, m20, m30, m01, ...).
struct Matrix4x4 {
    std::array<float, 16> m{};
    bool operator==(const Matrix4x4&) const = default;
};

// Skinning bone weight: four bone indices and their weights.
struct BoneWeight {
    std::array<uint8_t, 4> index{};
    std::array<float, 4> weight{};
    bool operator==(const BoneWeight&) const = default;
};

// Axis-aligned box given by its centre and size.
struct Bounds {
    Vector3 center, size;
    bool operator==(const Bounds&) const = default;
};

// A value that moves from its current value towards min or max at `rate` per second,
// as of `time` (milliseconds).
struct Counter {
    double min = 0, max = 0, rate = 0, value = 0;
    int64_t time = 0;
    bool operator==(const Counter&) const = default;
};

struct Vector2D {
    double x = 0, y = 0;
    bool operator==(const Vector2D&) const = default;
};

struct Vector3D {
    double x = 0, y = 0, z = 0;
    bool operator==(const Vector3D&) const = default;
};

struct ClothSkinningCoefficient {
    float maxDistance = 0, collisionSphereDistance = 0;
    bool operator==(const ClothSkinningCoefficient&) const = default;
};

// Colour gradient: colour keys and alpha keys, each with a time. At most 255 keys of each kind
// are carried on the wire.
struct Gradient {
    struct ColorKey {
        Color32 color;
        float time = 0;
        bool operator==(const ColorKey&) const = default;
    };
    struct AlphaKey {
        float alpha = 0, time = 0;
        bool operator==(const AlphaKey&) const = default;
    };
    std::vector<ColorKey> colorKeys;
    std::vector<AlphaKey> alphaKeys;
    bool operator==(const Gradient&) const = default;
};

// Particle curve value ("MMC"). Mode 3: `min`..`max`; mode 2: between two curves times
// `multiplier`; mode 1: one curve (`maxCurve`) times `multiplier`; any other mode: `constant`.
// Curves are arbitrary tagged values; they are shared, never null.
struct MinMaxCurve {
    uint8_t mode = 0;
    float constant = 0;
    float min = 0, max = 0;
    float multiplier = 1;
    std::shared_ptr<const Value> minCurve, maxCurve;
    bool operator==(const MinMaxCurve& other) const;
};

// Reference to a networked object: its channel and object id.
struct ObjectReference {
    int32_t channelID = 0;
    uint32_t objectID = 0;
    bool operator==(const ObjectReference&) const = default;
};

// An int32 kept in memory in a masked form, so that a memory scanner does not find it by value.
class GuardedInt {
public:
    GuardedInt(int32_t value = 0) { set(value); }  // NOLINT: implicit by design
    int32_t get() const { return static_cast<int32_t>(masked_ ^ kMask); }
    void set(int32_t value) { masked_ = static_cast<uint32_t>(value) ^ kMask; }
    operator int32_t() const { return get(); }  // NOLINT
    bool operator==(const GuardedInt& other) const { return masked_ == other.masked_; }

private:
    static constexpr uint32_t kMask = 0x5A3C96E1u;
    uint32_t masked_ = kMask;
};

}  // namespace VlmNET
