#pragma once
// The "inventory.php" actions. Anyone signed in may list a player's items; a player saves
// and deletes its own items only.

#include "backend/inventory_store.h"
#include "backend/platform_service.h"

namespace backend {

void RegisterInventory(PlatformService& service, InventoryStore& inventory);

}  // namespace backend
