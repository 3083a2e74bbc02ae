// Names from the network as the screen shows them: well-formed UTF-8 without control
// characters, at most kShownNameLength code points. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace VlmTorvan {

inline constexpr size_t kShownNameLength = 24;

std::string ShownName(std::string_view name);

}  // namespace VlmTorvan
