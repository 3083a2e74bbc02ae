/*
 * Shows the top scores of one board in a single label. Each time the page is enabled it puts up a
 * loading text and asks the platform for the scores, and the answer later replaces that text.
 */
#include "shell/leaderboard_screen.h"

#include <fmt/format.h>

#include "engine/world.h"
#include "shell/account_session.h"
#include "shell/localized_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

void LeaderboardScreen::OnEnable() {
    AccountSession& session = world().Service<AccountSession>();
    if (!rows || !session.authenticated()) return;
    LocalizedText::Set(*rows, "LoadingPlain");
    // The answer can arrive after the label is gone, so the callback holds a reference that then
    // yields null.
    engine::Ref<engine::UIText> label(rows);
    session.platform().LoadScores(code, Velmora::TimeScope::AllTime, 1, 10, [label](const std::vector<Velmora::Score>& scores) {
        engine::UIText* text = label.Get();
        if (!text) return;
        if (scores.empty()) {
            LocalizedText::Set(*text, "ListEmpty");
            return;
        }
        std::string shown;
        // Makes one line per score, such as "1) Ranger: 250", with "?" for a score that has no
        // user.
        for (const Velmora::Score& s : scores)
            shown += fmt::format("{}) {}: {}\n", s.rank, s.user ? s.user->userName() : std::string("?"), s.value());
        LocalizedText::SetPlain(*text, shown);
    });
}

void BuildLeaderboardScreen(engine::World& world, engine::Entity& parent, const std::string& code) {
    engine::Entity& page = ui::Panel(world, &parent, "Leaderboard", {340, 60, 600, 580});
    LocalizedText::Set(ui::Label(world, &page, "Title", {0, 520, 600, 44}, "", 28, engine::TextAlign::Center),
                       "LeaderboardTitle");
    auto& screen = page.AddComponent<LeaderboardScreen>();
    // The code and the label are set after the component is added; until rows is set, OnEnable
    // does nothing.
    screen.code = code;
    screen.rows = &ui::Label(world, &page, "Rows", {40, 90, 520, 420}, "", 20);
    screen.rows->wrap = true;
    auto& close = ui::Button(world, &page, "Close", {420, 20, 140, 44}, "", [&page] { ui::ShowPanel(page, false); });
    LocalizedText::Set(*ui::Caption(close), "CloseButton");
}

}  // namespace VlmTorvan
