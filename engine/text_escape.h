// Escaping for the engine's line-based data files (settings, text tables): a backslash, tab,
// line feed or carriage return inside a field is written as `\\`, `\t`, `\n` or `\r`. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

std::string EscapeField(std::string_view text);
// Unknown escapes and a trailing lone backslash are kept as they stand.
std::string UnescapeField(std::string_view text);

// Splits text into lines on `"\n"`, dropping a `"\r"` before it and a leading UTF-8
// byte-order mark.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace engine
