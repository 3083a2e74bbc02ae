// PhysicsBody: a rigid body of the 2D world — static level geometry, kinematic movers or dynamic
// bodies under gravity, contacts, forces and impulses — and the owner of its colliders.
// Created and owned by a PhysicsWorld (CreateBody / DestroyBody); the reference stays valid
// until then. Main thread only. Values that are not finite are refused with
// std::invalid_argument, so one bad number cannot poison the whole world.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/physics_collider.h"
#include "engine/physics/physics_types.h"

class b2Body;

namespace engine {

class PhysicsWorld;

class PhysicsBody {
  public:
    PhysicsBody(const PhysicsBody&) = delete;
    PhysicsBody& operator=(const PhysicsBody&) = delete;
    ~PhysicsBody();

    uint32_t id() const { return id_; }
    PhysicsWorld& world() const { return *world_; }
    Entity* entity() const { return entity_; }

    BodyType type() const;
    void SetType(BodyType type);

    Vec2 position() const;
    float rotation() const;  // degrees
    // Moves the body at once (no sweep) and wakes it: what a teleport or a respawn wants.
    void SetPosition(Vec2 position);
    void SetRotation(float degrees);

    Vec2 velocity() const;
    void SetVelocity(Vec2 velocity);
    float angularVelocity() const;  // degrees per second
    void SetAngularVelocity(float degreesPerSecond);

    // Forces act over the next step; impulses change the velocity at once. Both wake the body
    // and do nothing to static or kinematic ones.
    void AddForce(Vec2 force);
    void AddImpulse(Vec2 impulse);
    void AddImpulseAtPoint(Vec2 impulse, Vec2 worldPoint);

    float gravityScale() const;
    void SetGravityScale(float scale);
    float linearDamping() const;
    void SetLinearDamping(float damping);
    bool fixedRotation() const;
    void SetFixedRotation(bool fixed);
    bool bullet() const;
    void SetBullet(bool bullet);

    // Mass of a dynamic body: from its colliders' densities until set here (> 0), then kept
    // across collider changes. 0 for static and kinematic bodies.
    float mass() const;
    void SetMass(float mass);
    // Back to the mass the colliders give.
    void ResetMass();

    // A disabled body takes no part in the simulation, contacts or queries.
    bool enabled() const;
    void SetEnabled(bool enabled);
    bool isAwake() const;
    void WakeUp();

    // Throws std::invalid_argument for an invalid shape or layer.
    PhysicsCollider& CreateCollider(const ColliderDef& def);
    // The collider must belong to this body; touching contacts end without events.
    void DestroyCollider(PhysicsCollider& collider);
    const std::vector<std::unique_ptr<PhysicsCollider>>& colliders() const { return colliders_; }

    b2Body& b2() const { return *body_; }

  private:
    friend class PhysicsWorld;
    friend class PhysicsCollider;
    PhysicsBody(PhysicsWorld& world, uint32_t id, const BodyDef& def);
    void ApplyMassOverride();

    PhysicsWorld* world_;
    uint32_t id_;
    Entity* entity_;
    b2Body* body_ = nullptr;
    float massOverride_ = 0;
    std::vector<std::unique_ptr<PhysicsCollider>> colliders_;
};

}  // namespace engine
