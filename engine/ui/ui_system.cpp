/*
 * Turns one frame of input into calls on elements: BeginFrame lays out the scroll lists, then
 * feeds the mouse, the wheel, the touches and last the keyboard. Press finds the target with
 * ElementAt and keeps it in the pointer's entry in pointers_; Move and Release then talk to that
 * stored target, wherever the pointer is by then. Click, ClickAt and Type run the same Press and
 * Release under an id of their own, so scripted input meets the same rules as a real pointer.
 */
#include "engine/ui/ui_system.h"

#include "engine/input/input.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_scroll_list.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"

namespace engine {

namespace {

constexpr int kMouse = -1;
// Shares pointers_ with the mouse and the touches' finger ids, so it must differ from all of them.
constexpr int kScripted = -2;  // the pointer of Click and Type
// Canvas pixels a press on a list's row travels before the list takes it over as a scroll.
constexpr float kScrollDragThreshold = 8;

// Parents go in before their children, which gives the drawing order that ElementAt reads
// backwards. An inactive entity drops its whole subtree; a disabled element drops only itself.
void Collect(const Entity& entity, std::vector<UIElement*>& out) {
    if (!entity.activeInHierarchy()) return;
    for (UIElement* element : entity.GetComponents<UIElement>()) {
        if (element->isActiveAndEnabled()) out.push_back(element);
    }
    for (const Entity* child : entity.children()) Collect(*child, out);
}

// The scroll list on the entity or nearest above it.
UIScrollList* ListAround(const Entity& from) {
    for (const Entity* e = &from; e; e = e->parent()) {
        if (auto* list = e->GetComponent<UIScrollList>()) return list;
    }
    return nullptr;
}

// An element counts as within itself.
bool IsWithin(const UIElement& element, const UIElement& ancestor) {
    for (const Entity* e = &element.entity(); e; e = e->parent()) {
        if (e == &ancestor.entity()) return true;
    }
    return false;
}

}  // namespace

UISystem::UISystem(World& world) : world_(world), input_(world.Service<Input>()) {
    // Made after the Input, so its frame start runs after the Input's.
    world_.AddFrameCallback(FramePhase::FrameStart, [this] { BeginFrame(); });
}

Vec2 UISystem::ScreenToCanvas(Vec2 screen) const {
    if (screenSize.x <= 0 || screenSize.y <= 0) return screen;
    // With a 1280 x 720 canvas and a 640 x 360 screen, (320, 90) becomes (640, 180).
    return {screen.x * canvasSize.x / screenSize.x, screen.y * canvasSize.y / screenSize.y};
}

std::vector<UIElement*> UISystem::Elements() const {
    std::vector<UIElement*> out;
    for (const Entity* root : world_.roots()) Collect(*root, out);
    return out;
}

UIElement* UISystem::ElementAt(Vec2 point) const {
    auto elements = Elements();
    // Open pop-ups first: they lie over everything.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        // This pass skips the modal, raycast and clip checks made below, so an open dropdown is
        // hit even where its list reaches outside a clipping ancestor.
        auto* dropdown = dynamic_cast<UIDropdown*>(*it);
        if (dropdown && dropdown->isExpanded() && dropdown->HitTest(point)) return dropdown;
    }
    const UIElement* modal = nullptr;
    for (auto it = elements.rbegin(); it != elements.rend() && !modal; ++it) {
        if ((*it)->IsModal()) modal = *it;
    }
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        UIElement* element = *it;
        if (modal && !IsWithin(*element, *modal)) return nullptr;
        if (!element->BlocksRaycasts()) continue;
        auto clip = element->ClipRect();
        if ((!clip || clip->Contains(point)) && element->HitTest(point)) return element;
    }
    return nullptr;
}

Entity* UISystem::FindEntity(std::string_view path) const {
    return world_.Find(path);
}

bool UISystem::Click(std::string_view path) {
    UIElement* element = Find(path);
    if (!element || !element->IsVisible() || !element->IsInteractable()) return false;
    // Rows may have been added or resized since the last layout, and the visible part is measured
    // from their rectangles.
    LayOutLists();
    Rect visible = element->VisibleRect();
    // ClickAt answers the topmost element at that point, so a different answer means this one is
    // covered.
    return !visible.empty() && ClickAt(visible.center()) == element;
}

