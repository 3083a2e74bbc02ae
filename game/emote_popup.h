// EmotePopup: the bubble over a character that shows an emote picture. Show opens it for
// `displayTime` seconds (then DoneShow closes it) and keeps it busy for `showTime`; a bubble
// of another character leans toward the middle of the screen, its picture mirrored to match.
// It goes with its character. Main thread only.
//
// The emote menu: one button per emote picture, each sending that emote through the local
// character; ToggleMenu shows or hides it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"

namespace engine {
class Entity;
class IconRenderer2D;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;
class PlayerController;

class EmotePopup : public engine::Component {
  public:
    std::vector<std::string> emotes;  // picture (icon) names
    float showTime = 2;
    float displayTime = 3;
    engine::Vec2 offset{0.6f, 2.5f};  // above the name bar
    engine::Vec2 screenMargin{0, 0};
    engine::Vec2 flipOffset{0.3f, -0.3f};
    engine::Entity* bubble = nullptr;
    engine::IconRenderer2D* picture = nullptr;
    bool closing = false;  // the "close" flag of the bubble's animation
    engine::Ref<PlayerController> owner;
    engine::Vec2 anchor{};
    float busyTime = 0;
    bool isOwn = false;
    GameManager* manager = nullptr;

    bool isReady() const { return busyTime <= 0; }
    // Shows picture `emote`; an index without a picture is ignored.
    void Show(int emote);
    void Hide();
    void DoneShow();

  protected:
    void Start() override;
    void Update() override;

  private:
    float scale_ = 0;  // the open animation, 0..1
};

// A bubble for `character`, with the content's emote pictures and times.
EmotePopup& CreateEmotePopup(engine::World& world, PlayerController& character, GameManager* manager);

// The emote menu (SampleEmoteMobileMenu): a row of picture buttons, one per emote.
class EmoteMenu : public engine::Component {
  public:
    std::function<void(int emote)> doEmote;
    void ToggleMenu();
    bool isShown() const;
};

// Builds the menu's row of `pictures` under `parent` at `at` (canvas pixels), hidden.
EmoteMenu& CreateEmoteMenu(engine::Entity& parent, const std::vector<std::string>& pictures,
                           engine::Vec2 at, std::function<void(int emote)> doEmote);

}  // namespace VlmTorvan
