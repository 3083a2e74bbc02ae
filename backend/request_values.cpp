/*
 * Turns form text into checked ids, names, tables and dates, and builds the answer pieces that go
 * back. Both list parsers share SplitList and differ in what they accept as an entry. Bad input
 * comes back as nullopt, which callers must tell apart from an empty but valid value.
 */
#include "backend/request_values.h"

#include "backend/account_record.h"
#include "platform/protocol/json_text.h"
#include "platform/protocol/velmora_time.h"

namespace backend {
namespace {

// Passes the non-empty entries to `add` and stops at the first refusal or once `max` is exceeded.
// "1,,2," gives two entries, since empty ones are skipped before the count. On false, entries
// already added remain with the caller, which drops them.
template <class Add>
bool SplitList(std::string_view text, std::size_t max, std::size_t& count, Add add) {
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (entry.empty()) continue;
        if (++count > max || !add(entry)) return false;
    }
    return true;
}

}  // namespace

nlohmann::ordered_json NotLoggedIn() { return Failure("Not logged in"); }

std::optional<std::vector<std::int64_t>> ParseIdList(std::string_view text, std::size_t max) {
    std::vector<std::int64_t> ids;
    std::size_t count = 0;
    bool ok = SplitList(text, max, count, [&](std::string_view entry) {
        auto id = Velmora::ParseInt64(entry);
        // Zero is refused here, though IdField accepts it as the value for no id.
        if (!id || *id < 1) return false;
        ids.push_back(*id);
        return true;
    });
    if (!ok) return std::nullopt;
    return ids;
}

std::optional<std::vector<std::string>> ParseNameList(std::string_view text, std::size_t max) {
    std::vector<std::string> names;
    std::size_t count = 0;
    bool ok = SplitList(text, max, count, [&](std::string_view entry) {
        names.emplace_back(entry);
        return true;
    });
    if (!ok) return std::nullopt;
    return names;
}

std::optional<std::int64_t> IdField(const ActionRequest& request, std::string_view name) {
    std::string text = request.Field(name);
    if (text.empty()) return 0;
    auto id = Velmora::ParseInt64(text);
    if (!id || *id < 0) return std::nullopt;
    return id;
}

std::optional<nlohmann::json> TableField(const ActionRequest& request, std::string_view name,
                                         std::size_t maxBytes) {
    std::string text = request.Field(name);
    if (text.empty()) return nlohmann::json::object();
    // The size is checked before parsing, so overlong text costs no parse.
    if (text.size() > maxBytes) return std::nullopt;
    return Velmora::ParseJsonObject(text);
}

std::string DateText(std::int64_t unixSeconds) {
    return Velmora::FormatDateTime(Velmora::kUnixEpochTicks + unixSeconds * Velmora::kTicksPerSecond);
}

std::optional<std::int64_t> ParseDateText(std::string_view text) {
    auto ticks = Velmora::ParseDateTime(text);
    if (!ticks) return std::nullopt;
    // Reverses DateText: subtract the epoch, then divide ticks down to whole seconds.
    return (*ticks - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
}

nlohmann::ordered_json WholeList(nlohmann::ordered_json results) {
    nlohmann::ordered_json answer;
    answer["success"] = true;
    // The size must be read before `results` is moved from below.
    answer["total"] = results.size();
    answer["results"] = std::move(results);
    return answer;
}

nlohmann::ordered_json PublicRecordOf(AccountStore& accounts, std::int64_t id) {
    // Ids of 0 or less skip the lookup and give JSON null.
    auto account = id > 0 ? accounts.Find(id) : std::nullopt;
    return account ? PublicRecord(*account) : nlohmann::ordered_json();
}

std::optional<std::vector<Account>> FindAccounts(AccountStore& accounts,
                                                 const std::vector<std::int64_t>& ids,
                                                 const std::vector<std::string>& names) {
    std::vector<Account> found;
    for (std::int64_t id : ids) {
        auto account = accounts.Find(id);
        if (!account) return std::nullopt;
        found.push_back(std::move(*account));
    }
    // Any ids at all make the names ignored. With both lists empty the result is an empty list,
    // not nullopt, and a repeated id yields its account twice.
    if (!ids.empty()) return found;
    for (const std::string& name : names) {
        auto account = accounts.FindByName(name);
        if (!account) return std::nullopt;
        found.push_back(std::move(*account));
    }
    return found;
}

}  // namespace backend
