/*
 * Maps search operators to their symbols and back through one table, and writes search filters as
 * JSON text.
 */
#include "platform/search_filter.h"

#include <array>
#include <utility>

namespace Velmora {
namespace {

constexpr std::array<std::pair<eSearchOperator, std::string_view>, 7> kSymbols = {{
    {eSearchOperator::Equals, "="},
    {eSearchOperator::Disequals, "!"},
    {eSearchOperator::Like, "%"},
    {eSearchOperator::Greater, ">"},
    {eSearchOperator::GreaterOrEquals, ">="},
    {eSearchOperator::Lower, "<"},
    {eSearchOperator::LowerOrEquals, "<="},
}};

}  // namespace

std::string_view OperatorSymbol(eSearchOperator op) {
    for (const auto& [value, symbol] : kSymbols) {
        if (value == op) return symbol;
    }
    // Reached only for a value outside the table, such as one cast from an integer.
    return "=";
}

std::optional<eSearchOperator> OperatorFromSymbol(std::string_view symbol) {
    for (const auto& [value, text] : kSymbols) {
        if (text == symbol) return value;
    }
    return std::nullopt;
}

std::optional<std::string> FiltersJson(const std::vector<SearchCustomData>& filters) {
    // The ordered type keeps the members in the order written: key, value, op. The plain json type
    // would sort them by name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SearchCustomData& filter : filters) {
        if (filter.key.empty()) continue;
        list.push_back(
            {{"key", filter.key}, {"value", filter.value}, {"op", OperatorSymbol(filter.op)}});
    }
    // No usable filter gives nullopt, not "[]", so a caller can tell that there is nothing to
    // send.
    if (list.empty()) return std::nullopt;
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Velmora
