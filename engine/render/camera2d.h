// Camera2D: an orthographic view of the 2D world, centred on its entity's position. It maps
// world points to screen pixels (from the bottom-left corner, y up — Input's convention) and
// back; `orthographicSize` is half the height of the view in world units. The renderer sets
// the pixel size of the view each frame. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui/ui_types.h"

namespace engine {

class World;

class Camera2D : public Component {
  public:
    float orthographicSize = 5;
    Vec2 pixelSize{1280, 720};
    Color background{0.55f, 0.75f, 0.95f, 1};

    Vec2 center() const;
    // World units per pixel is 2 × orthographicSize / pixel height.
    float pixelsPerUnit() const { return pixelSize.y / (2 * orthographicSize); }
    Vec2 WorldToScreenPoint(Vec2 world) const;
    Vec2 ScreenToWorldPoint(Vec2 screen) const;

    // The first enabled camera of the World, or null.
    static Camera2D* Main(const World& world);
};

}  // namespace engine
