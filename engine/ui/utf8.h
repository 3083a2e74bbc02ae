// Small UTF-8 helpers for text typed into the UI. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine::utf8 {

// The well-formed code points of `text`, each as its bytes; malformed bytes are dropped.
std::vector<std::string_view> CodePoints(std::string_view text);
// `text` without malformed bytes.
std::string Sanitize(std::string_view text);
// `text` without its last code point.
std::string DropLast(std::string_view text);

}  // namespace engine::utf8
