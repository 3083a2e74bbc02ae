#pragma once
// Developer tools for the platform account (only with --dev-tools, never in a player's
// menus): the user's custom data, friends, scores, achievements, mail, files and news, each
// written into
// one output label. The back-end still refuses to change the server-owned keys.

#include <functional>

#include "engine/component.h"
#include "platform/protocol/crypto.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"

namespace VlmTorvan {

class VelmoraUser;

class AccountTools : public engine::Component {
  public:
    engine::UIText* output = nullptr;
    engine::UIInputField* key = nullptr;    // a data key, user name, score or achievement id
    engine::UIInputField* value = nullptr;  // a data value, progress or a mail's subject
    engine::UIInputField* message = nullptr;  // a mail's text
    // The current frame as PNG bytes (empty when there is no picture).
    std::function<Velmora::Bytes()> screenshot;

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
    void MessagesLoad();
    void MessagesPost();
    void UserFilesLoad();
    void UserFilesUpload();

  private:
    void Say(std::string text);
    void SayList(const std::string& lines);  // "List is empty" for none
    // The logged-in account; none (and said so) when nobody is logged in.
    VelmoraUser* LoggedIn();
    // Says "Loading..." and makes a request's callback of `answer`, which gets this page and
    // the callback's arguments; it does not run once the page is gone (the screens were rebuilt).
    template <class Answer>
    auto Request(Answer answer);
};

AccountTools& BuildDevTools(engine::World& world, engine::Entity& parent);

}  // namespace VlmTorvan
