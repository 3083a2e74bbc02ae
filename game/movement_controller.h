// MovementController: moves a character's body. The owner steers it (full control on the
// ground, fading control in the air), jumps, and checks the ground; other copies only follow
// the positions they are sent, so their body is heavy and weightless. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {
class Rigidbody2D;
}

namespace VlmTorvan {

class MovementController : public engine::Component {
  public:
    float groundCheckRadius = 0.2f;
    engine::Vec2 groundCheckOffset{0, -0.9f};
    engine::Rigidbody2D* body = nullptr;
    float moveSpeed = 60;
    float jumpForce = 12;
    bool isMine = true;
    bool canJump = true;
    engine::Vec2 move{};
    bool grounded = false;
    float input = 0;

    void InputMovement(float value) { input = value; }
    void Jump();
    // The ground check (each frame; public for the character's first frame and tests).
    void CheckGround();

  protected:
    void Update() override;
    void FixedUpdate() override;
};

}  // namespace VlmTorvan
