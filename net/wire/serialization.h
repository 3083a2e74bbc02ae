// Serialization: the value encoding shared by packets, remote-call arguments and data trees.
//
// A tagged value is a one-byte type code (for codes 250..255 followed by the type's name), then
// the payload of that code. The common kinds have fixed single-byte codes; registered object
// types (TypeRegistry) travel by name; application codes are handled by the extension hooks.
//
// Readers never throw and never read past the data: an unknown code, an unresolvable name, a
// count beyond the data or too deep a nesting logs an error, marks the reader failed and
// yields no value. The rest of such a payload cannot be interpreted; callers drop the packet.
// Writers never throw either: a value that cannot be written logs an error.
//
// All functions may be called from any thread. The hooks are meant to be set once at start-up,
// before other threads use the encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/tools.h"
#include "net/wire/value.h"

namespace VlmNET {

class DataNode;

// A type as the encoding sees it: its code, the registered type for codes 250..254, and the
// element type for the list codes 98..100 (typed arrays 101..129 imply theirs).
struct ValueType {
    int32_t code = 0;
    const TypeEntry* custom = nullptr;
    int32_t elementCode = 0;
    const TypeEntry* elementCustom = nullptr;
    bool operator==(const ValueType&) const = default;
};

// An application's own value kinds, on codes the encoding leaves free; each hook optional. A
// stream carries them (BinaryWriter::extensions, BinaryReader::extensions), so every value
// written or read through it, nested ones included, sees the same.
struct SerializationExtensions {
    // The code of an extension value (non-zero), consulted by GetPrefix.
    std::function<int32_t(const Value&)> getPrefixByType;
    // The type of a free (application) code, consulted by GetType.
    std::function<std::optional<ValueType>(int32_t code)> getTypeByPrefix;
    // Writes a value of a code the encoding does not know; true when it wrote the value (and
    // its code, unless `typeIsKnown`).
    std::function<bool(BinaryWriter&, const Value&, int32_t code, bool typeIsKnown)> onWriteObject;
    // Reads the payload of a code the encoding does not know; none when it does not handle it.
    std::function<Value(BinaryReader&, int32_t code)> onReadObject;
};

class Serialization {
public:
    // The version tag written as the value of a nameless, valueless root node.
    static constexpr int32_t kVersion = 284561956;
    // Values nested deeper than this (trees in trees, lists in lists) are refused.
    static constexpr int kMaxDepth = 128;

    // ---- Compact integer: 0..254 in one byte, anything else 255 + int32 ----
    static void WriteInt(BinaryWriter& writer, int32_t value);
    static int32_t ReadInt(BinaryReader& reader);
    // A compact count of elements that take at least one byte each: -1 (and the reader
    // failed) when negative or beyond the bytes left, so hostile counts allocate nothing.
    static int32_t ReadCount(BinaryReader& reader);

    // ---- Types ----
    // The code of the value's type; extension values ask `extensions` when given.
    static int32_t GetPrefix(const Value& value,
                             const SerializationExtensions* extensions = nullptr);
    // The type of a value (code, registered type, element type).
    static ValueType TypeOf(const Value& value);
    // The type of a code; the free codes (30..97, 114, 130..249) ask `extensions` when given.
    // Nothing for a code without a type.
    static std::optional<ValueType> GetType(int32_t code,
                                            const SerializationExtensions* extensions = nullptr);
    // Writes the code of `type` and, for codes 250 and above, its name.
    static void Write(BinaryWriter& writer, const ValueType& type);
    static void Write(BinaryWriter& writer, int32_t code, const ValueType& type);
    // Reads a code (and the name for codes 250 and above); nothing when the name does not
    // resolve. `code` receives the code read.
    static std::optional<ValueType> ReadType(BinaryReader& reader, int32_t& code);

