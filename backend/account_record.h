#pragma once
// Accounts as the client reads them. A player's own record carries the session identifier
// ("GUID") and e-mail; records of other players never do, and a guest's login name (which,
// with the empty password, logs the guest in) is shown to others as "Guest-" + id.

#include <nlohmann/json.hpp>
#include <string>

#include "backend/account_store.h"

namespace backend {

nlohmann::ordered_json OwnRecord(const Account& account, const std::string& sessionToken);
// The own record as a login answers it: the ban keys are always in its custom data.
nlohmann::ordered_json LoginRecord(const Account& account, const std::string& sessionToken);
nlohmann::ordered_json PublicRecord(const Account& account);

// JSON text, as records travel inside "message" and score rows.
std::string RecordText(const nlohmann::ordered_json& record);

}  // namespace backend
