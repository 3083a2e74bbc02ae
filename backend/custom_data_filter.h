#pragma once
// The custom-data filters of user searches: a JSON array of {"key", "value", "op"} objects,
// checked and turned into SQL conditions over the stored JSON with bound values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/sql_where.h"

namespace backend {

struct CustomDataFilter {
    std::string key;    // a plain name: letters, digits and '_', at most 64 characters
    std::string op;     // "=", "!", "%", ">", ">=", "<", "<="
    std::string value;
};

// The filters of the form field, or nullopt with `error` naming what is wrong.
std::optional<std::vector<CustomDataFilter>> ParseFilters(std::string_view json, std::string& error);

// Adds one condition per filter on the JSON text column `column` (fixed SQL). Values that read
// as numbers compare with the stored numbers only, others as text; "%" matches values that
// contain the text; "!" also matches records without the key.
void AddFilters(SqlWhere& where, std::string_view column, const std::vector<CustomDataFilter>& filters);

bool IsPlainName(std::string_view key);

}  // namespace backend
