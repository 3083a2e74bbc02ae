/*
 * Builds the touch controls as child entities of one root and connects them to the objects that
 * act on them. Sticks are handed to the controls manager as pointers, hold buttons report both
 * press and release, and tap buttons fire a click. Positions on the right and along the rank rows
 * are derived from the canvas size passed in, so a canvas of another size needs a new build.
 */
#include "game/touch_hud.h"

#include <string>

#include "engine/entity.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"
#include "game/controls_manager.h"
#include "game/emote_popup.h"
#include "game/ui_manager.h"

namespace VlmTorvan {

// The flag changes before the callback runs, so a listener that asks held() gets the new state.
void HoldButton::OnPointerDown(const engine::PointerEvent&) {
    held_ = true;
    if (onHeld) onHeld(true);
}

void HoldButton::OnPointerUp(const engine::PointerEvent&) {
    held_ = false;
    if (onHeld) onHeld(false);
}

namespace {

// The rect is relative to the button, hence the zero origin: only the button's size is taken over.
void Label(engine::Entity& button, const std::string& text, engine::Rect rect) {
    auto& label = button.world().CreateEntity("Label", &button).AddComponent<engine::UIText>();
    label.rect = {0, 0, rect.width, rect.height};
    label.text = text;
    label.fontSize = 20;
    label.align = engine::TextAlign::Center;
}

// Draws like a button (the painter knows buttons): a plate under the hold button.
void Plate(engine::Entity& e, engine::Rect rect) {
    auto& plate = e.world().CreateEntity("Plate", &e).AddComponent<engine::UIImage>();
    plate.rect = {0, 0, rect.width, rect.height};
    plate.color = {0.25f, 0.28f, 0.34f, 0.85f};
}

}  // namespace

TouchHud BuildTouchHud(engine::Entity& parent, engine::Vec2 pixels, ControlsManager& controls, UIManager& hud,
                       EmoteMenu* emotes) {
    engine::World& world = parent.world();
    const auto& texts = world.localization();
    TouchHud touch;
    engine::Entity& root = world.CreateEntity("Touch", &parent);
    touch.root = &root;
    const float w = pixels.x, h = pixels.y;

    auto stick = [&](const char* name, float x) -> engine::UIJoystick& {
        auto& s = world.CreateEntity(name, &root).AddComponent<engine::UIJoystick>();
        s.rect = {x, 30, 200, 200};
        s.radius = 80;
        return s;
    };
    // Also switches off the Escape and T shortcuts in UIManager::Update, which the Menu and Emote
    // buttons replace.
    controls.touchControls = true;
    controls.moveStick.stick = &stick("MoveStick", 40);
    // The stick is 200 wide, so w - 240 leaves 40 at the right edge, mirroring the move stick: on
    // a width of 1280 it spans 1040 to 1240.
    controls.aimStick.stick = &stick("AimStick", w - 240);

    auto hold = [&](const char* name, const std::string& text, engine::Rect rect, std::function<void(bool)> held) {
        engine::Entity& e = world.CreateEntity(name, &root);
        auto& button = e.AddComponent<HoldButton>();
        button.rect = rect;
        button.onHeld = std::move(held);
        Plate(e, rect);
        Label(e, text, rect);
    };
    auto tap = [&](const char* name, const std::string& text, engine::Rect rect, std::function<void()> press) {
        engine::Entity& e = world.CreateEntity(name, &root);
        auto& button = e.AddComponent<engine::UIButton>();
        button.rect = rect;
        button.onClick.AddListener(std::move(press));
        Label(e, text, rect);
    };
    // The callbacks outlive this call, so they capture pointers by value. The controls, the HUD
    // and the emote menu must live as long as the buttons do.
    ControlsManager* c = &controls;
    UIManager* ui = &hud;
    // Thumb reach around the aim stick; the rarer buttons under the rank rows.
    hold("Jump", texts.Get("HudJump"), {w - 370, 40, 110, 64}, [c](bool held) { c->Jump(held); });
    tap("Melee", texts.Get("HudMelee"), {w - 370, 120, 110, 64}, [ui] { ui->MeleeAttack(); });
    tap("Grenade", texts.Get("HudGrenade"), {w - 230, 250, 110, 56}, [ui] { ui->ThrowGrenade(); });
    tap("Menu", texts.Get("HudMenu"), {16, h - 200, 110, 50}, [ui] { ui->ShowMenu(!ui->menuOpen); });
    hold("Scoreboard", texts.Get("HudBoard"), {136, h - 200, 110, 50}, [c](bool held) { c->ShowScoreBoard(held); });
    if (emotes) tap("Emote", texts.Get("HudEmote"), {256, h - 200, 130, 50}, [emotes] { emotes->ToggleMenu(); });
    return touch;
}

}  // namespace VlmTorvan
