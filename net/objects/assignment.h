// "key = value" texts, as the data setters of the object layer take them: split at the one
// '=', both sides trimmed, the value resolved to a typed value the way the data-tree text form
// resolves it. Main thread or any; no state.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "net/wire/value.h"

namespace VlmNET {

// The key and its typed value; none (after the warning "Invalid syntax [text]. Expected
// [key = value].") for text without exactly one '=', none silently for a value that does not
// resolve.
std::optional<std::pair<std::string, Value>> ParseAssignment(const std::string& text);

}  // namespace VlmNET
