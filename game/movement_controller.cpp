/*
 * Turns the input into a horizontal speed in two stages. Update works out move.x each frame and
 * then refreshes the ground state, so steering uses the ground found by the previous check.
 * FixedUpdate passes move.x on to the body and leaves the vertical speed as it is.
 */
#include "game/movement_controller.h"

#include <cmath>

#include "engine/entity.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/combat_math.h"

namespace VlmTorvan {

void MovementController::Update() {
    const float dt = static_cast<float>(world().time().deltaTime());
    if (isMine) {
        if (grounded) {
            move.x = input;
        } else {
            // Air control fades by one unit per second.
            const float current = input != 0 ? input : move.x;
            // The bound at 0 keeps the fade from turning into a push the other way. With the input
            // released, a move.x of 1 is down to 0.5 after half a second.
            move.x = current > 0 ? std::max(0.0f, current - dt) : std::min(0.0f, current + dt);
        }
    } else if (body) {
        body->SetMass(1000);
        body->SetGravityScale(0);
    }
    CheckGround();
}

void MovementController::CheckGround() {
    canJump = true;
    grounded = false;
    engine::QueryFilter filter;
    const engine::Vec2 at = Flat(transform().position()) + groundCheckOffset;
    for (engine::PhysicsCollider* collider :
         world().Service<engine::Physics2D>().physics().OverlapCircleAll(at, groundCheckRadius, filter)) {
        // Looked at before triggers are skipped; a pad that is a trigger would otherwise go
        // unnoticed.
        if (collider->tag() == "JumpPad") canJump = false;
        // Triggers (pickups, the dead zone, pads) are not ground; nor is the character itself.
        if (collider->isTrigger()) continue;
        bool own = false;
        // Walks up the parents so that colliders on the character's child entities also count as
        // its own.
        for (engine::Entity* e = collider->entity(); e; e = e->parent()) own = own || e == &entity();
        if (!own) grounded = true;
    }
}

void MovementController::FixedUpdate() {
    if (!isMine || !body) return;
    // With a moveSpeed of 60 and a move.x of 1 the speed is 60 / 10 = 6.
    body->SetVelocity({move.x * moveSpeed / 10, body->velocity().y});
}

void MovementController::Jump() {
    // Replaces the vertical speed instead of adding to it, so a fall under way does not weaken the
    // jump.
    if (body) body->SetVelocity({body->velocity().x, jumpForce});
    canJump = false;
}

}  // namespace VlmTorvan
