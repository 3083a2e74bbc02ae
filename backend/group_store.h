#pragma once
// Groups of players: name, owner, custom data and members. Thread-safe through the shared
// GameDatabase.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct Group {
    std::int64_t id = 0;
    std::string name;
    std::int64_t ownerId = 0;
    nlohmann::json customData = nlohmann::json::object();
    std::vector<std::int64_t> members;  // by id
};

class GroupStore {
public:
    explicit GroupStore(GameDatabase& db);

    std::optional<Group> Find(std::int64_t id);
    // Groups owned by (or, with `membership`, joined by) the account, by id; one page.
    std::vector<Group> List(std::int64_t accountId, bool membership, std::int64_t limit,
                            std::int64_t offset);
    std::int64_t Count(std::int64_t accountId, bool membership);

    // Creates (id 0) or replaces the group's name, data and members; the group's id.
    std::int64_t Save(const Group& group);
    void Delete(std::int64_t id);
    void AddMembers(std::int64_t id, const std::vector<std::int64_t>& members);
    void RemoveMembers(std::int64_t id, const std::vector<std::int64_t>& members);
    // Owner or member.
    bool Belongs(std::int64_t id, std::int64_t accountId);

    void DeleteAccount(std::int64_t accountId);

private:
    GameDatabase& db_;
};

}  // namespace backend
