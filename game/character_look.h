// How a character looks on screen: its stick figure follows the character's facing, aim, held
// weapon, shield and hits; ItemTak slots put the equipped knife, helmet and cape on it.
// Main thread only.
#pragma once

#include "engine/component.h"
#include "game/content.h"

namespace engine {
class StickFigure;
}

namespace VlmTorvan {

class PlayerController;

class CharacterLook : public engine::Component {
  public:
    PlayerController* character = nullptr;
    engine::StickFigure* figure = nullptr;

  protected:
    void LateUpdate() override;

  private:
    int shownHealth_ = 0;
    int shownFlashes_ = 0;
    const void* flashWeapon_ = nullptr;
};

// A cosmetic slot of one item type: 0.02 s after it is enabled it shows, for a Cape, Knife or
// Helmet slot, the catalogue picture of the character's equipped item of that kind.
class ItemTak : public engine::Component {
  public:
    ItemType type = ItemType::Cape;
    PlayerController* character = nullptr;
    engine::StickFigure* figure = nullptr;

    void ItemCheckle();

  protected:
    void OnEnable() override;
};

// Gives a character made by CreateCharacter its figure, look and cosmetic slots.
void AddCharacterLook(PlayerController& character, const Content& content);

}  // namespace VlmTorvan
