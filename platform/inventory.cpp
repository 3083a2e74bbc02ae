/*
 * Turns inventory items into forms for the service and reads its records back into them. Saving
 * posts the item's fields and then refreshes the same object from the returned record, while
 * deleting posts only the id. Listing builds just the form here; the template in the header posts
 * it.
 */
#include "platform/inventory.h"

#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

// The Load template in the header spells this path out itself, so the two must be changed
// together.
constexpr const char* kInventory = "inventory.php";

}  // namespace

void Inventory::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "Id", _id);
    ReadField(record, "Name", name);
    ReadField(record, "Quantity", quantity);
    ReadTable(record, "CustomData", customData);
}

VelmoraForm Inventory::ListForm(VelmoraManager& manager, std::int64_t accountId) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "list");
    // Without an "Id" field the request means the local user, so 0 and negative ids are left out
    // rather than sent.
    if (accountId >= 1) form.AddField("Id", std::to_string(accountId));
    return form;
}

void Inventory::Update(VelmoraManager& manager, ResultCallback done) {
    VelmoraForm form = IdForm(manager, "save", _id);
    form.AddField("Name", name);
    form.AddField("Quantity", std::to_string(quantity));
    form.AddField("CustomData", TableJson(customData));
    // The callback holds a shared pointer, so the item survives until the answer arrives even if
    // the caller drops it. The item must therefore already be owned by a std::shared_ptr, or
    // shared_from_this throws.
    auto self = shared_from_this();
    PostForRecord(manager, kInventory, form,
                  [self](const nlohmann::json& record) { self->FromHashtable(record); },
                  std::move(done));
}

void Inventory::Delete(VelmoraManager& manager, ResultCallback done) {
    // The id is copied into the form at once and the callback does not hold the item, so the item
    // may be destroyed while the request runs.
    PostForResult(manager, kInventory, IdForm(manager, "delete", _id), std::move(done));
}

}  // namespace Velmora
