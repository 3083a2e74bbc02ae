// UIElement: the base of every UI component — a rectangle on the canvas, placed relative to the
// nearest ancestor entity that has an element (or to the canvas), with the pointer hooks the
// UISystem calls. CanvasGroup fades, locks and unblocks a whole subtree. Elements are drawn
// and hit in hierarchy order: parents before children, earlier siblings before later ones, so
// the last one drawn is on top. Main thread only.
//
// Pointer rules: an element is hit only while its entity is active, `raycastTarget` is set
// and every CanvasGroup above it blocks raycasts (transparency alone does not let the pointer
// through), and only inside the rectangles of the elements above it that clip their children
// (a scroll list). It reacts only while it and every CanvasGroup above it are interactable.
#pragma once

#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/entity.h"
#include "engine/input/keys.h"
#include "engine/ui/ui_types.h"

namespace engine {

struct PointerEvent {
    int pointerId = -1;  // -1 for the mouse, else the touch's finger id
    Vec2 position{};     // canvas pixels
    Vec2 local{};        // relative to the element's bottom-left corner
    Vec2 delta{};
};

class CanvasGroup : public Component {
  public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;

    // The usual pair of moves of a screen: fully shown and usable, or gone for the pointer.
    void Show(bool shown) {
        alpha = shown ? 1.0f : 0.0f;
        interactable = blocksRaycasts = shown;
    }
};

class UIElement : public Component {
  public:
    // Relative to the parent element's bottom-left corner (or the canvas).
    Rect rect{0, 0, 100, 30};
    bool raycastTarget = true;
    bool interactable = true;

    UIElement* parentElement() const;
    // The rectangle on the canvas.
    Rect ScreenRect() const;
    // Product of the CanvasGroup alphas of the entity and its ancestors.
    float EffectiveAlpha() const;
    bool IsInteractable() const;
    bool BlocksRaycasts() const;
    // Active, and not faded out completely.
    bool IsVisible() const;
    // Whether a canvas point hits this element (controls with pop-ups reach outside the rect).
    virtual bool HitTest(Vec2 point) const { return ScreenRect().Contains(point); }
    // Whether the element's descendants show (and take the pointer) only inside its rectangle.
    virtual bool ClipsChildren() const { return false; }
    // The canvas area this element may show in: the overlap of the rectangles of every
    // ancestor that clips its children; nothing when none does.
    std::optional<Rect> ClipRect() const;
    // The part of ScreenRect that shows through the clipping ancestors (empty when none of it
    // does).
    Rect VisibleRect() const;

    const std::string& name() const { return entity().name(); }

    // Called by the UISystem; only while interactable, except enter and exit.
    virtual void OnPointerEnter() {}
    virtual void OnPointerExit() {}
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent&) {}
    // True for elements that use drags themselves (sliders, sticks, lists); a drag that starts
    // on any other element inside a scroll list scrolls the list instead.
    virtual bool HandlesDrag() const { return false; }
    virtual void OnPointerUp(const PointerEvent&) {}
    // Released over the element it was pressed on.
    virtual void OnPointerClick(const PointerEvent&) {}
    // While a modal element is shown, the pointer reaches only it and its children.
    virtual bool IsModal() const { return false; }
    // Keyboard focus: only elements that take text want it.
    virtual bool WantsFocus() const { return false; }
    virtual void OnFocus(bool /*focused*/) {}
    virtual void OnText(std::string_view /*utf8*/) {}
    virtual void OnKey(Key /*key*/) {}
};

}  // namespace engine
