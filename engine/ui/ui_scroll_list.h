// UIScrollList: a vertical list of rows seen through the list's rectangle. The rows are the
// active child entities that have an element, stacked from the top in child order with
// `spacing` between them, each keeping its own height (and, with `fitWidth`, taking the
// list's width inside the padding). The list clips them: what lies outside its rectangle is
// neither drawn nor hit by the pointer. The mouse wheel over the list and a drag that starts
// on it (on a row that does not use drags itself, too) scroll it; the scroll offset stays
// between the top and the end of the rows. The rows are laid out in the list's LateUpdate,
// before the UISystem routes the pointer, on every scroll, and whenever Layout is called (a
// row's own y, and with `fitWidth` its x and width, are the list's to set). Main thread only.
#pragma once

#include <vector>

#include "engine/ui/ui_element.h"
#include "engine/ui/ui_event.h"

namespace engine {

class UIScrollList : public UIElement {
  public:
    float spacing = 4;
    // Between the list's edges and its rows, on every side.
    float padding = 0;
    bool fitWidth = true;
    // Canvas pixels one wheel notch scrolls.
    float wheelStep = 40;

    // How far the rows are moved up: 0 shows the first row at the top.
    float scrollOffset() const { return offset_; }
    // The largest offset: the last row's bottom at the list's bottom (0 when all rows fit).
    float maxScrollOffset() const;
    // Clamped to 0..maxScrollOffset; lays the rows out.
    void SetScrollOffset(float offset);
    void ScrollBy(float pixels) { SetScrollOffset(offset_ + pixels); }
    // Wheel notches as Input counts them (y > 0 scrolls back towards the first row).
    void ScrollWheel(float notches) { ScrollBy(-notches * wheelStep); }
    // The rows' total height with spacing and padding.
    float contentHeight() const;

    std::vector<UIElement*> rows() const;
    // Places the rows for the current offset (clamping the offset if the rows shrank).
    void Layout();

    // The new offset after a scroll.
    UIEvent<float> onValueChanged;

    bool ClipsChildren() const override { return true; }
    bool HandlesDrag() const override { return true; }
    // Dragging up moves the rows up.
    void OnDrag(const PointerEvent& e) override { ScrollBy(e.delta.y); }

  protected:
    void LateUpdate() override { Layout(); }

  private:
    float offset_ = 0;
};

}  // namespace engine
