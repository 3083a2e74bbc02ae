/*
 * Keeps a player's alias list and data tree unallocated until something is stored, so the lookups
 * here take a null pointer as nothing found.
 */
#include "net/wire/player.h"

#include <algorithm>

namespace VlmNET {

// The base copy shares the `data` pointer, so both players refer to one tree, while the aliases
// are duplicated.
Player::Player(const Player& other)
    : DataNodeContainer(other), id(other.id.load()), name(other.name) {
    if (other.aliases) aliases = std::make_unique<std::vector<std::string>>(*other.aliases);
}

Player& Player::operator=(const Player& other) {
    if (this == &other) return *this;
    DataNodeContainer::operator=(other);
    id = other.id.load();
    name = other.name;
    aliases = other.aliases ? std::make_unique<std::vector<std::string>>(*other.aliases) : nullptr;
    return *this;
}

bool Player::AddAlias(std::string_view alias) {
    if (alias.empty() || HasAlias(alias)) return false;
    if (!aliases) aliases = std::make_unique<std::vector<std::string>>();
    aliases->emplace_back(alias);
    return true;
}

bool Player::HasAlias(std::string_view alias) const {
    return aliases && std::find(aliases->begin(), aliases->end(), alias) != aliases->end();
}

DataNode* DataNodeContainer::Set(std::string_view path, const Value& value) {
    if (!data) {
        // Without a tree a removal has nothing to do and must not leave a bare root behind; with
        // one it goes on to SetHierarchy.
        if (value.isNone()) return nullptr;
        data = std::make_shared<DataNode>("Version", Value(kProtocolVersion));
    }
    return data->SetHierarchy(path, value);
}

DataNode* DataNodeContainer::Get(std::string_view path) const {
    return data ? data->GetHierarchy(path) : nullptr;
}

}  // namespace VlmNET
