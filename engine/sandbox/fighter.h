// Fighter: the sandbox's playable stick figure. Each fixed step it reads the "Horizontal" axis
// and the "Jump" button, checks for ground under its feet, and drives its Rigidbody2D; each
// frame it turns to face where it runs, sets its Animator's flags and strikes on "Fire1".
// Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Animator;
class AudioSource;
class Rigidbody2D;

class Fighter : public Component {
  public:
    float moveSpeed = 6;
    float jumpSpeed = 9;
    float groundCheckRadius = 0.2f;
    Vec2 groundCheckOffset{0, -0.9f};

    bool grounded() const { return grounded_; }
    int jumps() const { return jumps_; }

  protected:
    void Awake() override;
    void FixedUpdate() override;
    void Update() override;

  private:
    Rigidbody2D* body_ = nullptr;
    Animator* animator_ = nullptr;
    AudioSource* audio_ = nullptr;
    bool grounded_ = false;
    bool wasGrounded_ = false;
    int jumps_ = 0;
};

}  // namespace engine
