// Key: the keys, mouse buttons and pointer buttons the engine's input knows, with stable names
// for bindings and scripts ("A", "Alpha1", "Space", "Tab", "Escape", "Mouse0", ...).
// Value types; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

// A table reads best in rows.
// clang-format off
enum class Key : uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    Space, Tab, Escape, Return, Backspace, Delete, Home, End,
    LeftArrow, RightArrow, UpArrow, DownArrow,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    Mouse0, Mouse1, Mouse2,  // left, right, middle
    Count
};
// clang-format on

inline constexpr int kKeyCount = static_cast<int>(Key::Count);

std::string_view KeyName(Key key);
// The key of a name from KeyName; nothing for an unknown name.
std::optional<Key> KeyFromName(std::string_view name);

}  // namespace engine
