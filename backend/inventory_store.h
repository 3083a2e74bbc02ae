#pragma once
// Items of the players' inventories. Thread-safe through the shared GameDatabase.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct InventoryItem {
    std::int64_t id = 0;
    std::int64_t accountId = 0;
    std::string name;
    std::int64_t quantity = 0;
    nlohmann::json customData = nlohmann::json::object();
};

class InventoryStore {
public:
    explicit InventoryStore(GameDatabase& db);

    std::optional<InventoryItem> Find(std::int64_t id);
    std::vector<InventoryItem> OfAccount(std::int64_t accountId);
    std::int64_t CountOf(std::int64_t accountId);
    // Creates (id 0) or saves the item; its id.
    std::int64_t Save(const InventoryItem& item);
    void Delete(std::int64_t id);

    void DeleteAccount(std::int64_t accountId);

private:
    GameDatabase& db_;
};

}  // namespace backend
