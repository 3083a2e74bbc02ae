#pragma once
// The in-game leaderboard page: the top rows of the honour board that the back-end keeps.

#include <string>

#include "engine/component.h"
#include "engine/ui/ui_text.h"

namespace VlmTorvan {

class LeaderboardScreen : public engine::Component {
  public:
    std::string code;
    engine::UIText* rows = nullptr;

  protected:
    void OnEnable() override;
};

void BuildLeaderboardScreen(engine::World& world, engine::Entity& parent, const std::string& code);

}  // namespace VlmTorvan
