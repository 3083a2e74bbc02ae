#pragma once
// Developer tools for the platform account (only with --dev-tools, never in a player's
// menus): the user's custom data, friends, scores, achievements and news, each written into
// one output label. The back-end still refuses to change the server-owned keys.

#include "engine/component.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"

namespace VlmTorvan {

class AccountTools : public engine::Component {
  public:
    engine::UIText* output = nullptr;
    engine::UIInputField* key = nullptr;    // a data key, user name, score or achievement id
    engine::UIInputField* value = nullptr;  // a data value or progress

    void NewsLoad();
    void CustomDataLoad();
    void CustomDataPost();
    void UserFriends();
    void UserFriendsAdd();
    void UserFriendsRemove();
    void LeaderboardsScores();
    void LeaderboardsPost();
    void AchievementsLoad();
    void AchievementsPost();

  private:
    void Say(std::string text);
};

void BuildDevTools(engine::World& world, engine::Entity& parent);

}  // namespace VlmTorvan
