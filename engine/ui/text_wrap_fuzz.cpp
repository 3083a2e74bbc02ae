// Arbitrary bytes as a label's text: wrapping never crashes and every line is well-formed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ui/text_wrap.h"
#include "engine/ui/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const float width = static_cast<float>(data[0] % 16);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto bytes = [](std::string_view line) { return static_cast<float>(line.size()); };
    for (const std::string& line : engine::WrapText(text, width, bytes)) {
        if (engine::utf8::Sanitize(line) != line) __builtin_trap();
    }
    return 0;
}
