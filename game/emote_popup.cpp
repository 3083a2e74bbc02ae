/*
 * Draws a speech bubble with an emote picture beside a character, and builds the menu whose
 * buttons pick an emote. CreateEmotePopup wires the popup and its hidden bubble child; Show opens
 * the bubble and schedules DoneShow, which just sets closing. Update then does the rest each
 * frame: it steps the scale up or down, places and mirrors the bubble, and calls Hide once the
 * scale is back at 0. Hiding switches off the bubble child and not the popup's own entity, because
 * Update has to run on to count busyTime down.
 */
#include "game/emote_popup.h"

#include <algorithm>

#include "engine/entity.h"
#include "engine/render/camera2d.h"
#include "engine/render/icon_renderer2d.h"
#include "engine/render/visual2d.h"
#include "engine/transform.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/game_manager.h"
#include "game/player_controller.h"

namespace VlmTorvan {

namespace {

constexpr float kBubbleRadius = 0.7f;

// The bubble: a white disc with a dark ring and a tail toward the speaker, at the entity's
// place and scale.
class BubbleShape : public engine::Visual2D {
  public:
    void Draw(engine::DrawContext& draw) const override {
        const engine::Vec3 at = transform().position();
        const engine::Vec3 scale = transform().localScale();
        // The radius follows scale.y, since scale.x carries the sign of the mirroring.
        const float r = kBubbleRadius * std::abs(scale.y);
        if (r <= 0.01f) return;
        const engine::Vec2 c{at.x, at.y};
        const float side = scale.x < 0 ? 1.0f : -1.0f;  // the tail points back to the speaker
        draw.FilledPolygon({c + engine::Vec2{side * r * 0.2f, -r * 0.6f}, c + engine::Vec2{side * r * 0.9f, -r * 1.35f},
                            c + engine::Vec2{side * r * 0.65f, -r * 0.4f}},
                           {0.1f, 0.1f, 0.12f, 1});
        draw.FilledCircle(c, r * 1.08f, {0.1f, 0.1f, 0.12f, 1});
        draw.FilledCircle(c, r, engine::Color::White());
    }
};

}  // namespace

void EmotePopup::Start() {
    if (bubble) bubble->SetActive(false);
    PlayerController* pc = owner.Get();
    // The manager learns its local character a step later than the character may appear.
    isOwn = pc && ((manager && pc == manager->localPlayer) || (pc->isLocal && pc->isMine));
}

void EmotePopup::Show(int emote) {
    if (emote < 0 || static_cast<size_t>(emote) >= emotes.size()) return;
    if (bubble) bubble->SetActive(true);
    closing = false;
    if (picture) picture->icon = emotes[static_cast<size_t>(emote)];
    busyTime = showTime;
    // A second Show can come while the first close is pending. With displayTime 3 and another
    // emote at 2.5 seconds, the old timer would close the new picture after half a second.
    CancelInvoke("DoneShow");
    Invoke("DoneShow", displayTime, [this] { DoneShow(); });
}

void EmotePopup::Hide() {
    if (bubble) bubble->SetActive(false);
    scale_ = 0;
}

void EmotePopup::DoneShow() { closing = true; }

void EmotePopup::Update() {
    PlayerController* pc = owner.Get();
    // The popup is not a child of the character's entity, so it has to watch the owner and remove
    // itself.
    if (!pc || pc->isDestroyed()) {
        world().Destroy(entity());
        return;
    }
    const float dt = static_cast<float>(world().time().deltaTime());
    busyTime -= dt;
    if (!bubble || !bubble->activeSelf()) return;
    // At 6 per second the bubble opens or closes in a sixth of a second. A Show during closing
    // grows it again from the current scale, without a jump.
    scale_ = std::clamp(scale_ + (closing ? -dt : dt) * 6, 0.0f, 1.0f);
    if (closing && scale_ <= 0) {
        Hide();
        return;
    }
    float facing = 1;
    if (!isOwn) {
        if (engine::Camera2D* camera = engine::Camera2D::Main(world())) {
            const float screenX = camera->WorldToScreenPoint(pc->position()).x;
            // On a view 1920 pixels wide with no margin the split is at 960: a character at 600
            // gets its bubble on the right, one at 1300 on the left. The local character's bubble
            // keeps facing 1.
            facing = screenX < (camera->pixelSize.x - screenMargin.x) * 0.5f ? 1.0f : -1.0f;
        }
    }
    const engine::Vec2 at = pc->position() + engine::Vec2{offset.x * facing, offset.y};
    bubble->transform().SetPosition({at.x, at.y, 0});
    bubble->transform().SetLocalScale({facing * scale_, scale_, 1});
    anchor = at + engine::Vec2{flipOffset.x * facing * scale_, flipOffset.y * scale_};
}

EmotePopup& CreateEmotePopup(engine::World& world, PlayerController& character, GameManager* manager) {
    engine::Entity& root = world.CreateEntity("Emote " + character.playerName);
    auto& popup = root.AddComponent<EmotePopup>();
    popup.owner = &character;
    popup.manager = manager;
    engine::Entity& bubble = world.CreateEntity("Bubble", &root);
    bubble.AddComponent<BubbleShape>().sortingOrder = 20;
    auto& picture = bubble.AddComponent<engine::IconRenderer2D>();
    picture.sortingOrder = 21;
    picture.size = kBubbleRadius * 1.5f;  // the bubble's scale mirrors and opens it
    popup.bubble = &bubble;
    popup.picture = &picture;
    // Without content the emote list stays empty, and Show then ignores every index.
    if (manager && manager->content) {
        for (const Emote& emote : manager->content->emotes) popup.emotes.push_back(emote.picture);
        popup.showTime = manager->content->hud.emoteShowTime;
        popup.displayTime = manager->content->hud.emoteDisplayTime;
    }
    if (!popup.emotes.empty()) picture.icon = popup.emotes.front();
    bubble.SetActive(false);  // until an emote opens it
    return popup;
}

void EmoteMenu::ToggleMenu() { entity().SetActive(!entity().activeSelf()); }

bool EmoteMenu::isShown() const { return entity().activeSelf(); }

EmoteMenu& CreateEmoteMenu(engine::Entity& parent, const std::vector<std::string>& pictures, engine::Vec2 at,
                           std::function<void(int emote)> doEmote) {
    engine::World& world = parent.world();
    constexpr float kSide = 64, kGap = 8;
    engine::Entity& root = world.CreateEntity("EmoteMenu", &parent);
    auto& frame = root.AddComponent<engine::UIImage>();
    // Each button takes its side plus one gap, with one more gap at the end: three pictures give 3
    // * 72 + 8 = 224 by 80.
    frame.rect = {at.x, at.y, pictures.size() * (kSide + kGap) + kGap, kSide + 2 * kGap};
    frame.color = {0.08f, 0.09f, 0.12f, 0.8f};
    auto& menu = root.AddComponent<EmoteMenu>();
    menu.doEmote = std::move(doEmote);
    for (size_t i = 0; i < pictures.size(); ++i) {
        engine::Entity& item = world.CreateEntity("Emote" + std::to_string(i + 1), &root);
        auto& button = item.AddComponent<engine::UIButton>();
        button.rect = {kGap + i * (kSide + kGap), kGap, kSide, kSide};
        EmoteMenu* owner = &menu;
        const int emote = static_cast<int>(i);
        // Captured by value, as the loop's locals are gone when a click comes. The menu is open
        // when a click lands, so the toggle closes it.
        button.onClick.AddListener([owner, emote] {
            if (owner->doEmote) owner->doEmote(emote);
            owner->ToggleMenu();
        });
        auto& icon = world.CreateEntity("Picture", &item).AddComponent<engine::UIImage>();
        icon.rect = {6, 6, kSide - 12, kSide - 12};
        icon.sprite = pictures[i];
    }
    root.SetActive(false);
    return menu;
}

}  // namespace VlmTorvan
