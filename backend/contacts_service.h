#pragma once
// The "contacts.php" actions: the signed-in player's own contacts only.

#include "backend/account_store.h"
#include "backend/contact_store.h"
#include "backend/platform_service.h"

namespace backend {

void RegisterContacts(PlatformService& service, ContactStore& contacts, AccountStore& accounts);

}  // namespace backend
