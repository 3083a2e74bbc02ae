/*
 * Tests an alias by length, prefix and numeric value; whatever does not parse as a whole number is
 * not refused here.
 */
#include "net/server/alias_rules.h"

#include <charconv>
#include <cstdint>

namespace VlmNET {

bool IsRefusedAlias(std::string_view alias) {
    if (alias.size() != 17 || !alias.starts_with("7656")) return false;
    int64_t number = 0;
    const auto [end, error] = std::from_chars(alias.data(), alias.data() + alias.size(), number);
    if (error != std::errc() || end != alias.data() + alias.size()) return false;
    // 76561200000000000 is refused, 76561199999999999 is not.
    return number > 76561199999999999LL;
}

}  // namespace VlmNET
