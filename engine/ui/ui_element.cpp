/*
 * Answers where an element lies on the canvas and whether it can be seen, hit or used, by walking
 * up the entity tree on every call. Nothing is cached, so a changed rect or CanvasGroup counts at
 * once. Positions add up through parentElement, while alpha, interactability and raycast blocking
 * are gathered by AllGroups.
 */
#include "engine/ui/ui_element.h"

namespace engine {

namespace {

// Starts at `from` itself and stops at the first group for which visit returns false; with no
// group on the way the answer is true.
template <typename Visit>
bool AllGroups(const Entity& from, Visit&& visit) {
    for (const Entity* e = &from; e; e = e->parent()) {
        for (CanvasGroup* group : e->GetComponents<CanvasGroup>()) {
            if (!visit(*group)) return false;
        }
    }
    return true;
}

}  // namespace

UIElement* UIElement::parentElement() const {
    for (Entity* e = entity().parent(); e; e = e->parent()) {
        if (auto* element = e->GetComponent<UIElement>()) return element;
    }
    return nullptr;
}

Rect UIElement::ScreenRect() const {
    Rect r = rect;
    for (UIElement* p = parentElement(); p; p = p->parentElement()) {
        r.x += p->rect.x;
        r.y += p->rect.y;
    }
    return r;
}

std::optional<Rect> UIElement::ClipRect() const {
    std::optional<Rect> clip;
    for (UIElement* p = parentElement(); p; p = p->parentElement()) {
        // Starts at the parent, so a clipping element never clips itself.
        if (p->ClipsChildren()) clip = clip ? clip->Intersect(p->ScreenRect()) : p->ScreenRect();
    }
    return clip;
}

Rect UIElement::VisibleRect() const {
    auto clip = ClipRect();
    return clip ? ScreenRect().Intersect(*clip) : ScreenRect();
}

float UIElement::EffectiveAlpha() const {
    float alpha = 1;
    AllGroups(entity(), [&](const CanvasGroup& g) {
        alpha *= g.alpha;
        return true;
    });
    return alpha;
}

bool UIElement::IsInteractable() const {
    return interactable && AllGroups(entity(), [](const CanvasGroup& g) { return g.interactable; });
}

bool UIElement::BlocksRaycasts() const {
    return raycastTarget &&
           AllGroups(entity(), [](const CanvasGroup& g) { return g.blocksRaycasts; });
}

bool UIElement::IsVisible() const {
    return isActiveAndEnabled() && EffectiveAlpha() > 0;
}

}  // namespace engine
