// Visual2D: the base of everything the renderer draws in the world, in world units, through the
// main camera. Visuals draw in order of `sortingOrder`, then in the order they were added; a
// visual draws while it is enabled and its entity active. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/render/draw_context.h"

namespace engine {

class Visual2D : public Component {
  public:
    int sortingOrder = 0;
    virtual void Draw(DrawContext& draw) const = 0;
};

}  // namespace engine
