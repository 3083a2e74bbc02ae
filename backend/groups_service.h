#pragma once
// The "groups.php" actions. Anyone signed in may list groups; only the owner saves or deletes
// one or adds and removes others; a player may join or leave a group by itself.

#include "backend/account_store.h"
#include "backend/group_store.h"
#include "backend/platform_service.h"

namespace backend {

// A group as the client reads it; its members' public records only with `withMembers`.
nlohmann::ordered_json GroupRecord(const Group& group, AccountStore& accounts, bool withMembers = true);

void RegisterGroups(PlatformService& service, GroupStore& groups, AccountStore& accounts);

}  // namespace backend
