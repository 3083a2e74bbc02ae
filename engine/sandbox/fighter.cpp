/*
 * Turns input into movement, facing, animation and sound for one character. The fixed step probes
 * for ground and sets the body's velocity; the frame update reads the resulting grounded_ to
 * choose animator flags and speed. Without a body the fixed step does nothing, while a missing
 * animator or audio source just drops its part.
 */
#include "engine/sandbox/fighter.h"

#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/entity.h"
#include "engine/input/input.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/plane_math.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/animator.h"
#include "engine/world.h"

namespace engine {

void Fighter::Awake() {
    body_ = entity().GetComponent<Rigidbody2D>();
    animator_ = entity().GetComponent<Animator>();
    audio_ = entity().GetComponent<AudioSource>();
}

void Fighter::FixedUpdate() {
    if (!body_) return;
    Input& input = world().Service<Input>();
    PhysicsWorld& physics = world().Service<Physics2D>().physics();

    // Standing on anything that is not ourselves.
    Vec2 feet = Xy(transform().position()) + groundCheckOffset;
    // At scale 1 the default probe is centred on the bottom edge of the 1.8 high box from
    // BuildFighter, so it overlaps the fighter's own collider.
    grounded_ = false;
    for (PhysicsCollider* collider :
         physics.OverlapCircleAll(feet, groundCheckRadius, {.hitTriggers = false})) {
        if (collider->entity() != &entity()) grounded_ = true;
    }
    // Plays on the change only; the first contact after spawning counts as a landing too.
    if (grounded_ && !wasGrounded_ && audio_) audio_->PlayOneShot(StockClip("land"), 0.5f);
    wasGrounded_ = grounded_;

    Vec2 velocity = body_->velocity();
    // Only x is replaced, so falling and jumping carry on in y.
    velocity.x = input.GetAxisRaw("Horizontal") * moveSpeed;
    if (grounded_ && input.GetButtonDown("Jump")) {
        velocity.y = jumpSpeed;
        ++jumps_;
        if (audio_) audio_->PlayOneShot(StockClip("jump"));
    }
    body_->SetVelocity(velocity);
}

void Fighter::Update() {
    Input& input = world().Service<Input>();
    float run = input.GetAxisRaw("Horizontal");
    if (run != 0) {
        Vec3 scale = transform().localScale();
        // Taking the absolute value first keeps a figure already facing left from flipping back
        // every frame.
        scale.x = std::abs(scale.x) * (run < 0 ? -1.0f : 1.0f);
        transform().SetLocalScale(scale);
    }
    if (!animator_) return;
    animator_->SetBool("Moving", run != 0);
    animator_->SetBool("Falling", !grounded_);
    animator_->speed = run != 0 && grounded_ ? std::abs(run) : 1;
    if (input.GetButtonDown("Fire1")) {
        animator_->Play("MeleeAttack", 0.3f);
        if (audio_) audio_->PlayOneShot(StockClip("swing"));
    }
}

}  // namespace engine