UIElement* UISystem::ClickAt(Vec2 point) {
    LayOutLists();
    Press(kScripted, point);
    // Read before Release, which clears it.
    UIElement* pressed = pointers_[kScripted].pressed.Get();
    Release(kScripted, point);
    pointers_.erase(kScripted);
    return pressed;
}

bool UISystem::Type(std::string_view path, std::string_view text) {
    UIElement* element = Find(path);
    // Click gives the field focus through Press; anything that covers the field or takes the focus
    // away ends the attempt before text is sent.
    if (!element || !Click(path) || focused() != element) return false;
    element->OnText(text);
    // Dropping the focus ends the edit as a press elsewhere would.
    SetFocus(nullptr);
    return true;
}

void UISystem::SetFocus(UIElement* element) {
    UIElement* old = focused_.Get();
    if (old == element) return;
    // Stored before either callback, so a handler that asks for focused() already gets the new
    // element. The old element is told first.
    focused_ = element;
    if (old) old->OnFocus(false);
    if (element) element->OnFocus(true);
}

bool UISystem::IsPointerOverUI() const {
    return ElementAt(ScreenToCanvas(input_.mousePosition())) != nullptr;
}

PointerEvent UISystem::EventFor(const UIElement& element, int id, Vec2 point, Vec2 delta) const {
    // For an element whose corner is at (100, 100), the point (250, 260) gives local (150, 160).
    return {id, point, point - element.ScreenRect().min(), delta};
}

void UISystem::Press(int id, Vec2 point) {
    Pointer& pointer = pointers_[id];
    pointer.position = pointer.pressPosition = point;
    // Looked up before the dropdowns are hidden, so a press on an open list still goes to its
    // dropdown and not to what lies beneath.
    UIElement* target = ElementAt(point);
    for (UIElement* element : Elements()) {
        auto* dropdown = dynamic_cast<UIDropdown*>(element);
        if (dropdown && dropdown != target) dropdown->Hide();
    }
    // A press on anything that does not take text, or on nothing, clears the focus.
    SetFocus(target && target->WantsFocus() && target->IsInteractable() ? target : nullptr);
    // Kept even when the target is not interactable: ClickAt reports it, while Move and Release
    // check again before calling it.
    pointer.pressed = target;
    if (target && target->IsInteractable()) target->OnPointerDown(EventFor(*target, id, point, {}));
}

void UISystem::Move(int id, Vec2 point) {
    Pointer& pointer = pointers_[id];
    Vec2 delta = point - pointer.position;
    pointer.position = point;
    // Done before the early return below, because an element can move under a mouse that stands
    // still. Touches never hover.
    if (id == kMouse) Hover(pointer, ElementAt(point));
    UIElement* pressed = pointer.pressed.Get();
    if (!pressed || (delta.x == 0 && delta.y == 0) || !pressed->IsInteractable()) return;
    if (!pressed->HandlesDrag() && HandDragToList(pointer, id)) return;
    pressed->OnDrag(EventFor(*pressed, id, point, delta));
}

// Expects a pressed element, which Move has checked. Until the travel reaches the threshold it
// returns false and the drag stays with the pressed element. A 3-pixel wobble therefore remains a
// click, while a first step of 15 pixels passes to the list at once.
bool UISystem::HandDragToList(Pointer& pointer, int id) {
    UIElement* pressed = pointer.pressed.Get();
    UIScrollList* list = ListAround(pressed->entity());
    Vec2 travel = pointer.position - pointer.pressPosition;
    if (!list || !list->IsInteractable() || travel.Length() < kScrollDragThreshold) return false;
    // The press ends without a click; the list scrolls by the whole way travelled so far.
    pressed->OnPointerUp(EventFor(*pressed, id, pointer.position, {}));
    // Later moves go straight to the list, since it handles drags, and Release can no longer click
    // the row.
    pointer.pressed = list;
    list->OnPointerDown(EventFor(*list, id, pointer.pressPosition, {}));
    list->OnDrag(EventFor(*list, id, pointer.position, travel));
    return true;
}

