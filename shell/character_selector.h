#pragma once
// The character selection page: one entry per character the player owns, the preview of the
// selected one, and the selection, which the back-end confirms before it counts.

#include <string>

#include "engine/component.h"
#include "engine/render/ui_figure.h"
#include "engine/ui/ui_scroll_list.h"
#include "engine/ui/ui_text.h"
#include "game/content.h"

namespace VlmTorvan {

class CharacterSelector : public engine::Component {
  public:
    engine::UIScrollList* list = nullptr;
    engine::UIFigure* preview = nullptr;
    engine::UIText* status = nullptr;
    engine::Entity* panel = nullptr;  // closed on selection

    // Entries for the owned characters only.
    void Refresh();
    // Asks the back-end to select it; on its answer the selection (or the old one) shows.
    void SelectCharacter(const CharacterData& character);

  protected:
    void OnEnable() override;

  private:
    void ShowPreview(int index);
};

// An entry of the list; Select calls back into the selector.
class CharacterSelectorItem : public engine::Component {
  public:
    const CharacterData* character = nullptr;
    CharacterSelector* selector = nullptr;
    void Select() {
        if (character && selector) selector->SelectCharacter(*character);
    }
};

CharacterSelector& BuildCharacterSelector(engine::World& world, engine::Entity& parent);

}  // namespace VlmTorvan
