/*
 * Builds a small tree of UI pieces for one character and keeps it in step with that character.
 * CreateFloatingBar makes the entities and hands the bar raw pointers to its parts; Start then
 * decides whether the bar is the local player's and may drop the health part. LateUpdate refreshes
 * health and reload and moves the root, so the parts follow through their parent. Owner and
 * manager have to be set before Start runs, because it reads both.
 */
#include "game/floating_bar.h"

#include <algorithm>

#include "engine/entity.h"
#include "engine/render/camera2d.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/display_name.h"
#include "game/game_manager.h"
#include "game/held_weapon.h"
#include "game/player_controller.h"

namespace VlmTorvan {

namespace {
// Canvas units. The rows stack from y 0: slider 0 to 10, health 10 to 18, name 18 to 40.
constexpr float kWidth = 120, kNameHeight = 22, kHealthHeight = 8, kSliderHeight = 10;
}  // namespace

void FloatingBar::Start() {
    PlayerController* pc = owner.Get();
    if (!pc) return;
    // Without a manager there is no localPlayer to compare with, so isLocal alone decides.
    own_ = manager ? pc == manager->localPlayer || (pc->isLocal && pc->isMine) : pc->isLocal;
    if (nameText) {
        nameText->text = ShownName(pc->playerName);
        nameText->color = own_ ? ownColor : engine::Color::White();
    }
    // A missing manager or catalogue counts as "show"; only a loaded match setting can hide the
    // health part.
    const bool showOthers = !manager || !manager->content || manager->content->match.showOtherBars;
    if (!own_ && !showOthers && otherPart) {
        world().Destroy(*otherPart);
        otherPart = nullptr;
        // The fill is a child of the destroyed part, so its pointer goes too; LateUpdate tests it
        // before use.
        healthFill = nullptr;
    }
}

void FloatingBar::LateUpdate() {
    PlayerController* pc = owner.Get();
    if (!pc || pc->isDestroyed() || pc->isDead) {
        world().Destroy(entity());
        return;
    }
    // At least 1, so the division below never meets 0: 30 of 100 health fills 0.3, and health
    // below 0 fills nothing.
    const int maxHealth = std::max(1, pc->data().maxHealth);
    if (healthFill) healthFill->fillAmount = std::clamp(static_cast<float>(pc->health) / maxHealth, 0.0f, 1.0f);
    if (reloadSlider) {
        const HeldWeapon* weapon = pc->weapon.Get();
        // An empty weapon shows no slider even while its cooldown is below 1.
        const bool reloading = own_ && weapon && weapon->cooldown < 1 && weapon->ammo > 0;
        reloadSlider->entity().SetActive(reloading);
        if (reloading) reloadSlider->SetValueWithoutNotify(weapon->cooldown);
    }
    // Over the character's head, on the canvas.
    engine::Camera2D* camera = engine::Camera2D::Main(world());
    // Without a camera the bar keeps its last place, though health and reload above are already
    // refreshed.
    if (!camera) return;
    const engine::Vec2 at = pc->position() + engine::Vec2{0, height};
    engine::UISystem& ui = world().Service<engine::UISystem>();
    const engine::Vec2 screen = camera->WorldToScreenPoint(at);
    // Camera pixels to canvas pixels (the UI may have a canvas size of its own).
    const engine::Vec2 canvas{screen.x * ui.canvasSize.x / camera->pixelSize.x,
                              screen.y * ui.canvasSize.y / camera->pixelSize.y};
    // Centred on the point: canvas x 640 gives a left edge of 580.
    if (auto* element = entity().GetComponent<engine::UIElement>())
        element->rect = {canvas.x - kWidth / 2, canvas.y, kWidth, kNameHeight + kHealthHeight + kSliderHeight};
}

FloatingBar& CreateFloatingBar(engine::Entity& parent, PlayerController& character, GameManager* manager) {
    engine::World& world = parent.world();
    engine::Entity& root = world.CreateEntity("Bar " + character.playerName, &parent);
    auto& frame = root.AddComponent<engine::UIImage>();
    frame.color = engine::Color::Clear();
    frame.rect = {0, 0, kWidth, kNameHeight + kHealthHeight + kSliderHeight};
    auto& bar = root.AddComponent<FloatingBar>();
    bar.owner = &character;
    bar.manager = manager;
    if (manager && manager->content) bar.height = manager->content->hud.floatingBarHeight;

    // The name on a dark band, readable over any sky.
    auto& band = world.CreateEntity("NameBand", &root).AddComponent<engine::UIImage>();
    band.rect = {6, kSliderHeight + kHealthHeight + 1, kWidth - 12, kNameHeight - 2};
    band.color = {0.05f, 0.06f, 0.09f, 0.5f};
    auto& name = world.CreateEntity("Name", &root).AddComponent<engine::UIText>();
    name.rect = {0, kSliderHeight + kHealthHeight, kWidth, kNameHeight};
    name.fontSize = 16;
    name.align = engine::TextAlign::Center;
    bar.nameText = &name;

    engine::Entity& health = world.CreateEntity("Health", &root);
    auto& back = health.AddComponent<engine::UIImage>();
    back.rect = {10, kSliderHeight + 1, kWidth - 20, kHealthHeight - 2};
    back.color = {0.1f, 0.1f, 0.12f, 0.85f};
    auto& fill = world.CreateEntity("Fill", &health).AddComponent<engine::UIImage>();
    // One unit inside the 100 by 6 background on each side, so 98 by 4.
    fill.rect = {1, 1, kWidth - 22, kHealthHeight - 4};
    fill.color = {0.3f, 0.9f, 0.35f, 1};
    bar.otherPart = &health;
    bar.healthFill = &fill;

    engine::Entity& reload = world.CreateEntity("Reload", &root);
    auto& slider = reload.AddComponent<engine::UISlider>();
    slider.rect = {25, 0, kWidth - 50, kSliderHeight};
    // Display only: the slider takes no pointer input.
    slider.raycastTarget = false;
    slider.interactable = false;
    // Hidden until LateUpdate finds a reload.
    reload.SetActive(false);
    bar.reloadSlider = &slider;
    return bar;
}

}  // namespace VlmTorvan
