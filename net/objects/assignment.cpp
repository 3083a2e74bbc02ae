/*
 * Turns the right-hand side into a one-line data-tree text and reads the typed value off the node
 * that comes back, so no value syntax is defined here.
 */
#include "net/objects/assignment.h"

#include <string_view>

#include "net/wire/data_node.h"
#include "net/wire/log.h"

namespace VlmNET {

namespace {

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::pair<std::string, Value>> ParseAssignment(const std::string& text) {
    const size_t eq = text.find('=');
    // The second search starts just past the first '=': "a = b = c" is refused, while "a =" passes
    // and goes on with an empty value text.
    if (eq == std::string::npos || text.find('=', eq + 1) != std::string::npos) {
        Log::Warning("Invalid syntax [" + text + "]. Expected [key = value].");
        return std::nullopt;
    }
    const std::string key = Trim(std::string_view(text).substr(0, eq));
    const std::string valueText = Trim(std::string_view(text).substr(eq + 1));
    const std::shared_ptr<DataNode> node = DataNode::ReadText("value = " + valueText);
    if (!node || node->value().isNone()) return std::nullopt;
    return std::make_pair(key, node->value());
}

}  // namespace VlmNET
