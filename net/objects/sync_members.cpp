/*
 * Stores the readable and writable members of component types and finds them by name. Add and Find
 * share one table keyed by exact type, so members declared for a base class are not found through
 * a derived component.
 */
#include "net/objects/sync_members.h"

#include <deque>
#include <unordered_map>

namespace VlmNET {

namespace {

// Members per type; a deque keeps the addresses handed out stable as types are added.
std::unordered_map<std::type_index, std::deque<SyncMember>>& Table() {
    static std::unordered_map<std::type_index, std::deque<SyncMember>> table;
    return table;
}

}  // namespace

void SyncMembers::Add(std::type_index type, SyncMember member) {
    std::deque<SyncMember>& members = Table()[type];
    for (SyncMember& m : members) {
        // A repeated declaration overwrites the entry in place, so pointers from Find then see the
        // new accessors. A field and a property may share a name.
        if (m.name == member.name && m.isField == member.isField) {
            m = std::move(member);
            return;
        }
    }
    members.push_back(std::move(member));
}

const SyncMember* SyncMembers::Find(const engine::Component& target, const std::string& name) {
    auto it = Table().find(typeid(target));
    if (it == Table().end()) return nullptr;
    const SyncMember* property = nullptr;
    for (const SyncMember& m : it->second) {
        if (m.name != name) continue;
        if (m.isField) return &m;
        // Only remembered, since a field of the same name may still follow.
        property = &m;
    }
    return property;
}

void SyncMembers::Clear() {
    Table().clear();
}

}  // namespace VlmNET
