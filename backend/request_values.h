#pragma once
// Reading the values of the social actions' forms (id lists, dates, custom-data tables) and
// the pieces their answers share (dates, other players' public records).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_store.h"
#include "backend/service_action.h"

namespace backend {

// The answer to an action that needs a signed-in player when nobody is.
nlohmann::ordered_json NotLoggedIn();

// Ids joined with ","; empty text is an empty list; nullopt when an entry is no positive
// number or there are more than `max`.
std::optional<std::vector<std::int64_t>> ParseIdList(std::string_view text, std::size_t max = 100);
// Names joined with ","; empty entries are dropped.
std::optional<std::vector<std::string>> ParseNameList(std::string_view text, std::size_t max = 100);
// The field as an id: 0 when missing or empty, nullopt when it is no number of 0 or more.
std::optional<std::int64_t> IdField(const ActionRequest& request, std::string_view name);
// The field as a JSON object of at most `maxBytes` of text: an empty object when missing or
// empty, nullopt when it is no object or too long.
std::optional<nlohmann::json> TableField(const ActionRequest& request, std::string_view name,
                                         std::size_t maxBytes = 16 * 1024);

// "yyyy-MM-dd HH:mm:ss" of Unix seconds, and back (nullopt for anything else).
std::string DateText(std::int64_t unixSeconds);
std::optional<std::int64_t> ParseDateText(std::string_view text);

// An unpaged list: {"success": true, "total": n, "results": [...]}.
nlohmann::ordered_json WholeList(nlohmann::ordered_json results);

// The public record of the account, or null when there is none.
nlohmann::ordered_json PublicRecordOf(AccountStore& accounts, std::int64_t id);
// The accounts named by ids (or, when there are none, by names); nullopt when one of them does
// not exist.
std::optional<std::vector<Account>> FindAccounts(AccountStore& accounts,
                                                 const std::vector<std::int64_t>& ids,
                                                 const std::vector<std::string>& names);

}  // namespace backend
