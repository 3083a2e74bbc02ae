// ControlsManager: the local player's controls, from the keyboard and mouse or from the
// on-screen sticks and buttons. Desktop keys: A/D or the arrows run, Space or W jumps, the
// mouse aims, the left button fires, the right button or F strikes, the middle button or G
// throws, Tab shows the scoreboard, 1-3 send emotes. `fire` is settled after every frame update,
// so that a press on a stick counts in the same frame. Main thread only.
#pragma once

#include "engine/component.h"

namespace engine {
class Input;
class UIJoystick;
}  // namespace engine

namespace VlmTorvan {

// The game's view of an on-screen stick: -1..1 per axis, 0..1 magnitude, pressed.
class Joystick {
  public:
    engine::UIJoystick* stick = nullptr;
    float x() const;
    float y() const;
    float magnitude() const;
    bool pressed() const;
};

class ControlsManager : public engine::Component {
  public:
    bool touchControls = false;
    Joystick moveStick, aimStick;
    float fireThreshold = 0.5f;
    bool stickJump = true;
    float stickJumpHeight = 0.6f;
    float stickJumpDistance = 0.7f;

    float horizontal = 0, vertical = 0, rawHorizontal = 0, rawVertical = 0;
    bool jump = false, fire = false;
    float aimX = 0, aimY = 0;
    bool showScoreboard = false;

    void Jump(bool held) { jumpButton_ = held; }
    void ShowScoreBoard(bool shown) { scoreboardButton_ = shown; }

    // Pressed since the last fixed step (read by the character in its step).
    bool StrikePressed() const;
    bool ThrowPressed() const;
    bool EmoteKey(int index) const;

  protected:
    void Awake() override;
    void Update() override;
    void LateUpdate() override;

  private:
    engine::Input* input_ = nullptr;
    bool jumpButton_ = false, scoreboardButton_ = false;
};

}  // namespace VlmTorvan