void UISystem::LayOutLists() {
    // Outer lists come before the lists inside them, so an inner list already has the width its
    // outer list gives it when it places its own rows.
    for (UIElement* element : Elements()) {
        if (auto* list = dynamic_cast<UIScrollList*>(element)) list->Layout();
    }
}

void UISystem::ScrollWheel(Vec2 point, float notches) {
    UIElement* element = ElementAt(point);
    // Only the nearest list is asked; at its end the scroll does not pass on to an outer one.
    UIScrollList* list = element ? ListAround(element->entity()) : nullptr;
    if (list && list->IsInteractable()) list->ScrollWheel(notches);
}

void UISystem::Release(int id, Vec2 point) {
    Pointer& pointer = pointers_[id];
    pointer.position = point;
    UIElement* pressed = pointer.pressed.Get();
    // Cleared before the handlers run and even if the element can no longer react, so the press
    // cannot carry over into later moves.
    pointer.pressed = nullptr;
    if (!pressed || !pressed->IsInteractable()) return;
    PointerEvent event = EventFor(*pressed, id, point, {});
    pressed->OnPointerUp(event);
    // The hit is tested again after OnPointerUp, so a handler that hides or covers the element
    // prevents the click.
    if (ElementAt(point) == pressed) pressed->OnPointerClick(event);
}

void UISystem::Hover(Pointer& pointer, UIElement* element) {
    UIElement* old = pointer.hovered.Get();
    if (old == element) return;
    // Enter and exit fire only when the hovered element changes, so a tooltip's hoverStart_ stays
    // put while the pointer rests on one element.
    pointer.hovered = element;
    if (old) {
        old->OnPointerExit();
        if (auto* tip = old->entity().GetComponent<UITooltip>()) tip->hovered_ = false;
    }
    if (element) {
        element->OnPointerEnter();
        if (auto* tip = element->entity().GetComponent<UITooltip>()) {
            tip->hovered_ = true;
            tip->hoverStart_ = world_.time().realtimeSinceStartup();
        }
    }
}

void UISystem::BeginFrame() {
    LayOutLists();
    Vec2 mouse = ScreenToCanvas(input_.mousePosition());
    if (input_.GetMouseButtonDown(0)) Press(kMouse, mouse);
    // Runs after Press, which has already set the position, so the frame of a press gives no drag.
    // Running before Release, it delivers the last stretch of a drag. A press and release within
    // one frame still make a click.
    Move(kMouse, mouse);
    if (input_.GetMouseButtonUp(0)) Release(kMouse, mouse);
    if (float notches = input_.mouseScrollDelta().y; notches != 0) ScrollWheel(mouse, notches);

    for (const Touch& touch : input_.touches()) {
        Vec2 at = ScreenToCanvas(touch.position);
        switch (touch.phase) {
            case TouchPhase::Began:
                Press(touch.fingerId, at);
                break;
            case TouchPhase::Moved:
                Move(touch.fingerId, at);
                break;
            case TouchPhase::Stationary:
                break;
            case TouchPhase::Ended:
                Release(touch.fingerId, at);
                // A finger id used again starts with a fresh entry; the mouse entry stays, as it
                // carries position and hover between frames.
                pointers_.erase(touch.fingerId);
                break;
        }
    }

    // Comes after the pointer, so text typed in the frame of a press goes to the newly focused
    // element.
    if (UIElement* element = focused_.Get()) {
        if (!element->isActiveAndEnabled()) {
            SetFocus(nullptr);
        } else {
            if (!input_.inputString().empty()) element->OnText(input_.inputString());
            if (input_.GetKeyDown(Key::Backspace)) element->OnKey(Key::Backspace);
            // Return is not passed to OnKey; it ends the edit by dropping the focus, after this
            // frame's text has been delivered.
            if (input_.GetKeyDown(Key::Return)) SetFocus(nullptr);
        }
    }
}

}  // namespace engine
