// TypeRegistry: the table of application types that travel by name (codes 250..254). C++ has
// no reflection, so each such type is registered once, at start-up, under its wire name with
// a factory and its serialization functions. A name that was never registered is never
// instantiated: readers log "Unable to resolve type" and yield no value.
//
// Registration is thread-safe; entries live for the whole process and their addresses are
// stable, so a `const TypeEntry*` may be kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "net/wire/serializable.h"
#include "net/wire/value.h"

namespace VlmNET {

class BinaryReader;
class BinaryWriter;

// One serialized member of a field-form type (code 254).
struct FieldInfo {
    std::string name;
    std::function<Value(const void* object)> get;
    // Sets the member from a value; false when the value cannot be converted to its type.
    std::function<bool(void* object, const Value& value)> set;
};

struct TypeEntry {
    std::string name;
    // 250 data-tree functions, 251 IDataNodeSerializable, 252 binary functions,
    // 253 IBinarySerializable, 254 field form.
    int32_t code = 254;
    std::type_index cppType = typeid(void);
    std::function<std::shared_ptr<void>()> create;
    std::function<void(const void*, BinaryWriter&)> writeBinary;  // 252, 253
    std::function<void(void*, BinaryReader&)> readBinary;         // 252, 253
    std::function<void(const void*, DataNode&)> writeNode;        // 250, 251
    std::function<void(void*, const DataNode&)> readNode;         // 250, 251
    std::vector<FieldInfo> fields;                                // 254
};

class TypeRegistry {
public:
    // The entry registered under `name`, or null.
    static const TypeEntry* Find(std::string_view name);
    // The entry registered for the C++ type, or null.
    static const TypeEntry* Find(std::type_index type);

    // Registers a type implementing IBinarySerializable (253) or IDataNodeSerializable (251).
    template <typename T>
    static const TypeEntry& Register(std::string name) {
        static_assert(std::is_default_constructible_v<T>);
        TypeEntry e = Base<T>(std::move(name));
        if constexpr (std::is_base_of_v<IBinarySerializable, T>) {
            e.code = 253;
            e.writeBinary = [](const void* o, BinaryWriter& w) {
                static_cast<const T*>(o)->Serialize(w);
            };
            e.readBinary = [](void* o, BinaryReader& r) { static_cast<T*>(o)->Deserialize(r); };
        } else {
            static_assert(std::is_base_of_v<IDataNodeSerializable, T>,
                          "use RegisterBinary, RegisterDataNode or RegisterFields");
            e.code = 251;
            e.writeNode = [](const void* o, DataNode& n) { static_cast<const T*>(o)->Serialize(n); };
            e.readNode = [](void* o, const DataNode& n) { static_cast<T*>(o)->Deserialize(n); };
        }
        return Add(std::move(e));
    }

    // Registers a type with free binary serialization functions (252). An empty function
    // leaves that direction unsupported.
    template <typename T>
    static const TypeEntry& RegisterBinary(std::string name,
                                           std::function<void(const T&, BinaryWriter&)> write,
                                           std::function<void(T&, BinaryReader&)> read) {
        TypeEntry e = Base<T>(std::move(name));
        e.code = 252;
        if (write)
            e.writeBinary = [write](const void* o, BinaryWriter& w) { write(*static_cast<const T*>(o), w); };
        if (read) e.readBinary = [read](void* o, BinaryReader& r) { read(*static_cast<T*>(o), r); };
        return Add(std::move(e));
    }

    // Registers a type with free data-tree serialization functions (250). An empty function
    // leaves that direction unsupported.
    template <typename T>
    static const TypeEntry& RegisterDataNode(std::string name,
                                             std::function<void(const T&, DataNode&)> write,
                                             std::function<void(T&, const DataNode&)> read) {
        TypeEntry e = Base<T>(std::move(name));
        e.code = 250;
        if (write) e.writeNode = [write](const void* o, DataNode& n) { write(*static_cast<const T*>(o), n); };
        if (read) e.readNode = [read](void* o, const DataNode& n) { read(*static_cast<T*>(o), n); };
        return Add(std::move(e));
    }

    // Builds a field-form type (254): Fields<T>("Name").Field("x", &T::x).Add();
    template <typename T>
    class FieldsBuilder {
    public:
        explicit FieldsBuilder(std::string name) : entry_(Base<T>(std::move(name))) {}
        template <typename M>
        FieldsBuilder& Field(std::string name, M T::*member) {
            entry_.fields.push_back(FieldInfo{
                std::move(name),
                [member](const void* o) { return Value(static_cast<const T*>(o)->*member); },
                [member](void* o, const Value& v) {
                    auto converted = v.ConvertTo<M>();
                    if (!converted) return false;
                    static_cast<T*>(o)->*member = std::move(*converted);
                    return true;
                }});
            return *this;
        }
        const TypeEntry& Add() { return TypeRegistry::Add(std::move(entry_)); }

    private:
        TypeEntry entry_;
    };
    template <typename T>
    static FieldsBuilder<T> Fields(std::string name) {
        return FieldsBuilder<T>(std::move(name));
    }

private:
    template <typename T>
    static TypeEntry Base(std::string name) {
        TypeEntry e;
        e.name = std::move(name);
        e.cppType = typeid(T);
        e.create = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
        return e;
    }
    // Stores the entry. Registering the same C++ type under the same name again returns the
    // first entry; a name taken by another type throws std::invalid_argument.
    static const TypeEntry& Add(TypeEntry entry);
};

}  // namespace VlmNET
