// Names come from other players: any bytes must come out as at most kShownNameLength
// well-formed code points without control characters, and showing a shown name changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ui/utf8.h"
#include "game/display_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string shown = VlmTorvan::ShownName({reinterpret_cast<const char*>(data), size});
    if (engine::utf8::Sanitize(shown) != shown) __builtin_trap();
    const auto points = engine::utf8::CodePoints(shown);
    if (points.size() > VlmTorvan::kShownNameLength) __builtin_trap();
    for (std::string_view p : points)
        if (p.size() == 1 && (static_cast<unsigned char>(p[0]) < 0x20 || p[0] == 0x7f)) __builtin_trap();
    if (VlmTorvan::ShownName(shown) != shown) __builtin_trap();
    return 0;
}
