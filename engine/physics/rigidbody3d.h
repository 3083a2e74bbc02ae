// Rigidbody: a minimal 3D rigid body for entities that move in 3D without colliding — what the
// networked state of a 3D body needs (position, rotation, linear and angular velocity,
// kinematic and sleeping flags). Each fixed step a dynamic, awake body integrates gravity and
// its velocities into the entity's transform. A body slower than the sleep thresholds for
// kSleepDelay seconds falls asleep; setting a velocity or adding a force wakes it.
// Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Rigidbody : public Component {
  public:
    static constexpr float kSleepSpeed = 0.005f;       // units per second
    static constexpr float kSleepAngularSpeed = 0.5f;  // degrees per second
    static constexpr float kSleepDelay = 0.5f;         // seconds

    Vec3 position() const;
    void SetPosition(Vec3 position);
    Quat rotation() const;
    void SetRotation(Quat rotation);

    Vec3 velocity() const { return velocity_; }
    void SetVelocity(Vec3 velocity);
    // Degrees per second about each axis.
    Vec3 angularVelocity() const { return angularVelocity_; }
    void SetAngularVelocity(Vec3 degreesPerSecond);
    void AddImpulse(Vec3 impulse);

    float mass() const { return mass_; }
    // Values <= 0 are ignored.
    void SetMass(float mass);
    bool isKinematic() const { return isKinematic_; }
    void SetKinematic(bool kinematic) { isKinematic_ = kinematic; }
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool use) { useGravity_ = use; }
    Vec3 gravity{0, -9.81f, 0};

    bool IsSleeping() const { return sleeping_; }
    // Stops the body until something wakes it.
    void Sleep();
    void WakeUp();

  protected:
    void FixedUpdate() override;

  private:
    Vec3 velocity_{};
    Vec3 angularVelocity_{};
    float mass_ = 1;
    bool isKinematic_ = false;
    bool useGravity_ = true;
    bool sleeping_ = false;
    float slowFor_ = 0;
};

}  // namespace engine
