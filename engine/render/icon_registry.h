// IconRegistry: pictures by name, each a vector drawing made on the DrawContext, so that UI
// images, world icons and figures' weapons and cosmetics need no image files. One registry per
// World (World::Service<IconRegistry>()), filled with the built-in icons (built_in_icons.h)
// when made; a game registers its own next to them or over them. Drawing an unknown name draws
// a crossed box and logs a warning once per name. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/draw_context.h"

namespace engine {

class Log;
class World;

// Where one icon lands: its square box of side `size` centred at `center` (in the draw
// context's units), turned `rotation` degrees counter-clockwise, mirrored left to right first
// when `flipX`, and every colour multiplied by `tint`. Icons draw in a unit box, x and y from
// -0.5 to 0.5, y up; icons of things that point (weapons) point to +x.
struct IconFrame {
    Vec2 center{};
    float size = 1;
    float rotation = 0;
    bool flipX = false;
    Color tint = Color::White();

    // A point of the unit box in the draw context's space.
    Vec2 At(Vec2 local) const;
    Vec2 At(float x, float y) const { return At(Vec2{x, y}); }
    // A length of the unit box (line widths, radii) in the draw context's units.
    float Length(float local) const { return local * size; }
    Color Tint(Color color) const {
        return {color.r * tint.r, color.g * tint.g, color.b * tint.b, color.a * tint.a};
    }
};

using IconDrawer = std::function<void(DrawContext&, const IconFrame&)>;

class IconRegistry {
  public:
    // With the built-in icons; unknown names are logged to the world's log.
    explicit IconRegistry(World& world);
    // Empty, logging to `log` (or nowhere).
    explicit IconRegistry(const Log* log = nullptr);

    // Adds or replaces an icon.
    void Register(std::string name, IconDrawer draw);
    bool Has(std::string_view name) const { return icons_.find(name) != icons_.end(); }
    // Every registered name, sorted.
    std::vector<std::string> Names() const;

    // Draws the icon; an unknown one draws the placeholder and answers false.
    bool Draw(std::string_view name, DrawContext& draw, const IconFrame& frame) const;
    // The crossed box drawn for unknown names.
    static void DrawPlaceholder(DrawContext& draw, const IconFrame& frame);

  private:
    const Log* log_;
    std::map<std::string, IconDrawer, std::less<>> icons_;
    mutable std::set<std::string, std::less<>> reported_;
};

}  // namespace engine
