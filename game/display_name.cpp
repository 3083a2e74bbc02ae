#include "game/display_name.h"

#include "engine/ui/utf8.h"

namespace VlmTorvan {

namespace {

// C0 controls, DEL and the C1 controls (U+0080..U+009F, encoded C2 80..C2 9F).
bool IsControl(std::string_view point) {
    const auto first = static_cast<unsigned char>(point[0]);
    if (point.size() == 1) return first < 0x20 || first == 0x7f;
    return point.size() == 2 && first == 0xc2 && static_cast<unsigned char>(point[1]) < 0xa0;
}

}  // namespace

std::string ShownName(std::string_view name) {
    std::string shown;
    size_t kept = 0;
    for (std::string_view point : engine::utf8::CodePoints(name)) {
        if (kept == kShownNameLength) break;
        if (IsControl(point)) continue;
        shown += point;
        ++kept;
    }
    return shown;
}

}  // namespace VlmTorvan