    // "string", "int", "Vector3", "int[]", "TList<float>", a registered type's name, ...
    static std::string TypeToName(const ValueType& type);
    // The inverse. An unknown name logs "Unable to resolve type '<name>'", a bad generic
    // "Malformed type: <name>", unless `quiet`.
    static std::optional<ValueType> NameToType(std::string_view name, bool quiet = false);

    // ---- Tagged values ----
    static void WriteObject(BinaryWriter& writer, const Value& value);
    // With `typeIsKnown` only the payload of `code` is written (the reader knows the type).
    static void WriteObject(BinaryWriter& writer, const Value& value, int32_t code,
                            bool typeIsKnown);
    static Value ReadObject(BinaryReader& reader);
    // Reads into `existing` when it holds an object of the type read (codes 250..254) and
    // returns it; otherwise like ReadObject.
    static Value ReadObject(BinaryReader& reader, const Value& existing);
    template <typename T>
    static std::optional<T> ReadObject(BinaryReader& reader) {
        return ReadObject(reader).ConvertTo<T>();
    }
    // The payload of a value whose type the reader already knows.
    static Value ReadPayload(BinaryReader& reader, const ValueType& type);

    // ---- Untagged values, for packet code ----
    static void Write(BinaryWriter& w, const Vector2& v);
    static void Write(BinaryWriter& w, const Vector3& v);
    static void Write(BinaryWriter& w, const Vector4& v);
    static void Write(BinaryWriter& w, const Quaternion& v);
    static void Write(BinaryWriter& w, const Color32& v);
    static void Write(BinaryWriter& w, const Color& v);
    static void Write(BinaryWriter& w, const ObjectReference& v);
    static void Write(BinaryWriter& w, const Matrix4x4& v);
    static void Write(BinaryWriter& w, const BoneWeight& v);
    static void Write(BinaryWriter& w, const Bounds& v);
    static void Write(BinaryWriter& w, const Counter& v);
    static void Write(BinaryWriter& w, const Vector2D& v);
    static void Write(BinaryWriter& w, const Vector3D& v);
    static void Write(BinaryWriter& w, const ClothSkinningCoefficient& v);
    static void Write(BinaryWriter& w, const Gradient& v);
    static void Write(BinaryWriter& w, const MinMaxCurve& v);
    static void Write(BinaryWriter& w, const IPEndPoint& v) { Tools::Serialize(w, v); }
    // The untagged node form; null writes the empty string (an absent tree).
    static void Write(BinaryWriter& w, const DataNode* node);

    static Vector2 ReadVector2(BinaryReader& r);
    static Vector3 ReadVector3(BinaryReader& r);
    static Vector4 ReadVector4(BinaryReader& r);
    static Quaternion ReadQuaternion(BinaryReader& r);
    static Color32 ReadColor32(BinaryReader& r);
    static Color ReadColor(BinaryReader& r);
    static ObjectReference ReadObjectReference(BinaryReader& r);
    static Matrix4x4 ReadMatrix4x4(BinaryReader& r);
    static BoneWeight ReadBoneWeight(BinaryReader& r);
    static Bounds ReadBounds(BinaryReader& r);
    static Counter ReadCounter(BinaryReader& r);
    static Vector2D ReadVector2D(BinaryReader& r);
    static Vector3D ReadVector3D(BinaryReader& r);
    static ClothSkinningCoefficient ReadClothSkinningCoefficient(BinaryReader& r);
    static Gradient ReadGradient(BinaryReader& r);
    static MinMaxCurve ReadMinMaxCurve(BinaryReader& r);
    static std::optional<IPEndPoint> ReadEndPoint(BinaryReader& r) { return Tools::ReadEndPoint(r); }
    // The untagged node form; null for an absent tree (an empty name) or bad data.
    static std::shared_ptr<DataNode> ReadDataNode(BinaryReader& r);

    // The low byte of each character, without a count.
    static void WriteBytes(BinaryWriter& writer, std::string_view text);
};

}  // namespace VlmNET
