// UIFigure: a stick figure standing in a UI rectangle (character previews in menus and the
// shop), with a style, a weapon and cosmetics; the UI painter scales it to fit the rectangle
// with room for its weapon, cape and shield. Main thread only.
#pragma once

#include "engine/render/figure_look.h"
#include "engine/render/figure_pose.h"
#include "engine/ui/ui_element.h"

namespace engine {

class UIFigure : public UIElement {
  public:
    UIFigure() { raycastTarget = false; }

    FigureStyle style;
    FigureGear gear;
    StickFlags pose;  // standing by default; set `moving` and `time` for a running preview
    float facing = 1;
};

}  // namespace engine
