// The built-in kinds of the value encoding in one table: each kind's wire code, its name in type
// texts, and the alternative of Value::Storage that holds it. A kind's variant index is its code;
// the static_asserts in value.h pin every row, so the writer, the reader, the names and the
// variant order cannot drift apart.
#pragma once

#include <array>
#include <cstdint>

namespace VlmNET::ValueCode {

enum : int32_t {
    None = 0,  // also "object" in type texts
    Bool = 1,
    Byte = 2,
    UShort = 3,
    Int = 4,
    UInt = 5,
    Float = 6,
    String = 7,
    Vector2 = 8,
    Vector3 = 9,
    Vector4 = 10,
    Quaternion = 11,
    Color32 = 12,
    Color = 13,
    DataNode = 14,
    Double = 15,
    Short = 16,
    ObjectReference = 17,
    Long = 18,
    ULong = 19,
    GuardedInt = 20,
    Matrix4x4 = 21,
    BoneWeight = 22,
    Bounds = 23,
    Counter = 24,
    Vector2D = 25,
    Vector3D = 26,
    ClothSkinningCoefficient = 27,
    Gradient = 28,
    MinMaxCurve = 29,
    LastBuiltin = MinMaxCurve,
};

// The names of the built-in kinds, by code.
inline constexpr std::array<const char*, LastBuiltin + 1> kNames = {
    "object",   "bool",       "byte",      "ushort",   "int",         "uint",
    "float",    "string",     "Vector2",   "Vector3",  "Vector4",     "Quaternion",
    "Color32",  "Color",      "DataNode",  "double",   "short",       "VlmObject",
    "long",     "ulong",      "GuardedInt", "Matrix4x4", "BoneWeight", "Bounds",
    "Counter",  "Vector2D",   "Vector3D",  "ClothSkinningCoefficient", "Gradient", "MMC"};

}  // namespace VlmNET::ValueCode
