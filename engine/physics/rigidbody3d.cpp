/*
 * Moves an entity by integrating its own velocities each fixed step, without collision handling.
 * Bodies that stay slow for long enough are put to sleep and skipped until a velocity change or
 * WakeUp.
 */
#include "engine/physics/rigidbody3d.h"

#include "engine/transform.h"
#include "engine/world.h"

namespace engine {

Vec3 Rigidbody::position() const {
    return transform().position();
}
void Rigidbody::SetPosition(Vec3 position) {
    transform().SetPosition(position);
}
Quat Rigidbody::rotation() const {
    return transform().rotation();
}
void Rigidbody::SetRotation(Quat rotation) {
    transform().SetRotation(rotation);
}

void Rigidbody::SetVelocity(Vec3 velocity) {
    velocity_ = velocity;
    WakeUp();
}

void Rigidbody::SetAngularVelocity(Vec3 degreesPerSecond) {
    angularVelocity_ = degreesPerSecond;
    WakeUp();
}

void Rigidbody::AddImpulse(Vec3 impulse) {
    SetVelocity(velocity_ + impulse / mass_);
}

void Rigidbody::SetMass(float mass) {
    // Zero, negative and NaN values are ignored, as AddImpulse divides by the mass.
    if (mass > 0) mass_ = mass;
}

void Rigidbody::Sleep() {
    sleeping_ = true;
    velocity_ = {};
    angularVelocity_ = {};
}

void Rigidbody::WakeUp() {
    sleeping_ = false;
    slowFor_ = 0;
}

void Rigidbody::FixedUpdate() {
    if (isKinematic_ || sleeping_) return;
    auto dt = static_cast<float>(world().time().fixedDeltaTime());
    // Velocity is updated first, so the move below already includes this step's gravity.
    if (useGravity_) velocity_ += gravity * dt;
    Transform& t = transform();
    t.SetPosition(t.position() + velocity_ * dt);
    float turn = angularVelocity_.Length() * dt;
    // The vector's direction is the axis and its length the degrees per second; zero has no axis.
    if (turn > 0) t.SetRotation(Quat::AngleAxis(turn, angularVelocity_) * t.rotation());

    bool slow = velocity_.Length() < kSleepSpeed && angularVelocity_.Length() < kSleepAngularSpeed;
    // A single fast step restarts the count.
    slowFor_ = slow ? slowFor_ + dt : 0;
    if (slowFor_ >= kSleepDelay) Sleep();
}

}  // namespace engine
