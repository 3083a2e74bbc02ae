/*
 * Keeps registered types in one process-wide table that is searched by wire name or by C++ type.
 * Lookups share the lock and registration takes it alone, so both may run at once from several
 * threads. Returned pointers stay usable after the lock is released because entries are never
 * removed.
 */
#include "net/wire/type_registry.h"

#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace VlmNET {
namespace {

struct Table {
    std::shared_mutex lock;
    std::deque<TypeEntry> entries;  // a deque keeps entry addresses stable
    std::map<std::string, const TypeEntry*, std::less<>> byName;
    std::unordered_map<std::type_index, const TypeEntry*> byType;
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

const TypeEntry* TypeRegistry::Find(std::string_view name) {
    Table& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

const TypeEntry* TypeRegistry::Find(std::type_index type) {
    Table& t = table();
    std::shared_lock guard(t.lock);
    auto it = t.byType.find(type);
    return it == t.byType.end() ? nullptr : it->second;
}

const TypeEntry& TypeRegistry::Add(TypeEntry entry) {
    Table& t = table();
    std::unique_lock guard(t.lock);
    if (auto it = t.byName.find(entry.name); it != t.byName.end()) {
        if (it->second->cppType == entry.cppType) return *it->second;
        throw std::invalid_argument("type name already registered: " + entry.name);
    }
    // The maps must point at the stored copy, not the parameter. A type added under a second name
    // keeps its first entry in byType, as emplace does not overwrite.
    const TypeEntry& stored = t.entries.emplace_back(std::move(entry));
    t.byName.emplace(stored.name, &stored);
    t.byType.emplace(stored.cppType, &stored);
    return stored;
}

}  // namespace VlmNET
