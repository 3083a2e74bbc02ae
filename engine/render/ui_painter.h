// PaintUI: draws the UI model of a World — every active element in drawing order, faded by its
// canvas groups, then open drop-down lists and shown tooltips over everything — in canvas
// pixels. Main thread only.
#pragma once

#include "engine/render/draw_context.h"

namespace engine {

class UISystem;

// `pointer` is the pointer in canvas pixels (where tooltips appear).
void PaintUI(const UISystem& ui, DrawContext& draw, Vec2 pointer);

}  // namespace engine
