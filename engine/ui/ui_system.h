// UISystem: the UI of one World (World::Service<UISystem>()). Each frame, after Input, it
// routes the pointer (mouse and touches) to the topmost element under it — press, drag,
// release, click, hover, the mouse wheel to the scroll list under it — and typed text and
// editing keys to the focused element. Screens and tests also drive it by name: Find an
// element, Click it as the pointer would (blocked by whatever covers it, or clipped away by a
// scroll list), Type into a field. Main thread only.
//
// The canvas has its own size in pixels; screen positions from Input are scaled to it.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "engine/ref.h"
#include "engine/ui/ui_element.h"

namespace engine {

class Input;
class World;

class UISystem {
  public:
    explicit UISystem(World& world);
    UISystem(const UISystem&) = delete;
    UISystem& operator=(const UISystem&) = delete;

    Vec2 canvasSize{1280, 720};
    // The view the Input's screen positions refer to; zero means the canvas size.
    Vec2 screenSize{};
    Vec2 ScreenToCanvas(Vec2 screen) const;

    // Every active element, in drawing order (the last is on top).
    std::vector<UIElement*> Elements() const;
    // The element that a press at `point` would reach, or null.
    UIElement* ElementAt(Vec2 point) const;

    // The element of type T on the active entity at `path` ("Panel/Login"), or null.
    template <typename T = UIElement>
    T* Find(std::string_view path) const {
        Entity* e = FindEntity(path);
        return e ? e->GetComponent<T>() : nullptr;
    }

    // Presses and releases the pointer at the centre of the named element's visible part, as
    // a user would. True when that element received the click (false when it is missing,
    // hidden, covered, scrolled out of view or not interactable).
    bool Click(std::string_view path);
    // Presses and releases the pointer at a canvas point; answers the element clicked.
    UIElement* ClickAt(Vec2 point);
    // Clicks the named field, types the text and ends the edit; false when it did not focus.
    bool Type(std::string_view path, std::string_view text);

    UIElement* focused() const { return focused_.Get(); }
    void SetFocus(UIElement* element);
    bool IsPointerOverUI() const;

  private:
    struct Pointer {
        Vec2 position{};
        Vec2 pressPosition{};
        Ref<UIElement> pressed;
        Ref<UIElement> hovered;
    };

    Entity* FindEntity(std::string_view path) const;
    void BeginFrame();
    void Press(int id, Vec2 point);
    void Move(int id, Vec2 point);
    void Release(int id, Vec2 point);
    void Hover(Pointer& pointer, UIElement* element);
    // A drag that starts on a row of a scroll list becomes the list's, once it travels far
    // enough; true when the list took it.
    bool HandDragToList(Pointer& pointer, int id);
    void ScrollWheel(Vec2 point, float notches);
    void LayOutLists();
    PointerEvent EventFor(const UIElement& element, int id, Vec2 point, Vec2 delta) const;

    World& world_;
    Input& input_;
    std::map<int, Pointer> pointers_;
    Ref<UIElement> focused_;
};

}  // namespace engine
