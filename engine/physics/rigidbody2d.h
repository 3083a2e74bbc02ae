// Rigidbody2D: puts its entity under 2D physics. Its body moves the entity's transform after
// every fixed step; a transform moved by game code moves the body before the next one.
// Colliders on the entity and its children become part of this body. The body exists from the
// first call or Awake, takes part while the component is enabled and active, and goes with it.
// Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/physics/physics_body.h"

namespace engine {

class Physics2D;

class Rigidbody2D : public Component {
  public:
    BodyType bodyType() const { return Body().type(); }
    void SetBodyType(BodyType type) { Body().SetType(type); }
    bool isKinematic() const { return bodyType() == BodyType::Kinematic; }
    void SetKinematic(bool kinematic) {
        SetBodyType(kinematic ? BodyType::Kinematic : BodyType::Dynamic);
    }

    Vec2 position() const { return Body().position(); }
    float rotation() const { return Body().rotation(); }
    // Teleports body and transform together.
    void SetPosition(Vec2 position);
    void SetRotation(float degrees);

    Vec2 velocity() const { return Body().velocity(); }
    void SetVelocity(Vec2 velocity) { Body().SetVelocity(velocity); }
    float angularVelocity() const { return Body().angularVelocity(); }
    void SetAngularVelocity(float degreesPerSecond) { Body().SetAngularVelocity(degreesPerSecond); }
    void AddForce(Vec2 force) { Body().AddForce(force); }
    void AddImpulse(Vec2 impulse) { Body().AddImpulse(impulse); }

    float gravityScale() const { return Body().gravityScale(); }
    void SetGravityScale(float scale) { Body().SetGravityScale(scale); }
    float mass() const { return Body().mass(); }
    void SetMass(float mass) { Body().SetMass(mass); }
    bool freezeRotation() const { return Body().fixedRotation(); }
    void SetFreezeRotation(bool freeze) { Body().SetFixedRotation(freeze); }
    float linearDamping() const { return Body().linearDamping(); }
    void SetLinearDamping(float damping) { Body().SetLinearDamping(damping); }
    bool isAwake() const { return Body().isAwake(); }

    // The body in the physics world (made on first use).
    PhysicsBody& Body() const;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class Physics2D;
    // Moves the body where game code put the transform since the last step.
    void PushTransform();
    // Moves the transform where the step put the body.
    void PullTransform();

    mutable PhysicsBody* body_ = nullptr;
    Vec3 writtenPosition_{};
    Quat writtenRotation_{};
};

}  // namespace engine
