/*
 * Builds the menu and keeps it current by polling: while a user is logged in, each Update copies
 * that user's values into the labels, so a changed value needs no event. Most labels are found by
 * entity path, which ties the names given in BuildMainMenu to the paths used in Update. Enabling
 * the menu closes its pages and asks for the news two seconds later; losing the user switches the
 * menu off. BuildMainMenu has to run first, since AddBanPanel fills in the menu it returns.
 */
#include "shell/main_menu.h"

#include <fmt/format.h>

#include "engine/world.h"
#include "game/game_context.h"
#include "game/shop_rules.h"
#include "platform/news.h"
#include "shell/account_session.h"
#include "shell/figure_preview.h"
#include "shell/localized_text.h"
#include "shell/news_text.h"
#include "shell/login_scene.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

// The path is relative to the menu's own entity. A missing child, or one without a UIText, is
// skipped silently, so a label renamed in BuildMainMenu stops updating without an error.
void AnaMenuPage::SetText(const char* path, std::string text) {
    if (engine::Entity* e = entity().FindChild(path))
        if (auto* label = e->GetComponent<engine::UIText>()) label->text = std::move(text);
}

void AnaMenuPage::OnEnable() {
    OpenPage("");
    Invoke("NewsCount", 2.0, [this] { NewsCount(); });
}

void AnaMenuPage::Update() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    // The code below dereferences the user, so the return is needed even though the entity is
    // switched off here.
    if (!user) {
        entity().SetActive(false);
        return;
    }
    SetText("TopBar/ProfileID", "#" + user->id());
    SetText("TopBar/ProfileNAME", user->publicName());
    SetText("TopBar/ElmasAmount", std::to_string(user->elmas()));
    SetText("TopBar/AltinAmount", std::to_string(user->altin()));
    // The back-end keeps rank points at 0 or more; a negative value read here still shows "?".
    SetText("TopBar/LeagueText", RankName(world().Service<GameContext>().content().progress, user->rutbePoint()));
    // Only a positive ranking counts as a place: 12 shows as "#12", while 0 or less shows "-".
    SetText("TopBar/RankText", user->toplamSiralama() > 0 ? "#" + std::to_string(user->toplamSiralama()) : "-");
    SetText("TopBar/HonorPointText", std::to_string(user->honorPoint()));

    const int gate = world().Service<GameContext>().content().progress.honorGate;
    // Reaching the gate is enough: with a gate of 100, 99 points show " 99 / 100" and keep the
    // lock, while 100 points clear the text and enable the button.
    const bool open = user->honorPoint() >= gate;
    if (engine::Entity* e = entity().FindChild("InfoMMClosed")) {
        auto& label = *e->GetComponent<engine::UIText>();
        if (open) LocalizedText::SetPlain(label, "");
        else LocalizedText::Set(label, "honorPointRequire", fmt::format(" {} / {}", user->honorPoint(), gate));
    }
    if (rankedLock) rankedLock->SetActive(!open);
    if (rankedButton) rankedButton->interactable = open;

    const bool banned = user->banAccount() == 1;
    if (banPanel) banPanel->SetActive(banned);
    if (banReason) banReason->text = banned ? user->banReason() : "";

    if (preview) {
        const Content& content = world().Service<GameContext>().content();
        const int index = user->character();
        // An index outside the catalogue, negative ones included, leaves the figure as it was.
        if (index >= 0 && index < static_cast<int>(content.characters.size()))
            DressPreview(*preview, content, content.characters[static_cast<size_t>(index)], user);
    }
}

void AnaMenuPage::OpenPage(const std::string& name) {
    // Every page is visited, so opening one closes the others, and a name that matches no page
    // closes them all.
    for (engine::Entity* page : pages) ui::ShowPanel(*page, page->name() == name);
}

void AnaMenuPage::NewsCount() {
    if (!news) return;
    AccountSession& session = world().Service<AccountSession>();
    // Returns before the label is touched, so "LoadingPlain" appears only when a request follows.
    if (!session.initialized()) return;
    LocalizedText::Set(*news, "LoadingPlain");
    // The label may be gone by the time the list arrives, so the callback holds a Ref and looks it
    // up again instead of using the raw pointer.
    engine::Ref<engine::UIText> label(news);
    engine::World* w = &world();
    Velmora::News::Load<Velmora::News>(session.manager(), 1, 3, [label, w](Velmora::NewsList<Velmora::News> list) {
        engine::UIText* text = label.Get();
        if (!text) return;
        if (!list.success) {
            LocalizedText::SetPlain(*text, list.error);
            return;
        }
        if (list.items.empty()) {
            LocalizedText::Set(*text, "ListEmpty");
            return;
        }
        LocalizedText::SetPlain(*text, NewsText(w->localization(), list.items));
    });
}

