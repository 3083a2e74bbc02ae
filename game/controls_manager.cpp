/*
 * Merges the keyboard and mouse or the on-screen sticks into one set of public fields, the source
 * chosen each frame by touchControls. Awake must run first, since it fetches the input service
 * that Update and LateUpdate use without a check. Update then fills movement, jump, scoreboard and
 * aim, while strike, throw and emote presses are asked of the input service directly, whatever
 * touchControls says.
 */
#include "game/controls_manager.h"

#include "engine/input/input.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"

namespace VlmTorvan {

namespace {
float Sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }
}  // namespace

float Joystick::x() const { return stick ? stick->x() : 0; }
float Joystick::y() const { return stick ? stick->y() : 0; }
float Joystick::magnitude() const { return stick ? stick->magnitude() : 0; }
bool Joystick::pressed() const { return stick && stick->pressed(); }

void ControlsManager::Awake() {
    input_ = &world().Service<engine::Input>();
    input_->BindButton("Jump", {engine::Key::Space, engine::Key::W});
    input_->BindButton("Fire1", {engine::Key::Mouse0});
    input_->BindButton("Fire2", {engine::Key::Mouse1, engine::Key::F});
    input_->BindButton("Fire3", {engine::Key::Mouse2, engine::Key::G});
}

void ControlsManager::Update() {
    if (touchControls) {
        horizontal = moveStick.x();
        vertical = moveStick.y();
        // Raw values are the bare direction with no dead zone: a stick at 0.1 gives 1, one at -0.1
        // gives -1.
        rawHorizontal = Sign(horizontal);
        rawVertical = Sign(vertical);
        // The Jump button works beside the stick's jump.
        jump = jumpButton_ ||
               (stickJump && vertical >= stickJumpHeight && moveStick.magnitude() >= stickJumpDistance);
        showScoreboard = scoreboardButton_;
    } else {
        horizontal = input_->GetAxis("Horizontal");
        vertical = input_->GetAxis("Vertical");
        rawHorizontal = input_->GetAxisRaw("Horizontal");
        rawVertical = input_->GetAxisRaw("Vertical");
        jump = input_->GetButton("Jump");
        showScoreboard = input_->GetKey(engine::Key::Tab);
    }
    // Aim comes from the stick in both modes, so it stays 0 on desktop when none is attached.
    aimX = aimStick.x();
    aimY = aimStick.y();
}

void ControlsManager::LateUpdate() {
    // A click on the HUD (a button, the menu) is not a shot.
    fire = touchControls ? aimStick.magnitude() >= fireThreshold && aimStick.pressed()
                         : input_->GetButton("Fire1") && !world().Service<engine::UISystem>().IsPointerOverUI();
}

bool ControlsManager::StrikePressed() const { return input_ && input_->GetButtonDown("Fire2"); }
bool ControlsManager::ThrowPressed() const { return input_ && input_->GetButtonDown("Fire3"); }
// The index is 0-based, so 0 is the key 1; anything outside 0..2 gives false before the table is
// read.
bool ControlsManager::EmoteKey(int index) const {
    static constexpr engine::Key keys[] = {engine::Key::Alpha1, engine::Key::Alpha2, engine::Key::Alpha3};
    return input_ && index >= 0 && index < 3 && input_->GetKeyDown(keys[index]);
}

}  // namespace VlmTorvan
