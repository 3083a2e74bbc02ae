/*
 * Maps keys to names and back through one table in which a name's position is its key's numeric
 * value. The table must follow the enum's order, as the assertion checks only the length.
 */
#include "engine/input/keys.h"

#include <iterator>

namespace engine {
namespace {

// clang-format off
constexpr std::string_view kNames[] = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8",
    "Alpha9",
    "Space", "Tab", "Escape", "Return", "Backspace", "Delete", "Home", "End",
    "LeftArrow", "RightArrow", "UpArrow", "DownArrow",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "Mouse0", "Mouse1", "Mouse2",
};
// clang-format on
static_assert(std::size(kNames) == kKeyCount, "one name per key");

}  // namespace

std::string_view KeyName(Key key) {
    auto i = static_cast<size_t>(key);
    // Values past the table, such as Key::Count, also read as "None".
    return i < std::size(kNames) ? kNames[i] : "None";
}

std::optional<Key> KeyFromName(std::string_view name) {
    // Skips index 0, so "None" gives nothing, like an unknown name.
    for (size_t i = 1; i < std::size(kNames); ++i) {
        if (kNames[i] == name) return static_cast<Key>(i);
    }
    return std::nullopt;
}

}  // namespace engine