AnaMenuPage& BuildMainMenu(engine::World& world, engine::Entity& area, bool devTools) {
    using engine::TextAlign;
    auto& image = area.AddComponent<engine::UIImage>();
    image.rect = {0, 0, 1280, 720};
    image.color = {0.06f, 0.07f, 0.10f, 1};
    area.AddComponent<engine::CanvasGroup>();
    auto& menu = area.AddComponent<AnaMenuPage>();

    engine::Entity& bar = ui::Panel(world, &area, "TopBar", {0, 650, 1280, 70}, {0.12f, 0.13f, 0.18f, 1});
    ui::Label(world, &bar, "ProfileID", {20, 36, 200, 26}, "", 16).color = ui::kMutedText;
    ui::Label(world, &bar, "ProfileNAME", {20, 8, 260, 30}, "", 22);
    // The amount gets the plain name, because Update looks it up by that; the icon gets "Icon"
    // appended. The text starts at x + 42, 6 units right of the 36 wide icon.
    auto badge = [&](const char* name, float x, const char* sprite, engine::Color color) {
        auto& icon = world.CreateEntity(std::string(name) + "Icon", &bar).AddComponent<engine::UIImage>();
        icon.rect = {x, 17, 36, 36};
        icon.sprite = sprite;
        icon.color = color;
        ui::Label(world, &bar, name, {x + 42, 20, 110, 30}, "", 22).color = color;
    };
    badge("AltinAmount", 300, "coin", ui::kGold);
    badge("ElmasAmount", 460, "gem", ui::kDiamond);
    auto stat = [&](const char* name, const char* key, float x) {
        LocalizedText::Set(ui::Label(world, &bar, std::string(name) + "Title", {x, 38, 150, 24}, "", 14), key);
        ui::Label(world, &bar, name, {x, 8, 150, 30}, "", 22);
    };
    stat("LeagueText", "LeagueTitle", 640);
    stat("RankText", "RankTitle", 800);
    stat("HonorPointText", "HonorTitle", 960);

    auto& preview = world.CreateEntity("Preview", &area).AddComponent<engine::UIFigure>();
    preview.rect = {80, 180, 260, 380};
    menu.preview = &preview;

    // By default a button fills the column from x 420 to 800. Practice and Casual share one row of
    // it, as 420 to 605 and 615 to 800.
    auto button = [&](const char* name, const char* key, float y, std::function<void()> click,
                      float x = 420, float width = 380) -> engine::UIButton& {
        auto& b = ui::Button(world, &area, name, {x, y, width, 56}, "", std::move(click));
        LocalizedText::Set(*ui::Caption(b), key);
        return b;
    };
    // The play functions are tested at the click, so they may be set after the menu is built. The
    // handlers hold a reference to the menu, which must outlive the buttons.
    button("Practice", "PlayPractice", 540, [&menu] { if (menu.playPractice) menu.playPractice(); }, 420, 185);
    button("Casual", "PlayCasual", 540, [&menu] { if (menu.playCasual) menu.playCasual(); }, 615, 185);
    menu.rankedButton = &button("Ranked", "PlayRanked", 470, [&menu] { if (menu.playRanked) menu.playRanked(); });
    auto& lock = world.CreateEntity("RankedLock", &area).AddComponent<engine::UIImage>();
    lock.rect = {740, 480, 36, 36};
    lock.sprite = "lock";
    lock.color = ui::kRed;
    menu.rankedLock = &lock.entity();
    auto& info = ui::Label(world, &area, "InfoMMClosed", {420, 430, 380, 34}, "", 15, TextAlign::Center);
    info.color = ui::kMutedText;
    button("ShopButton", "ShopTitle", 360, [&menu] { menu.OpenPage("Shop"); });
    button("CharactersButton", "CharactersTitle", 290, [&menu] { menu.OpenPage("Characters"); });
    button("SettingsButton", "SettingsTitle", 220, [&menu] { menu.OpenPage("Settings"); });
    button("LeaderboardButton", "LeaderboardTitle", 150, [&menu] { menu.LeaderBoardShow(); });
    engine::World* w = &world;
    button("LogoutButton", "LogoutButton", 80, [w] {
        if (auto* login = w->FindObjectOfType<VelmoraScene>()) login->UserLogout();
    });
    if (devTools) button("DevToolsButton", "DevToolsTitle", 10, [&menu] { menu.OpenPage("DevTools"); });

    engine::Entity& newsBox = ui::Panel(world, &area, "NewsBox", {860, 80, 390, 540});
    LocalizedText::Set(ui::Label(world, &newsBox, "Title", {16, 496, 360, 32}, "", 22), "NewsTitle");
    menu.news = &ui::Label(world, &newsBox, "News", {16, 16, 358, 470}, "", 15);
    menu.news->wrap = true;

    return menu;
}

void AddBanPanel(engine::World& world, engine::Entity& area, AnaMenuPage& menu) {
    using engine::TextAlign;
    // At 650 high the panel ends where the top bar begins, so the bar stays uncovered.
    engine::Entity& ban = ui::Panel(world, &area, "BanPanel", {0, 0, 1280, 650}, {0.25f, 0.02f, 0.02f, 0.97f});
    LocalizedText::Set(ui::Label(world, &ban, "Title", {0, 400, 1280, 50}, "", 30, TextAlign::Center), "BannedTitle");
    menu.banReason = &ui::Label(world, &ban, "BanReason", {0, 330, 1280, 40}, "", 20, TextAlign::Center);
    menu.banPanel = &ban;
    ban.SetActive(false);
}

}  // namespace VlmTorvan
