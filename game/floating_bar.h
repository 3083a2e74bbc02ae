// FloatingBar: the name, health and reload bar that floats over a character, on the HUD's
// canvas at the screen point `height` units above the character. Other characters' bars lose
// their health part when the match hides it (showOtherBars off); only the local character's
// bar shows the reload slider. The bar goes when its character dies or is gone.
// Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/ui/ui_types.h"

namespace engine {
class Entity;
class UIImage;
class UISlider;
class UIText;
}  // namespace engine

namespace VlmTorvan {

class GameManager;
class PlayerController;

class FloatingBar : public engine::Component {
  public:
    engine::Ref<PlayerController> owner;
    float height = 1.3f;
    engine::Color ownColor{1, 0.85f, 0.25f, 1};
    engine::UIText* nameText = nullptr;
    engine::UIImage* healthFill = nullptr;
    engine::UISlider* reloadSlider = nullptr;
    engine::Entity* otherPart = nullptr;
    GameManager* manager = nullptr;

    bool isOwn() const { return own_; }

  protected:
    void Start() override;
    void LateUpdate() override;

  private:
    bool own_ = false;
};

// A bar for `character` under `parent` (the HUD's bar layer).
FloatingBar& CreateFloatingBar(engine::Entity& parent, PlayerController& character,
                               GameManager* manager);

}  // namespace VlmTorvan
