/*
 * Reads and writes the inventory table, with each method doing its work in one call on the shared
 * database. The selects that return items list their columns in the same order, because one reader
 * turns their rows into items by position. Saving covers both creation and change, chosen by
 * whether the id is 0.
 */
#include "backend/bound_sql.h"
#include "backend/inventory_store.h"

#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Takes the columns as id, account, name, quantity, custom data; a select with another order would
// fill the wrong fields. Custom data that does not parse as a JSON object becomes an empty one, so
// a bad row does not spoil the list.
std::vector<InventoryItem> Read(Statement& select) {
    std::vector<InventoryItem> items;
    while (select.Step()) {
        items.push_back({select.ColumnInt(0), select.ColumnInt(1), select.ColumnText(2), select.ColumnInt(3),
                         Velmora::ParseJsonObject(select.ColumnText(4)).value_or(nlohmann::json::object())});
    }
    return items;
}

}  // namespace

InventoryStore::InventoryStore(GameDatabase& db) : db_(db) {}

std::optional<InventoryItem> InventoryStore::Find(std::int64_t id) {
    return db_.With([&](Database& db) -> std::optional<InventoryItem> {
        Statement select = db.Prepare("SELECT id, account_id, name, quantity, custom_data FROM inventory WHERE id = ?");
        select.Bind(1, id);
        auto items = Read(select);
        if (items.empty()) return std::nullopt;
        return std::move(items.front());
    });
}

std::vector<InventoryItem> InventoryStore::OfAccount(std::int64_t accountId) {
    return db_.With([&](Database& db) {
        Statement select = db.Prepare(
            "SELECT id, account_id, name, quantity, custom_data FROM inventory WHERE account_id = ? ORDER BY id");
        select.Bind(1, accountId);
        return Read(select);
    });
}

std::int64_t InventoryStore::CountOf(std::int64_t accountId) {
    return db_.With([&](Database& db) {
        Statement select = db.Prepare("SELECT COUNT(*) FROM inventory WHERE account_id = ?");
        select.Bind(1, accountId);
        // COUNT(*) gives a row even when nothing matches, so the 0 covers just a step that yields
        // none.
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

std::int64_t InventoryStore::Save(const InventoryItem& item) {
    return db_.With([&](Database& db) {
        // The replace handler swaps invalid UTF-8 for the replacement character, where the default
        // one would throw.
        std::string data = item.customData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (item.id == 0) {
            Statement insert = db.Prepare(
                "INSERT INTO inventory (account_id, name, quantity, custom_data) VALUES (?, ?, ?, ?) RETURNING id");
            insert.Bind(1, item.accountId).Bind(2, item.name).Bind(3, item.quantity).Bind(4, data);
            // RETURNING hands over the new id as a result row, so it is read after this step.
            insert.Step();
            return insert.ColumnInt(0);
        }
        // The owner is not among the changed columns, so an item stays with its account. An id
        // that matches no row changes nothing and is still returned.
        Statement update = db.Prepare("UPDATE inventory SET name = ?, quantity = ?, custom_data = ? WHERE id = ?");
        update.Bind(1, item.name).Bind(2, item.quantity).Bind(3, data).Bind(4, item.id);
        update.Step();
        return item.id;
    });
}

void InventoryStore::Delete(std::int64_t id) {
    db_.With([&](Database& db) {
        RunBound(db, "DELETE FROM inventory WHERE id = ?", {id});
    });
}

void InventoryStore::DeleteAccount(std::int64_t accountId) {
    db_.With([&](Database& db) {
        RunBound(db, "DELETE FROM inventory WHERE account_id = ?", {accountId});
    });
}

}  // namespace backend
