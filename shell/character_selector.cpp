/*
 * Runs the character page on three pieces of state: the character list in the content, the user's
 * owned ids, and the selected index in the DataCarrier. Enabling the page fills the carrier and
 * draws the rows and the preview. A click on a row goes through its item to SelectCharacter, which
 * sends a request; only a positive answer changes the carrier's index, redraws the rows and closes
 * the page. The index counts positions in the content's list, not charId values.
 */
#include "shell/character_selector.h"

#include "engine/world.h"
#include "game/game_context.h"
#include "shell/account_session.h"
#include "shell/figure_preview.h"
#include "shell/localized_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {
namespace {

// Null for an index outside the list, so an invalid selection simply matches no row.
const CharacterData* FindCharacterAt(engine::World& world, int index) {
    const auto& all = world.Service<GameContext>().content().characters;
    return index >= 0 && index < static_cast<int>(all.size()) ? &all[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

void CharacterSelector::OnEnable() {
    GameContext& game = world().Service<GameContext>();
    DataCarrier& carrier = game.dataCarrier;
    carrier.characters.clear();
    // The carrier keeps pointers into the content's vector, so they hold only while that vector is
    // neither changed nor destroyed.
    for (const CharacterData& c : game.content().characters) carrier.characters.push_back(&c);
    // Without a logged-in user the carrier's earlier selection stays.
    if (VelmoraUser* user = world().Service<AccountSession>().user()) carrier.selected = user->character();
    if (status) LocalizedText::SetPlain(*status, "");
    Refresh();
    ShowPreview(carrier.selected);
}

void CharacterSelector::ShowPreview(int index) {
    const Content& content = world().Service<GameContext>().content();
    if (!preview || index < 0 || index >= static_cast<int>(content.characters.size())) return;
    DressPreview(*preview, content, content.characters[static_cast<size_t>(index)],
                 world().Service<AccountSession>().user());
}

void CharacterSelector::Refresh() {
    if (!list) return;
    // Old rows leave at once, so that paths find only the new ones.
    for (engine::Entity* row : std::vector<engine::Entity*>(list->entity().children())) {
        // The loop runs over a copy of the children, so destroying a row cannot upset the
        // iteration.
        row->SetActive(false);
        world().Destroy(*row);
    }
    VelmoraUser* user = world().Service<AccountSession>().user();
    // Checked after the clearing, so a refresh without a user leaves an empty list rather than the
    // last user's rows.
    if (!user) return;
    for (const CharacterData& c : world().Service<GameContext>().content().characters) {
        if (!user->OwnsCharacter(c.charId)) continue;
        const std::string name = "Character" + std::to_string(c.charId);
        auto& item = world().CreateEntity(name, &list->entity()).AddComponent<CharacterSelectorItem>();
        item.character = &c;
        item.selector = this;
        auto& button = item.entity().AddComponent<engine::UIButton>();
        button.rect = {0, 0, 300, 90};
        button.onClick.AddListener([&item] { item.Select(); });
        auto& figure = world().CreateEntity("Figure", &item.entity()).AddComponent<engine::UIFigure>();
        figure.rect = {8, 5, 60, 80};
        DressPreview(figure, world().Service<GameContext>().content(), c, nullptr);
        LocalizedText::Set(ui::Label(world(), &item.entity(), "Name", {80, 30, 200, 30}, "", 20), c.nameKey);
        // Compares addresses, which works because c refers to an element of the same vector.
        if (&c == FindCharacterAt(world(), world().Service<GameContext>().dataCarrier.selected)) {
            auto& mark = world().CreateEntity("Selected", &item.entity()).AddComponent<engine::UIImage>();
            mark.rect = {250, 27, 36, 36};
            mark.sprite = "star";
            mark.color = ui::kGold;
        }
    }
    list->Layout();
}

void CharacterSelector::SelectCharacter(const CharacterData& character) {
    GameContext& game = world().Service<GameContext>();
    const auto& all = game.content().characters;
    int index = -1;
    // Finds the position by address: the argument must be an element of the content's list, and an
    // equal copy is ignored.
    for (size_t i = 0; i < all.size(); ++i)
        if (&all[i] == &character) index = static_cast<int>(i);
    if (index < 0) return;
    if (status) LocalizedText::Set(*status, "LoadingLang");
    engine::Ref<CharacterSelector> self(this);
    // The request carries the charId, the carrier gets the index: a character with id 7 in third
    // place sends 7 and stores 2. The Ref gives null if the page is destroyed before the answer
    // arrives.
    world().Service<AccountSession>().game().SelectCharacter(
        character.charId, [self, index](bool ok, const std::string& message) {
            CharacterSelector* s = self.Get();
            if (!s) return;
            GameContext& g = s->world().Service<GameContext>();
            if (!ok) {
                // The back-end refused: the old selection stays.
                if (s->status) LocalizedText::Set(*s->status, "SelectFailed", " " + message);
                s->ShowPreview(g.dataCarrier.selected);
                return;
            }
            // Set before Refresh, which reads it to place the star.
            g.dataCarrier.selected = index;
            s->ShowPreview(index);
            s->Refresh();
            if (s->status) LocalizedText::SetPlain(*s->status, "");
            if (s->panel) ui::ShowPanel(*s->panel, false);
        });
}

// The page entity carries the selector, so the raw pointers handed to it lead to that entity and
// its own children.
CharacterSelector& BuildCharacterSelector(engine::World& world, engine::Entity& parent) {
    using engine::TextAlign;
    engine::Entity& page = ui::Panel(world, &parent, "Characters", {240, 60, 800, 580});
    LocalizedText::Set(ui::Label(world, &page, "Title", {0, 520, 800, 44}, "", 28, TextAlign::Center), "CharactersTitle");
    auto& list = world.CreateEntity("List", &page).AddComponent<engine::UIScrollList>();
    list.rect = {30, 90, 320, 420};
    list.spacing = 8;
    auto& preview = world.CreateEntity("Preview", &page).AddComponent<engine::UIFigure>();
    preview.rect = {430, 120, 300, 380};
    auto& selector = page.AddComponent<CharacterSelector>();
    selector.list = &list;
    selector.preview = &preview;
    selector.panel = &page;
    selector.status = &ui::Label(world, &page, "Status", {30, 30, 560, 40}, "", 16);
    auto& close = ui::Button(world, &page, "Close", {620, 20, 140, 44}, "", [&page] { ui::ShowPanel(page, false); });
    LocalizedText::Set(*ui::Caption(close), "CloseButton");
    return selector;
}

}  // namespace VlmTorvan
