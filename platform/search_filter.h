#pragma once
// Custom-data search filters of user searches, sent as {"key", "value", "op"} objects.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Velmora {

enum class eSearchOperator {
    Equals = 0,
    Disequals = 1,
    Like = 2,
    Greater = 3,
    GreaterOrEquals = 4,
    Lower = 5,
    LowerOrEquals = 6,
};

// "=", "!", "%", ">", ">=", "<", "<=".
std::string_view OperatorSymbol(eSearchOperator op);
std::optional<eSearchOperator> OperatorFromSymbol(std::string_view symbol);

struct SearchCustomData {
    std::string key;
    eSearchOperator op = eSearchOperator::Equals;
    std::string value;
};

// The filters with a non-empty key as a JSON array text; nullopt when none is left.
std::optional<std::string> FiltersJson(const std::vector<SearchCustomData>& filters);

}  // namespace Velmora
