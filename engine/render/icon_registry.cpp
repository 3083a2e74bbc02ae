/*
 * Maps icon names to drawing functions and places their unit-box points in the draw context
 * through IconFrame. Draw looks a name up and runs its drawer with the frame, or falls back to the
 * placeholder and remembers the name so that later frames stay quiet.
 */
#include "engine/render/icon_registry.h"

#include "engine/physics/plane_math.h"
#include "engine/render/built_in_icons.h"
#include "engine/world.h"

namespace engine {

Vec2 IconFrame::At(Vec2 local) const {
    // Flip before turning: {0.5, 0} flipped, at size 2 and 90 degrees, lands at {0, -1} from the
    // centre.
    if (flipX) local.x = -local.x;
    return center + Rotate(local * size, rotation);
}

IconRegistry::IconRegistry(World& world) : log_(&world.log()) {
    RegisterBuiltInIcons(*this);
}

IconRegistry::IconRegistry(const Log* log) : log_(log) {}

void IconRegistry::Register(std::string name, IconDrawer draw) {
    // Must come before the name is moved from.
    reported_.erase(name);
    icons_[std::move(name)] = std::move(draw);
}

std::vector<std::string> IconRegistry::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, draw] : icons_) names.push_back(name);
    return names;
}

bool IconRegistry::Draw(std::string_view name, DrawContext& draw, const IconFrame& frame) const {
    auto it = icons_.find(name);
    // An empty drawer counts as unknown, since calling an empty std::function throws.
    if (it != icons_.end() && it->second) {
        it->second(draw, frame);
        return true;
    }
    DrawPlaceholder(draw, frame);
    if (reported_.emplace(name).second && log_) log_->Warning("no icon named \"{}\"", name);
    return false;
}

void IconRegistry::DrawPlaceholder(DrawContext& draw, const IconFrame& frame) {
    // Magenta, so a missing picture stands out rather than passing for a real one.
    const Color back = frame.Tint({1, 0, 1, 0.35f}), line = frame.Tint({1, 0, 1, 1});
    std::vector<Vec2> box{frame.At(-0.4f, -0.4f), frame.At(0.4f, -0.4f), frame.At(0.4f, 0.4f),
                          frame.At(-0.4f, 0.4f)};
    draw.FilledPolygon(box, back);
    draw.Polyline(box, true, line, frame.Length(0.08f));
    draw.Line(box[0], box[2], line, frame.Length(0.08f));
    draw.Line(box[1], box[3], line, frame.Length(0.08f));
}

}  // namespace engine
