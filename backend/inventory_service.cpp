/*
 * Answers the inventory requests by reading the fields, checking the caller and the values, and
 * handing the work to the store. The same "Id" field means an account when listing but an item
 * when saving or deleting. The store does not compare owners on a save or a delete, so the
 * ownership checks here must come before those calls. Items go back as records built by one shared
 * function, so a listed item and a saved one look alike.
 */
#include "backend/inventory_service.h"

#include "backend/account_record.h"
#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::int64_t kMaxItems = 1000;
constexpr std::size_t kMaxNameLength = 64;

nlohmann::ordered_json ItemRecord(const InventoryItem& item) {
    nlohmann::ordered_json record;
    record["Id"] = item.id;
    record["IdAccount"] = item.accountId;
    record["Name"] = item.name;
    record["Quantity"] = item.quantity;
    record["CustomData"] = item.customData;
    return record;
}

}  // namespace

// The handlers hold the store by reference, so it must outlive the service they are registered
// with.
void RegisterInventory(PlatformService& service, InventoryStore& inventory) {
    service.Register("inventory.php", "list", [&](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        auto id = IdField(request, "Id");
        if (!id) return Failure("Invalid request");
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        // Id 0 stands for the caller's own account.
        for (const InventoryItem& item : inventory.OfAccount(*id != 0 ? *id : request.userId())) {
            results.push_back(ItemRecord(item));
        }
        return WholeList(std::move(results));
    });
    service.Register("inventory.php", "save", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto id = IdField(request, "Id");
        // An empty quantity counts as 0; text that does not parse leaves no value and is refused
        // below.
        auto quantity = Velmora::ParseInt64(request.Field("Quantity").empty() ? "0" : request.Field("Quantity"));
        auto data = TableField(request, "CustomData");
        std::string name = request.Field("Name");
        // The name length is measured in bytes, so 32 letters of two bytes each already fill it.
        if (!id || !quantity || !data || name.empty() || name.size() > kMaxNameLength) {
            return Failure("Invalid request");
        }
        if (*id != 0) {
            auto stored = inventory.Find(*id);
            // Someone else's item reads as missing, like one that never was.
            if (!stored || stored->accountId != me) return Failure("No such item");
        } else if (inventory.CountOf(me) >= kMaxItems) {
            // Updates skip this limit, so a full inventory can still be edited.
            return Failure("Too many items");
        }
        // Reading the row back answers with what was stored. If the item was deleted after the
        // check above, the update changes nothing and this look-up comes back empty.
        auto saved = inventory.Find(inventory.Save({*id, me, name, *quantity, std::move(*data)}));
        return saved ? Success(RecordText(ItemRecord(*saved))) : Failure("No such item");
    });
    service.Register("inventory.php", "delete", [&](const ActionRequest& request) {
        auto id = IdField(request, "Id");
        auto stored = id && *id > 0 ? inventory.Find(*id) : std::nullopt;
        if (request.userId() == 0) return NotLoggedIn();
        if (!stored || stored->accountId != request.userId()) return Failure("No such item");
        inventory.Delete(stored->id);
        return Success();
    });
}

}  // namespace backend
