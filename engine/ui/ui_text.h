// The UI's passive pieces: UIText (a label) and UIImage (a coloured or pictured rectangle, with
// a fill amount for bars and flashes). Neither takes the pointer unless asked to.
// Main thread only.
#pragma once

#include <string>

#include "engine/ui/ui_element.h"

namespace engine {

class UIText : public UIElement {
  public:
    UIText() { raycastTarget = false; }

    std::string text;  // UTF-8
    Color color = Color::White();
    float fontSize = 18;
    TextAlign align = TextAlign::Left;
    // Off: one line, centred on the rectangle's height. On: broken into lines that fit the
    // rectangle's width (see WrapText), from its top down.
    bool wrap = false;
};

class UIImage : public UIElement {
  public:
    UIImage() { raycastTarget = false; }

    Color color = Color::White();
    // An icon by name, drawn square in the middle of the rectangle and tinted by `color`;
    // empty fills the rectangle with the colour.
    std::string sprite;
    // 0..1 of the width of the colour fill shown, from the left.
    float fillAmount = 1;
};

}  // namespace engine
