// ContactReceiver2D: the contact hooks of a component. Derive a Component from it as well and
// the Physics2D service calls these after each fixed step for the colliders of the component's
// entity, and of colliders on child entities moved by a Rigidbody2D on this entity. Hooks run
// on the main thread, outside the physics step: they may move, create and destroy anything.
#pragma once

#include "engine/math.h"

namespace engine {

class Collider2D;
class Rigidbody2D;

// A solid contact as seen by one side.
struct Collision2D {
    Collider2D* collider = nullptr;       // the other side's collider
    Collider2D* otherCollider = nullptr;  // this side's collider
    Rigidbody2D* rigidbody = nullptr;     // the other side's body, null when static
    Vec2 point{};
    Vec2 normal{};            // from the other side towards this one
    Vec2 relativeVelocity{};  // this side's velocity minus the other's (enter only)
};

class ContactReceiver2D {
  public:
    virtual ~ContactReceiver2D() = default;

    // `other` is the collider that entered, stays in or left a trigger (or the trigger itself,
    // when this side is the one that moved into it).
    virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}
    virtual void OnTriggerStay2D(Collider2D& /*other*/) {}
    virtual void OnTriggerExit2D(Collider2D& /*other*/) {}
    virtual void OnCollisionEnter2D(const Collision2D& /*collision*/) {}
    virtual void OnCollisionExit2D(const Collision2D& /*collision*/) {}
};

}  // namespace engine
