/*
 * Stacks the active child rows from the top down and scrolls by rewriting their rectangles.
 * Heights are summed afresh from the children on each call. SetScrollOffset stores the raw request
 * and relies on Layout to clamp it.
 */
#include "engine/ui/ui_scroll_list.h"

#include <algorithm>
#include <cmath>

namespace engine {

std::vector<UIElement*> UIScrollList::rows() const {
    std::vector<UIElement*> out;
    for (Entity* child : entity().children()) {
        if (!child->activeSelf()) continue;
        if (auto* row = child->GetComponent<UIElement>()) out.push_back(row);
    }
    return out;
}

float UIScrollList::contentHeight() const {
    auto all = rows();
    float height = 2 * padding;
    for (const UIElement* row : all) height += row->rect.height;
    if (all.size() > 1) height += spacing * static_cast<float>(all.size() - 1);
    return height;
}

float UIScrollList::maxScrollOffset() const {
    return std::max(0.0f, contentHeight() - rect.height);
}

void UIScrollList::SetScrollOffset(float offset) {
    // A NaN would pass through std::clamp unchanged and spread to every row's y.
    if (std::isnan(offset)) return;
    float old = offset_;
    offset_ = offset;
    Layout();  // clamps
    // Compared after clamping, so scrolling further at an end tells nobody.
    if (offset_ != old) onValueChanged.Invoke(offset_);
}

void UIScrollList::Layout() {
    offset_ = std::clamp(offset_, 0.0f, maxScrollOffset());
    // Row rectangles are relative to the list's bottom-left corner; rows go down from the top.
    float top = rect.height - padding + offset_;
    for (UIElement* row : rows()) {
        // With height 200, padding 10, spacing 5 and offset 0, rows 50 high get y 140, then 85.
        row->rect.y = top - row->rect.height;
        if (fitWidth) {
            row->rect.x = padding;
            row->rect.width = std::max(0.0f, rect.width - 2 * padding);
        }
        top = row->rect.y - spacing;
    }
}

}  // namespace engine
