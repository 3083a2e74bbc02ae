/*
 * Holds the declared methods of script types in a process-wide map and turns them into a table for
 * one object. BuildFunctionTable looks up each host's type, binds the type's methods to that
 * host's target and files them by id, by name or by both. The declarations are shared by all
 * objects of a type, while the tables belong to the caller and refer to the targets by address, so
 * a target must outlive its table.
 */
#include "net/objects/rfc_registry.h"


#include "net/wire/log.h"

namespace VlmNET {

namespace {

std::unordered_map<std::type_index, std::vector<CachedMethodInfo>>& Methods() {
    static std::unordered_map<std::type_index, std::vector<CachedMethodInfo>> methods;
    return methods;
}

}  // namespace

const std::vector<CachedMethodInfo>* RfcRegistry::MethodsOf(std::type_index type) {
    const auto it = Methods().find(type);
    return it == Methods().end() ? nullptr : &it->second;
}

void RfcRegistry::Clear() { Methods().clear(); }

void RfcRegistry::Store(std::type_index type, std::vector<CachedMethodInfo> methods) {
    Methods()[type] = std::move(methods);
}

CachedFunc* FunctionTable::Find(int32_t id) {
    const auto it = byID.find(id);
    return it == byID.end() ? nullptr : &it->second;
}

CachedFunc* FunctionTable::Find(const std::string& name) {
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : &it->second;
}

FunctionTable BuildFunctionTable(const std::vector<FunctionHost>& hosts) {
    FunctionTable table;
    for (const FunctionHost& host : hosts) {
        const std::vector<CachedMethodInfo>* methods = RfcRegistry::MethodsOf(host.type);
        if (!methods) continue;
        for (const CachedMethodInfo& m : *methods) {
            CachedFunc func(host.target, host.typeName, m.name, m.id, m.signature, m.invoker);
            func.describeTarget = host.describeTarget;
            if (m.id <= 0) {
                // With a unique property the key is the longer name alone: "Echo" on a target
                // whose text is "left" is found as "Echo/left", not as "Echo".
                std::string name = m.name;
                if (!m.uniqueProperty.empty() && m.propertyText) name += "/" + m.propertyText(host.target);
                table.byName.insert_or_assign(name, std::move(func));
            } else if (m.id <= 255) {
                // Copied here and moved on the next line, so the id and the name lead to two
                // separate CachedFunc objects.
                table.byID.insert_or_assign(m.id, func);
                table.byName.insert_or_assign(m.name, std::move(func));
            } else {
                Log::Error(
                    "RFC IDs need to be between 1 and 255 (1 byte). If you need more, just don't specify an ID and "
                    "use the function's name instead.");
                table.byName.insert_or_assign(m.name, std::move(func));
            }
        }
    }
    return table;
}

}  // namespace VlmNET
