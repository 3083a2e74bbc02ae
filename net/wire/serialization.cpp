#include "net/wire/serialization.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "net/wire/data_node.h"
#include "net/wire/log.h"
#include "net/wire/type_registry.h"

namespace VlmNET {
namespace {

// Nesting depth of the value being read or written on this thread; bounds the recursion of
// hostile input and of trees that contain themselves.
thread_local int tDepth = 0;

// Counts up even when the limit is passed and counts down on destruction, so early returns leave
// the count balanced. The guard stops nothing by itself; its user must test ok(). A tree held in a
// value uses one level for the payload and one more for each node on the way down.
class DepthGuard {
public:
    DepthGuard() : ok_(++tDepth <= Serialization::kMaxDepth) {}
    ~DepthGuard() { --tDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

constexpr const auto& kBuiltinNames = ValueCode::kNames;

// A typed array's code is its element's code plus 100. 114 is left out because an array of data
// trees uses list code 100, as NameToType also decides.
bool IsArrayCode(int32_t code) { return code >= 101 && code <= 129 && code != 114; }
bool IsListCode(int32_t code) { return code >= 98 && code <= 100; }

void UnknownPrefix(BinaryReader& r, int32_t code) {
    Log::Error(fmt::format("Unknown prefix: {} at position {}", code, r.position()));
    // The length of an unknown payload cannot be told, so nothing after it could be read in step.
    r.MarkFailed();
}

// The value as T for writing a payload of T's code: exact, converted, or a default.
template <typename T>
T As(const Value& v) {
    // Falling back to T{} still sends a payload of T's shape when the value does not fit the code,
    // so the reader stays in step.
    if (const T* p = v.TryGet<T>()) return *p;
    if constexpr (detail::kConvertible<T>) {
        if (auto c = v.ConvertTo<T>()) return *c;
    }
    return T{};
}

std::string ElementName(int32_t code, const TypeEntry* custom) {
    return Serialization::TypeToName(ValueType{code, custom});
}

// Stores successful lookups, so a name that fails now can still resolve once its type is
// registered. Entries hold plain TypeEntry pointers, which must stay valid as long as the cache.
// The transparent comparison lets a string_view be looked up without building a string.
struct NameCache {
    std::shared_mutex lock;
    std::map<std::string, ValueType, std::less<>> types;
};

NameCache& nameCache() {
    // A local static is built on first use and its initialization is thread-safe, so lookups work
    // even during static initialization elsewhere.
    static NameCache c;
    return c;
}

void WritePayload(BinaryWriter& w, const Value& v, const ValueType& t);
Value ReadPayloadImpl(BinaryReader& r, const ValueType& t, const Value* existing);

void WriteList(BinaryWriter& w, const Value& v) {
    const ValueArray* a = v.TryGet<ValueArray>();
    ValueArray empty;
    if (!a) a = &empty;
    // The reader refuses element types it cannot resolve; such a list goes out as a list of any
    // type, each element with its own tag.
    ValueType element{0};
    if (a->elementType)
        element = ValueType{a->elementType->code, a->elementType};
    else if (a->elementCode < 250 && Serialization::GetType(a->elementCode, w.extensions))
        element.code = a->elementCode;
    bool exact = element.code != 0;
    for (const Value& item : a->items) {
        if (!exact) break;
        exact = Serialization::TypeOf(item) == element;
    }
    Serialization::Write(w, element.code, element);
    w.WriteBool(exact);
    Serialization::WriteInt(w, static_cast<int32_t>(a->items.size()));
    for (const Value& item : a->items) {
        if (exact) WritePayload(w, item, element);
        else Serialization::WriteObject(w, item);
    }
}

void WriteArray(BinaryWriter& w, const Value& v, int32_t code) {
    // Writes the same layout as the general path, a count and then one byte per item, but in a
    // single block.
    if (const Bytes* b = v.TryGet<Bytes>(); b && code == 102) {
        Serialization::WriteInt(w, static_cast<int32_t>(b->size()));
        w.WriteBytes(*b);
        return;
    }
    const ValueArray* a = v.TryGet<ValueArray>();
    // The array code may already be on the wire, so a count of 0 has to follow for the reader.
    if (!a) {
        Serialization::WriteInt(w, 0);
        return;
    }
    // Code 106 gives element code 6, a float. Items go out untagged, so one of another kind is
    // converted or replaced by a default instead of breaking the layout.
    const ValueType element{code - 100};
    Serialization::WriteInt(w, static_cast<int32_t>(a->items.size()));
    for (const Value& item : a->items) WritePayload(w, item, element);
}

void WriteCustom(BinaryWriter& w, const Value& v, const ValueType& t) {
    const ObjectValue* o = v.TryGet<ObjectValue>();
    // The declared type takes precedence; the object's own type fills in when the tag carried just
    // a code.
    const TypeEntry* type = t.custom ? t.custom : (o ? o->type : nullptr);
    const void* object = o ? o->object.get() : nullptr;
    const std::string typeName = type ? type->name : "null";
    switch (t.code) {
        case 250:
        case 251: {
            DataNode node("DN");
            // If nothing can fill the node, the bare "DN" tree is still written, so the reader
            // finds a complete payload.
            if (type && type->writeNode && object) type->writeNode(object, node);
            else Log::Error("Failed to invoke the DataNode serialization function on " + typeName);
            Serialization::Write(w, &node);
            return;
        }
        case 252:
        case 253:
            if (type && type->writeBinary && object) type->writeBinary(object, w);
            else Log::Error("Failed to invoke the binary serialization function on " + typeName);
            return;
        default: {  // 254: the field form
            // Without a type or an object the count is 0, which a reader that knows the type turns
            // into a newly created object with no fields set.
            const size_t count = type && object ? type->fields.size() : 0;
            Serialization::WriteInt(w, static_cast<int32_t>(count));
            for (size_t i = 0; i < count; ++i) {
                // Sending names with tagged values lets the reader match fields in any order and
                // step over those it does not have.
                w.WriteString(type->fields[i].name);
                Serialization::WriteObject(w, type->fields[i].get(object));
            }
            return;
        }
    }
}

void WritePayload(BinaryWriter& w, const Value& v, const ValueType& t) {
    DepthGuard depth;
    if (!depth.ok()) {
        Log::Error("Value nested too deeply to be written");
        return;
    }
    using S = Serialization;
    switch (t.code) {
        case ValueCode::None: return;
        case ValueCode::Bool: w.WriteBool(As<bool>(v)); return;
        case ValueCode::Byte: w.WriteByte(As<uint8_t>(v)); return;
        case ValueCode::UShort: w.WriteUInt16(As<uint16_t>(v)); return;
        case ValueCode::Int: w.WriteInt32(As<int32_t>(v)); return;
        case ValueCode::UInt: w.WriteUInt32(As<uint32_t>(v)); return;
        case ValueCode::Float: w.WriteFloat(As<float>(v)); return;
        case ValueCode::String: w.WriteString(As<std::string>(v)); return;
        case ValueCode::Vector2: S::Write(w, As<Vector2>(v)); return;
        case ValueCode::Vector3: S::Write(w, As<Vector3>(v)); return;
        case ValueCode::Vector4: S::Write(w, As<Vector4>(v)); return;
        case ValueCode::Quaternion: S::Write(w, As<Quaternion>(v)); return;
        case ValueCode::Color32: S::Write(w, As<Color32>(v)); return;
        case ValueCode::Color: S::Write(w, As<Color>(v)); return;
        case ValueCode::DataNode: S::Write(w, v.node().get()); return;
        case ValueCode::Double: w.WriteDouble(As<double>(v)); return;
        case ValueCode::Short: w.WriteInt16(As<int16_t>(v)); return;
        case ValueCode::ObjectReference: S::Write(w, As<ObjectReference>(v)); return;
        case ValueCode::Long: w.WriteInt64(As<int64_t>(v)); return;
        case ValueCode::ULong: w.WriteUInt64(As<uint64_t>(v)); return;
        case ValueCode::GuardedInt: w.WriteInt32(As<GuardedInt>(v).get()); return;
        case ValueCode::Matrix4x4: S::Write(w, As<Matrix4x4>(v)); return;
        case ValueCode::BoneWeight: S::Write(w, As<BoneWeight>(v)); return;
        case ValueCode::Bounds: S::Write(w, As<Bounds>(v)); return;
        case ValueCode::Counter: S::Write(w, As<Counter>(v)); return;
        case ValueCode::Vector2D: S::Write(w, As<Vector2D>(v)); return;
        case ValueCode::Vector3D: S::Write(w, As<Vector3D>(v)); return;
        case ValueCode::ClothSkinningCoefficient: S::Write(w, As<ClothSkinningCoefficient>(v)); return;
        case ValueCode::Gradient: S::Write(w, As<Gradient>(v)); return;
        case ValueCode::MinMaxCurve: S::Write(w, As<MinMaxCurve>(v)); return;
        default: break;
    }
    if (IsListCode(t.code)) return WriteList(w, v);
    if (IsArrayCode(t.code)) return WriteArray(w, v, t.code);
    if (t.code >= 250 && t.code <= 254) return WriteCustom(w, v, t);
    if (const SerializationExtensions* x = w.extensions;
        x && x->onWriteObject && x->onWriteObject(w, v, t.code, true))
        return;
    Log::Error(fmt::format("Prefix {} is not supported", t.code));
}

// ---- Reading ----

Value ReadList(BinaryReader& r, int32_t code) {
    int32_t elementCode = 0;
    // elementCode is set even when no type comes back. Below 250 that means an unknown code; from
    // 250 to 254 it means a name that gave no registered type, whose tagged elements can still be
    // read past.
    const std::optional<ValueType> element = Serialization::ReadType(r, elementCode);
    if (r.failed()) return {};
    // An element code without a type is unknown like any other code.
    if ((!element && elementCode < 250) || elementCode == 255) {
        UnknownPrefix(r, elementCode);
        return {};
    }
    const bool exact = r.ReadBool();
    const int32_t count = Serialization::ReadCount(r);
    if (count < 0) return {};
    if (!element && exact) {
        // Untagged elements of an unresolved type cannot be told apart.
        r.MarkFailed();
        return {};
    }
    ValueArray a;
    a.code = code;
    // A registered type keeps its own code, whichever code of its payload form named it.
    a.elementCode = !element ? 0 : element->custom ? element->custom->code : element->code;
    a.elementType = element ? element->custom : nullptr;
    // ReadCount has refused counts above the number of unread bytes, so the packet's size bounds
    // this reservation.
    a.items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count && !r.failed(); ++i) {
        a.items.push_back(exact ? ReadPayloadImpl(r, *element, nullptr)
                                : Serialization::ReadObject(r));
    }
    // Like a single value of an unresolved type name, the list is read past and yields none.
    if (r.failed() || !element) return {};
    return Value(std::move(a));
}

Value ReadArray(BinaryReader& r, int32_t code) {
    const int32_t count = Serialization::ReadCount(r);
    if (count < 0) return {};
    // Code 102 comes back as Bytes, the same form that WriteArray sends as one block.
    if (code == 102) return Value(r.ReadBytes(count));
    ValueArray a;
    a.code = code;
    a.elementCode = code - 100;
    a.items.reserve(static_cast<size_t>(count));
    // Elements carry no tags; their type follows from the array code alone, 107 meaning strings of
    // code 7.
    const ValueType element{code - 100};
    for (int32_t i = 0; i < count && !r.failed(); ++i) a.items.push_back(ReadPayloadImpl(r, element, nullptr));
    if (r.failed()) return {};
    return Value(std::move(a));
}

// Codes 250..254. `t.custom` is null when the name did not resolve: the self-describing
// payloads (data tree, field form) are then read and dropped, the binary ones cannot be.
Value ReadCustom(BinaryReader& r, const ValueType& t, const Value* existing) {
    const TypeEntry* type = t.custom;
    std::shared_ptr<void> object;
    // An object already held is filled in place when it has the same registered type, so others
    // sharing it see the new state. Otherwise a new object is made.
    if (existing) {
        if (const ObjectValue* o = existing->TryGet<ObjectValue>(); o && o->type == type)
            object = o->object;
    }
    // Creation waits until the payload form is known to be readable, so no object is made for a
    // type that lacks the matching reader.
    auto instance = [&] {
        if (!object && type) object = type->create();
        return object.get();
    };
    switch (t.code) {
        case 250:
        case 251: {
            // The tree is read before the type is checked, because that moves the reader past the
            // payload and lets a value of unknown type be dropped without failing the rest.
            std::shared_ptr<DataNode> node = Serialization::ReadDataNode(r);
            if (!type || r.failed()) return {};
            if (!type->readNode) {
                Log::Error("Unable to find DataNode deserialization for " + type->name);
                return {};
            }
            void* o = instance();
            // A null node without a failure is a tree sent with an empty name; the object then
            // keeps the state it has.
            if (node) type->readNode(o, *node);
            break;
        }
        case 252:
        case 253:
            // Just the type's own function knows where a binary payload ends. Without it the next
            // value's start cannot be found, so the whole read fails, unlike the tree and field
            // forms.
            if (!type) {
                r.MarkFailed();
                return {};
            }
            if (!type->readBinary) {
                Log::Error("Failed to invoke the binary serialization function on " + type->name);
                r.MarkFailed();
                return {};
            }
            type->readBinary(instance(), r);
            break;
        default: {  // 254
            const int32_t count = Serialization::ReadCount(r);
            if (count < 0) return {};
            void* o = instance();
            for (int32_t i = 0; i < count && !r.failed(); ++i) {
                const std::string field = r.ReadString();
                const Value value = Serialization::ReadObject(r);
                // For an unresolved type the name and value have been read merely to step over
                // them, so o is not touched.
                if (!type || r.failed()) continue;
                if (field.empty()) {
                    Log::Error("Null field specified when serializing " + type->name);
                    continue;
                }
                // A name with no matching field is ignored, which lets the two sides differ in
                // their fields.
                for (const FieldInfo& f : type->fields) {
                    if (f.name == field) {
                        f.set(o, value);
                        break;
                    }
                }
            }
            if (!type) return {};
            break;
        }
    }
    // A failed read returns none, but an existing object filled in place keeps the fields that
    // were set before the failure.
    if (r.failed() || !object) return {};
    ObjectValue out{object, type};
    return Value(std::move(out));
}

Value ReadPayloadImpl(BinaryReader& r, const ValueType& t, const Value* existing) {
    DepthGuard depth;
    if (!depth.ok()) {
        Log::Error("Value nested too deeply to be read");
        r.MarkFailed();
        return {};
    }
    using S = Serialization;
    switch (t.code) {
        case ValueCode::None: return {};
        case ValueCode::Bool: return r.ReadBool();
        case ValueCode::Byte: return r.ReadByte();
        case ValueCode::UShort: return r.ReadUInt16();
        case ValueCode::Int: return r.ReadInt32();
        case ValueCode::UInt: return r.ReadUInt32();
        case ValueCode::Float: return r.ReadFloat();
        case ValueCode::String: return r.ReadString();
        case ValueCode::Vector2: return S::ReadVector2(r);
        case ValueCode::Vector3: return S::ReadVector3(r);
        case ValueCode::Vector4: return S::ReadVector4(r);
        case ValueCode::Quaternion: return S::ReadQuaternion(r);
        case ValueCode::Color32: return S::ReadColor32(r);
        case ValueCode::Color: return S::ReadColor(r);
        case ValueCode::DataNode: {
            auto node = S::ReadDataNode(r);
            return node ? Value(std::move(node)) : Value();
        }
        case ValueCode::Double: return r.ReadDouble();
        case ValueCode::Short: return r.ReadInt16();
        case ValueCode::ObjectReference: return S::ReadObjectReference(r);
        case ValueCode::Long: return r.ReadInt64();
        case ValueCode::ULong: return r.ReadUInt64();
        case ValueCode::GuardedInt: return GuardedInt(r.ReadInt32());
        case ValueCode::Matrix4x4: return S::ReadMatrix4x4(r);
        case ValueCode::BoneWeight: return S::ReadBoneWeight(r);
        case ValueCode::Bounds: return S::ReadBounds(r);
        case ValueCode::Counter: return S::ReadCounter(r);
        case ValueCode::Vector2D: return S::ReadVector2D(r);
        case ValueCode::Vector3D: return S::ReadVector3D(r);
        case ValueCode::ClothSkinningCoefficient: return S::ReadClothSkinningCoefficient(r);
        case ValueCode::Gradient: return S::ReadGradient(r);
        case ValueCode::MinMaxCurve: return S::ReadMinMaxCurve(r);
        default: break;
    }
    if (IsListCode(t.code)) return ReadList(r, t.code);
    if (IsArrayCode(t.code)) return ReadArray(r, t.code);
    if (t.code >= 250 && t.code <= 254) return ReadCustom(r, t, existing);
    if (const SerializationExtensions* x = r.extensions; t.code != 255 && x && x->onReadObject) {
        Value v = x->onReadObject(r, t.code);
        if (!v.isNone()) return v;
    }
    UnknownPrefix(r, t.code);
    return {};
}

Value ReadTagged(BinaryReader& r, const Value* existing) {
    int32_t code = 0;
    // ReadType stores the code byte even when it finds no type, and the payload step below depends
    // on that.
    const std::optional<ValueType> type = Serialization::ReadType(r, code);
    if (r.failed()) return {};
    // Without a type the payload still goes to the hooks, or is skipped where it describes
    // itself (codes 250, 251 and 254 of an unknown name).
    Value v = ReadPayloadImpl(r, type ? *type : ValueType{code}, existing);
    // Whatever was built before a failure is discarded here, so callers get a whole value or none.
    return r.failed() ? Value() : v;
}

}  // namespace

// ---- Compact integer ----

void Serialization::WriteInt(BinaryWriter& writer, int32_t value) {
    // 0 to 254 take one byte and the rest take five, a 255 marker and then the integer. So 200 is
    // one byte, while 255 itself and negative numbers need the long form.
    if (value >= 0 && value < 255) {
        writer.WriteByte(static_cast<uint8_t>(value));
    } else {
        writer.WriteByte(255);
        writer.WriteInt32(value);
    }
}

int32_t Serialization::ReadInt(BinaryReader& reader) {
    const uint8_t b = reader.ReadByte();
    return b == 255 ? reader.ReadInt32() : b;
}

// Refuses a negative count or one above the number of unread bytes: with 10 bytes left, 11 fails.
// This stops a short packet from asking for a huge reservation before the element loop notices the
// end. Failure shows both as -1 and in the reader's state.
int32_t Serialization::ReadCount(BinaryReader& reader) {
    const int32_t count = ReadInt(reader);
    if (reader.failed() || count < 0 || count > reader.remaining()) {
        reader.MarkFailed();
        return -1;
    }
    return count;
}

// ---- Types ----

int32_t Serialization::GetPrefix(const Value& value, const SerializationExtensions* extensions) {
    if (extensions && extensions->getPrefixByType && value.Is<ExtensionValue>()) {
        if (const int32_t code = extensions->getPrefixByType(value)) return code;
    }
    return value.code();
}

ValueType Serialization::TypeOf(const Value& value) {
    ValueType t{value.code()};
    if (const ObjectValue* o = value.TryGet<ObjectValue>()) t.custom = o->type;
    // Codes 98 to 100 do not tell the element type, so it is copied alongside. A typed array needs
    // none of this, since its code already names the element.
    if (const ValueArray* a = value.TryGet<ValueArray>(); a && IsListCode(a->code)) {
        t.elementCode = a->elementCode;
        t.elementCustom = a->elementType;
    }
    return t;
}

std::optional<ValueType> Serialization::GetType(int32_t code,
                                                const SerializationExtensions* extensions) {
    if ((code >= 0 && code <= 29) || IsListCode(code) || IsArrayCode(code) ||
        (code >= 250 && code <= 254))
        return ValueType{code};
    if (extensions && extensions->getTypeByPrefix && code >= 0 && code <= 255)
        return extensions->getTypeByPrefix(code);
    return std::nullopt;
}

void Serialization::Write(BinaryWriter& writer, const ValueType& type) {
    // A registered type is sent under its registered code, even if type.code names another payload
    // form.
    Write(writer, type.custom ? type.custom->code : type.code, type);
}

void Serialization::Write(BinaryWriter& writer, int32_t code, const ValueType& type) {
    writer.WriteByte(static_cast<uint8_t>(code));
    // From 250 up the code tells just the payload form, so the name has to say which type it is.
    // ReadType expects the name under the same condition.
    if (code >= 250) writer.WriteString(TypeToName(type));
}

std::optional<ValueType> Serialization::ReadType(BinaryReader& reader, int32_t& code) {
    code = reader.ReadByte();
    if (reader.failed()) return std::nullopt;
    if (code < 250) return GetType(code, reader.extensions);
    const std::string name = reader.ReadString();
    if (reader.failed()) return std::nullopt;
    if (code == 255) return ValueType{255};
    const std::optional<ValueType> t = NameToType(name);
    if (!t) return std::nullopt;
    if (!t->custom) {
        // Built-in kinds travel with their own codes, never by name.
        Log::Error("Unable to resolve type '" + name + "'");
        return std::nullopt;
    }
    return ValueType{code, t->custom};
}

// Builds the names that NameToType parses: code 100 with element code 104 gives "int[][]". A code
// with no name of its own becomes its decimal number.
std::string Serialization::TypeToName(const ValueType& type) {
    const int32_t code = type.code;
    if (type.custom) return type.custom->name;
    if (code >= 0 && code < static_cast<int32_t>(kBuiltinNames.size())) return kBuiltinNames[code];
    if (IsArrayCode(code)) return std::string(kBuiltinNames[code - 100]) + "[]";
    switch (code) {
        case 98: return "TList<" + ElementName(type.elementCode, type.elementCustom) + ">";
        case 99: return "IList<" + ElementName(type.elementCode, type.elementCustom) + ">";
        case 100: return ElementName(type.elementCode, type.elementCustom) + "[]";
        default: return fmt::format("{}", code);
    }
}

// Resolves by form: a "[]" suffix, then angle brackets, then the registry, then the built-in
// names. A registered type thus wins over a built-in of the same name. `quiet` silences the error
// log and changes nothing else.
std::optional<ValueType> Serialization::NameToType(std::string_view name, bool quiet) {
    NameCache& cache = nameCache();
    {
        std::shared_lock guard(cache.lock);
        // The shared lock ends with this block, since resolving an element type calls this
        // function again and takes the lock anew.
        if (auto it = cache.types.find(name); it != cache.types.end()) return it->second;
    }
    std::optional<ValueType> t;
    auto element = [&](std::string_view inner) { return NameToType(inner, quiet); };
    if (name.size() > 2 && name.ends_with("[]")) {
        if (auto e = element(name.substr(0, name.size() - 2))) {
            // "float[]" becomes 106, while arrays of objects, data trees, registered types or
            // other arrays become list code 100 with the element type beside it.
            const bool typedArray = !e->custom && e->code >= 1 && e->code <= 29 && e->code != 14;
            t = typedArray ? ValueType{e->code + 100} : ValueType{100, nullptr, e->code, e->custom};
        }
    } else if (const size_t open = name.find('<'); open != std::string_view::npos) {
        const std::string_view outer = name.substr(0, open);
        // Demands a closing bracket and at least one character inside: "TList<>" has open 5 and
        // size 7, and 7 > 6 is refused.
        if (!name.ends_with('>') || open + 2 > name.size() - 1) {
            if (!quiet) Log::Error(fmt::format("Malformed type: {}", name));
            return std::nullopt;
        }
        const std::string_view inner = name.substr(open + 1, name.size() - open - 2);
        if (outer != "TList" && outer != "IList") {
            if (!quiet) Log::Error(fmt::format("Unable to resolve type '{}'", name));
            return std::nullopt;
        }
        if (auto e = element(inner)) t = ValueType{outer == "TList" ? 98 : 99, nullptr, e->code, e->custom};
    } else if (const TypeEntry* entry = TypeRegistry::Find(name)) {
        t = ValueType{entry->code, entry};
    } else {
        for (size_t i = 0; i < kBuiltinNames.size(); ++i) {
            if (name == kBuiltinNames[i]) t = ValueType{static_cast<int32_t>(i)};
        }
        if (!t && !quiet) Log::Error(fmt::format("Unable to resolve type '{}'", name));
    }
    if (t) {
        std::unique_lock guard(cache.lock);
        // Two threads may resolve the same name at once; emplace then keeps the entry that came
        // first.
        cache.types.emplace(std::string(name), *t);
    }
    return t;
}

// ---- Tagged values ----

void Serialization::WriteObject(BinaryWriter& writer, const Value& value) {
    if (value.isNone()) {
        writer.WriteByte(0);
        return;
    }
    if (value.Is<ExtensionValue>()) {
        const int32_t code = GetPrefix(value, writer.extensions);
        const SerializationExtensions* x = writer.extensions;
        if (x && x->onWriteObject && x->onWriteObject(writer, value, code, false)) return;
        Log::Error(fmt::format("Prefix {} is not supported", code));
        return;
    }
    const ValueType type = TypeOf(value);
    Write(writer, type);
    WritePayload(writer, value, type);
}

void Serialization::WriteObject(BinaryWriter& writer, const Value& value, int32_t code,
                                bool typeIsKnown) {
    ValueType type = TypeOf(value);
    if (type.code != code) type = ValueType{code};
    if (code > 29 && !IsListCode(code) && !IsArrayCode(code) && !(code >= 250 && code <= 254)) {
        // An application code: the hook writes the code itself unless the type is known.
        const SerializationExtensions* x = writer.extensions;
        if (x && x->onWriteObject && x->onWriteObject(writer, value, code, typeIsKnown)) return;
        Log::Error(fmt::format("Prefix {} is not supported", code));
        return;
    }
    if (!typeIsKnown) Write(writer, code, type);
    WritePayload(writer, value, type);
}

Value Serialization::ReadObject(BinaryReader& reader) { return ReadTagged(reader, nullptr); }

Value Serialization::ReadObject(BinaryReader& reader, const Value& existing) {
    return ReadTagged(reader, &existing);
}

Value Serialization::ReadPayload(BinaryReader& reader, const ValueType& type) {
    return ReadPayloadImpl(reader, type, nullptr);
}

// ---- Untagged values ----

void Serialization::Write(BinaryWriter& w, const Vector2& v) {
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
}
void Serialization::Write(BinaryWriter& w, const Vector3& v) {
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
    w.WriteFloat(v.z);
}
void Serialization::Write(BinaryWriter& w, const Vector4& v) {
    Write(w, Vector3{v.x, v.y, v.z});
    w.WriteFloat(v.w);
}
// Quaternion and Color both go out as a Vector4, so the three share one layout of four floats.
// Color32 uses four bytes instead.
void Serialization::Write(BinaryWriter& w, const Quaternion& v) {
    Write(w, Vector4{v.x, v.y, v.z, v.w});
}
void Serialization::Write(BinaryWriter& w, const Color32& v) {
    const uint8_t b[4] = {v.r, v.g, v.b, v.a};
    w.WriteBytes(b);
}
void Serialization::Write(BinaryWriter& w, const Color& v) { Write(w, Vector4{v.r, v.g, v.b, v.a}); }
void Serialization::Write(BinaryWriter& w, const ObjectReference& v) {
    w.WriteInt32(v.channelID);
    w.WriteUInt32(v.objectID);
}
// The elements go out in the order m stores them and without a count, so both sides must agree on
// the array's size.
void Serialization::Write(BinaryWriter& w, const Matrix4x4& v) {
    for (float f : v.m) w.WriteFloat(f);
}
void Serialization::Write(BinaryWriter& w, const BoneWeight& v) {
    w.WriteBytes(v.index);
    for (float f : v.weight) w.WriteFloat(f);
}
void Serialization::Write(BinaryWriter& w, const Bounds& v) {
    Write(w, v.center);
    Write(w, v.size);
}
// No names or markers separate the parts, so this order and the one in ReadCounter must change
// together.
void Serialization::Write(BinaryWriter& w, const Counter& v) {
    w.WriteDouble(v.min);
    w.WriteDouble(v.max);
    w.WriteDouble(v.rate);
    w.WriteDouble(v.value);
    w.WriteInt64(v.time);
}
void Serialization::Write(BinaryWriter& w, const Vector2D& v) {
    w.WriteDouble(v.x);
    w.WriteDouble(v.y);
}
void Serialization::Write(BinaryWriter& w, const Vector3D& v) {
    w.WriteDouble(v.x);
    w.WriteDouble(v.y);
    w.WriteDouble(v.z);
}
void Serialization::Write(BinaryWriter& w, const ClothSkinningCoefficient& v) {
    w.WriteFloat(v.maxDistance);
    w.WriteFloat(v.collisionSphereDistance);
}
void Serialization::Write(BinaryWriter& w, const Gradient& v) {
    // Counts are one byte, so keys past 255 are dropped. The limit comes before the cast because
    // 300 would otherwise be sent as 44 with more keys following than announced.
    const size_t n = std::min<size_t>(v.colorKeys.size(), 255);
    w.WriteByte(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        Write(w, v.colorKeys[i].color);
        w.WriteFloat(v.colorKeys[i].time);
    }
    const size_t m = std::min<size_t>(v.alphaKeys.size(), 255);
    w.WriteByte(static_cast<uint8_t>(m));
    for (size_t i = 0; i < m; ++i) {
        w.WriteFloat(v.alphaKeys[i].alpha);
        w.WriteFloat(v.alphaKeys[i].time);
    }
}
void Serialization::Write(BinaryWriter& w, const MinMaxCurve& v) {
    w.WriteByte(v.mode);
    // A missing curve is sent as none, one byte, so the parts after it stay where the reader
    // expects them.
    auto curve = [&](const std::shared_ptr<const Value>& c) { WriteObject(w, c ? *c : Value()); };
    switch (v.mode) {
        case 3:
            w.WriteFloat(v.min);
            w.WriteFloat(v.max);
            break;
        case 2:
            curve(v.minCurve);
            curve(v.maxCurve);
            w.WriteFloat(v.multiplier);
            break;
        case 1:
            curve(v.maxCurve);
            w.WriteFloat(v.multiplier);
            break;
        // Any mode other than 1 to 3 carries the constant alone; the reader's default case makes
        // the same choice.
        default: w.WriteFloat(v.constant); break;
    }
}

void Serialization::Write(BinaryWriter& w, const DataNode* node) {
    DepthGuard depth;
    if (!node || !depth.ok()) {
        if (node) Log::Error("Data tree nested too deeply to be written");
        // An empty name stands for no node. The parent has already counted this child, so
        // something must be written in its place, and the reader skips it.
        w.WriteString({});
        return;
    }
    const Value& value = node->value();
    if (node->name.empty()) {
        // A nameless node would be read back as missing, so it travels as "Version" and, when it
        // has no value, with the protocol version.
        w.WriteString("Version");
        WriteObject(w, value.isNone() ? Value(kVersion) : value);
    } else {
        w.WriteString(node->name);
        WriteObject(w, value);
    }
    const auto& children = node->children();
    WriteInt(w, static_cast<int32_t>(children.size()));
    // Children follow depth first, each with its own name, value and count, so no total length is
    // needed.
    for (const auto& child : children) Write(w, child.get());
}

Vector2 Serialization::ReadVector2(BinaryReader& r) {
    Vector2 v;
    v.x = r.ReadFloat();
    v.y = r.ReadFloat();
    return v;
}
Vector3 Serialization::ReadVector3(BinaryReader& r) {
    Vector3 v;
    v.x = r.ReadFloat();
    v.y = r.ReadFloat();
    v.z = r.ReadFloat();
    return v;
}
Vector4 Serialization::ReadVector4(BinaryReader& r) {
    const Vector3 a = ReadVector3(r);
    // The first three floats are read in the statement above and w after them; a braced list also
    // evaluates left to right.
    return {a.x, a.y, a.z, r.ReadFloat()};
}
Quaternion Serialization::ReadQuaternion(BinaryReader& r) {
    const Vector4 a = ReadVector4(r);
    return {a.x, a.y, a.z, a.w};
}
Color32 Serialization::ReadColor32(BinaryReader& r) {
    // Zeroed so that the bytes are defined even if the read does not fill them.
    uint8_t b[4] = {};
    r.ReadInto(b, 4);
    return {b[0], b[1], b[2], b[3]};
}
Color Serialization::ReadColor(BinaryReader& r) {
    const Vector4 a = ReadVector4(r);
    return {a.x, a.y, a.z, a.w};
}
ObjectReference Serialization::ReadObjectReference(BinaryReader& r) {
    ObjectReference v;
    v.channelID = r.ReadInt32();
    v.objectID = r.ReadUInt32();
    return v;
}
Matrix4x4 Serialization::ReadMatrix4x4(BinaryReader& r) {
    Matrix4x4 v;
    for (float& f : v.m) f = r.ReadFloat();
    return v;
}
BoneWeight Serialization::ReadBoneWeight(BinaryReader& r) {
    BoneWeight v;
    r.ReadInto(v.index.data(), 4);
    for (float& f : v.weight) f = r.ReadFloat();
    return v;
}
Bounds Serialization::ReadBounds(BinaryReader& r) {
    Bounds v;
    v.center = ReadVector3(r);
    v.size = ReadVector3(r);
    return v;
}
Counter Serialization::ReadCounter(BinaryReader& r) {
    Counter v;
    v.min = r.ReadDouble();
    v.max = r.ReadDouble();
    v.rate = r.ReadDouble();
    v.value = r.ReadDouble();
    v.time = r.ReadInt64();
    return v;
}
Vector2D Serialization::ReadVector2D(BinaryReader& r) {
    Vector2D v;
    v.x = r.ReadDouble();
    v.y = r.ReadDouble();
    return v;
}
Vector3D Serialization::ReadVector3D(BinaryReader& r) {
    Vector3D v;
    v.x = r.ReadDouble();
    v.y = r.ReadDouble();
    v.z = r.ReadDouble();
    return v;
}
ClothSkinningCoefficient Serialization::ReadClothSkinningCoefficient(BinaryReader& r) {
    ClothSkinningCoefficient v;
    v.maxDistance = r.ReadFloat();
    v.collisionSphereDistance = r.ReadFloat();
    return v;
}
Gradient Serialization::ReadGradient(BinaryReader& r) {
    Gradient v;
    const uint8_t n = r.ReadByte();
    // Stopping on failure keeps a cut-off packet from adding up to 255 keys that were never sent.
    for (int i = 0; i < n && !r.failed(); ++i) {
        Gradient::ColorKey k;
        k.color = ReadColor32(r);
        k.time = r.ReadFloat();
        v.colorKeys.push_back(k);
    }
    const uint8_t m = r.ReadByte();
    for (int i = 0; i < m && !r.failed(); ++i) {
        Gradient::AlphaKey k;
        k.alpha = r.ReadFloat();
        k.time = r.ReadFloat();
        v.alphaKeys.push_back(k);
    }
    return v;
}
MinMaxCurve Serialization::ReadMinMaxCurve(BinaryReader& r) {
    MinMaxCurve v;
    v.mode = r.ReadByte();
    // A curve that was missing on the sending side comes back as a non-null pointer to a none
    // value, so test the value and not just the pointer.
    auto curve = [&] { return std::make_shared<const Value>(ReadObject(r)); };
    switch (v.mode) {
        case 3:
            v.min = r.ReadFloat();
            v.max = r.ReadFloat();
            break;
        case 2:
            v.minCurve = curve();
            v.maxCurve = curve();
            v.multiplier = r.ReadFloat();
            break;
        case 1:
            v.maxCurve = curve();
            v.multiplier = r.ReadFloat();
            break;
        default: v.constant = r.ReadFloat(); break;
    }
    return v;
}

std::shared_ptr<DataNode> Serialization::ReadDataNode(BinaryReader& r) {
    DepthGuard depth;
    if (!depth.ok()) {
        Log::Error("Data tree nested too deeply to be read");
        r.MarkFailed();
        return nullptr;
    }
    std::string name = r.ReadString();
    // Null has two meanings here: a failed reader, or an empty name that stands for an absent node
    // and leaves the reader usable.
    if (r.failed() || name.empty()) return nullptr;
    // The name was read in its own statement because the order in which function arguments are
    // evaluated is not fixed.
    auto node = std::make_shared<DataNode>(std::move(name), ReadObject(r));
    const int32_t count = Serialization::ReadCount(r);
    // A refused count is -1, so the loop is skipped and the failure check below drops the node.
    for (int32_t i = 0; i < count && !r.failed(); ++i) {
        // Absent children are left out, so a node may end up with fewer children than its count
        // announced.
        if (auto child = ReadDataNode(r)) node->AddChild(std::move(child));
    }
    if (r.failed()) return nullptr;
    return node;
}

void Serialization::WriteBytes(BinaryWriter& writer, std::string_view text) {
    // Decodes UTF-8 into UTF-16 units and keeps the low byte of each; bytes that are not valid
    // UTF-8 are written as they are.
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches no pattern and gets 0.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // The length is checked against the end first, so the loop below does not look past the
        // text.
        bool valid = len > 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k) valid = (s[i + k] & 0xC0) == 0x80;
        if (!valid) {
            // Just this one byte is passed over, so decoding can resume at a valid character right
            // behind it.
            writer.WriteByte(b);
            ++i;
            continue;
        }
        // The mask strips the length bits. For 0xC3 0xA9 it is 0x1F, leaving 3; then (3 << 6) |
        // 0x29 is 0xE9, written as one byte.
        uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        if (cp >= 0x10000) {
            // A code point from 0x10000 up takes two UTF-16 units and so yields two bytes: 0x1F600
            // splits into 0xD83D and 0xDE00, written as 0x3D and 0x00.
            const uint32_t u = cp - 0x10000;
            writer.WriteByte(static_cast<uint8_t>(0xD800 | (u >> 10)));
            writer.WriteByte(static_cast<uint8_t>(0xDC00 | (u & 0x3FF)));
        } else {
            writer.WriteByte(static_cast<uint8_t>(cp));
        }
        i += len;
    }
}

}  // namespace VlmNET
