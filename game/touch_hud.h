// The on-screen controls of touch play (--touch): the move stick on the left, the aim stick on
// the right (it fires while pushed far enough), and the Jump, Scoreboard, Melee, Grenade,
// Emote and Menu buttons. Driven by a touch screen or the mouse as one pointer. Jump and
// Scoreboard act while held; the others act on a tap. Main thread only.
#pragma once

#include <functional>

#include "engine/math.h"
#include "engine/ui/ui_element.h"

namespace engine {
class Entity;
}

namespace VlmTorvan {

class ControlsManager;
class EmoteMenu;
class UIManager;

// A button that tells whether it is held down (a press that leaves it still counts until
// released).
class HoldButton : public engine::UIElement {
  public:
    std::function<void(bool held)> onHeld;
    bool held() const { return held_; }

    void OnPointerDown(const engine::PointerEvent&) override;
    void OnPointerUp(const engine::PointerEvent&) override;
    bool HandlesDrag() const override { return true; }

  private:
    bool held_ = false;
};

struct TouchHud {
    engine::Entity* root = nullptr;
};

// Builds the controls under `parent` for a canvas of `pixels`, wired to `controls` (sticks,
// Jump, Scoreboard), `hud` (Melee, Grenade, Menu) and `emotes` (Emote; may be null).
TouchHud BuildTouchHud(engine::Entity& parent, engine::Vec2 pixels, ControlsManager& controls,
                       UIManager& hud, EmoteMenu* emotes);

}  // namespace VlmTorvan
