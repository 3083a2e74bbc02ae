// Typed text comes from the platform: arbitrary bytes must come out well-formed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ui/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string clean = engine::utf8::Sanitize(text);
    if (engine::utf8::Sanitize(clean) != clean) __builtin_trap();
    size_t total = 0;
    for (std::string_view cp : engine::utf8::CodePoints(clean)) total += cp.size();
    if (total != clean.size()) __builtin_trap();
    engine::utf8::DropLast(text);
    return 0;
}
