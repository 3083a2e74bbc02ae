#pragma once
// The shop page: a scrolling list of offers (characters and cosmetics, for gold or diamonds),
// each with buy, use and take off. The back-end decides: a purchase or an equipment change
// shows success only when it answers so, and the offer shows the state it answered.

#include <string>

#include "engine/component.h"
#include "engine/render/ui_figure.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/ui/ui_widgets.h"
#include "game/content.h"

namespace VlmTorvan {

class CharacterSelector;

class ShopItem : public engine::Component {
  public:
    const CharacterData* characterData = nullptr;
    int itemId = 0;
    engine::UIText* statusText = nullptr;
    ItemType itemType = ItemType::Armor;
    bool isCharacter = false;
    int price = 0;
    bool paidWithDiamonds = false;
    int offerId = 0;
    engine::UIFigure* characterIcon = nullptr;
    engine::UIProgressBar* healthBar = nullptr;
    engine::UIProgressBar* speedBar = nullptr;
    engine::UIImage* weaponIcon = nullptr;
    engine::Entity* goldBadge = nullptr;
    engine::Entity* diamondBadge = nullptr;
    engine::UIText* priceText = nullptr;
    engine::UIButton* buyButton = nullptr;
    engine::UIButton* useButton = nullptr;
    engine::UIButton* ejectButton = nullptr;
    engine::Entity* messagePanel = nullptr;
    CharacterSelector* characterSelector = nullptr;

    void Buy();
    void SelectUse();
    void Eject();
    // Shows the buttons for the local user's current state (and leaves the list when the
    // character on offer is owned).
    void Prepare();

  protected:
    void OnEnable() override { Prepare(); }

  private:
    ShopOffer Offer() const;
    void Say(const char* key, engine::Color color, std::string suffix = {});
    void SetBusy(bool busy);
    // After every answer: every offer shows the state the back-end answered.
    void PrepareAll();
};

void BuildShopScreen(engine::World& world, engine::Entity& parent, CharacterSelector* characters);

}  // namespace VlmTorvan
