/*
 * Turns the JSON filter list of a user search into SQL conditions in two steps. ParseFilters
 * checks the text and yields either the complete list or nothing, and AddFilters appends one
 * condition per filter to the caller's SqlWhere. Both look operators up in Comparison, so an
 * operator that passes the parser also has its SQL text later. Keys and values travel as bound
 * parameters.
 */
#include "backend/custom_data_filter.h"

#include <nlohmann/json.hpp>

#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::size_t kMaxFilters = 16;
constexpr std::size_t kMaxKeyLength = 64;
constexpr std::size_t kMaxValueLength = 256;

// The SQL comparison of each operator symbol; nothing else reaches the SQL text.
std::optional<std::string_view> Comparison(std::string_view op) {
    if (op == "=") return "=";
    // IS DISTINCT FROM treats NULL as an ordinary value, so a record without the key, whose
    // extract is NULL, still matches. With a plain <> the result would be NULL and the record
    // would drop out.
    if (op == "!") return "IS DISTINCT FROM";
    if (op == "%") return "LIKE";
    if (op == ">") return ">";
    if (op == ">=") return ">=";
    if (op == "<") return "<";
    if (op == "<=") return "<=";
    return std::nullopt;
}

}  // namespace

bool IsPlainName(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    for (char c : key) {
        // Dots, brackets and quotes have a meaning of their own in a JSON path, so a key holding
        // one of them is refused rather than escaped.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::vector<CustomDataFilter>> ParseFilters(std::string_view json, std::string& error) {
    // With exceptions turned off, malformed text comes back as a discarded value and gets the same
    // error as JSON that is no array.
    nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        error = "Filters must be a JSON array";
        return std::nullopt;
    }
    if (list.size() > kMaxFilters) {
        error = "Too many filters";
        return std::nullopt;
    }
    std::vector<CustomDataFilter> filters;
    for (const nlohmann::json& item : list) {
        // A filter without "op" means equality. A missing key becomes empty text, which
        // IsPlainName refuses below.
        CustomDataFilter filter{Velmora::MemberText(item, "key").value_or(""),
                                Velmora::MemberText(item, "op").value_or("="),
                                Velmora::MemberText(item, "value").value_or("")};
        if (!IsPlainName(filter.key)) {
            error = "Invalid filter key";
            return std::nullopt;
        }
        if (!Comparison(filter.op)) {
            error = "Invalid filter operator";
            return std::nullopt;
        }
        if (filter.value.size() > kMaxValueLength) {
            error = "Filter value too long";
            return std::nullopt;
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

void AddFilters(SqlWhere& where, std::string_view column, const std::vector<CustomDataFilter>& filters) {
    for (const CustomDataFilter& filter : filters) {
        // Precondition: the operator has passed ParseFilters. Any other text would dereference an
        // empty optional here.
        std::string comparison(*Comparison(filter.op));
        // This text holds one placeholder for the path. The numeric case uses it twice beside
        // json_type's own placeholder, so it binds the path three times before the number.
        std::string extract = "json_extract(" + std::string(column) + ", ?)";
        // The key is a checked plain name and still travels as a bound path.
        SqlWhere::Value path = "$." + filter.key;
        // Tested before the number case so that digits are searched as text: "10" then finds a
        // stored 2105.
        if (filter.op == "%") {
            where.And(extract + " LIKE ? ESCAPE '\\'", {path, "%" + EscapeLike(filter.value) + "%"});
        } else if (auto number = Velmora::ParseNumber(filter.value)) {
            // Only stored numbers (and true and false, as 1 and 0) compare with a number; any
            // other value counts as absent, so that "!" matches it and the orderings do not.
            const std::string asNumber = "CAST(" + extract + " AS NUMERIC)";
            where.And("CASE json_type(" + std::string(column) + ", ?) WHEN 'true' THEN 1 WHEN 'false' THEN 0 "
                          "WHEN 'integer' THEN " + asNumber + " WHEN 'real' THEN " + asNumber + " END " +
                          comparison + " ?",
                      {path, path, path, *number});
        } else {
            where.And(extract + " " + comparison + " ?", {path, filter.value});
        }
    }
}

}  // namespace backend
