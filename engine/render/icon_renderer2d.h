// IconRenderer2D: an icon of the World's IconRegistry drawn in the world at its entity
// (pickups, held or dropped weapons): `size` world units square, times the entity's scale,
// turned by its rotation about z, mirrored when `flipX` or when the entity's x scale is
// negative, tinted, in order of `sortingOrder` like every visual. Main thread only.
#pragma once

#include <string>

#include "engine/render/icon_registry.h"
#include "engine/render/visual2d.h"

namespace engine {

class IconRenderer2D : public Visual2D {
  public:
    std::string icon;
    float size = 1;
    bool flipX = false;
    Color tint = Color::White();
    Vec2 offset{};  // from the entity, in world units

    // Where the icon lands this frame.
    IconFrame frame() const;
    void Draw(DrawContext& draw) const override;
};

}  // namespace engine
