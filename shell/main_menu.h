#pragma once
// The main menu a logged-in player sees between matches: profile id and name, currencies,
// league, ranking and honour, the ranked lock below the honour gate, the ban panel, the news
// box, and the buttons to the other pages (shop, characters, settings, leaderboard) and to
// play. Every value comes from the local user as the back-end last answered it.

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/render/ui_figure.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"

namespace VlmTorvan {

class AnaMenuPage : public engine::Component {
  public:
    engine::UIText* news = nullptr;
    engine::Entity* banPanel = nullptr;
    engine::Entity* rankedLock = nullptr;
    engine::UIText* banReason = nullptr;
    engine::UIButton* rankedButton = nullptr;
    engine::UIFigure* preview = nullptr;
    // The pages opened from the menu, by the name of their entity.
    std::vector<engine::Entity*> pages;
    std::string leaderboardCode = "honor";
    std::function<void()> playPractice, playCasual, playRanked;

    // Shows one page (or none with an empty name) over the menu.
    void OpenPage(const std::string& name);
    void NewsCount();
    void LeaderBoardShow() { OpenPage("Leaderboard"); }

  protected:
    void OnEnable() override;
    void Update() override;

  private:
    void SetText(const char* path, std::string text);
};

// Builds the menu under `area` (the login scene's logged-in area).
AnaMenuPage& BuildMainMenu(engine::World& world, engine::Entity& area, bool devTools);
// The ban panel over everything of the menu; added after the pages.
void AddBanPanel(engine::World& world, engine::Entity& area, AnaMenuPage& menu);

}  // namespace VlmTorvan
