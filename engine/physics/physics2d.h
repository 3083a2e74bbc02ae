// Physics2D: the 2D physics of one World, made on first use (World::Service<Physics2D>()).
// Every fixed step, after the components' FixedUpdate, it moves bodies to where game code put
// their transforms, brings colliders in line with their components, steps the PhysicsWorld by
// the fixed delta, moves the transforms of the bodies, and then delivers the step's contacts to
// ContactReceiver2D components. Queries go to physics(); a hit's collider links back to its
// entity and Collider2D component. Main thread only.
#pragma once

#include <vector>

#include "engine/physics/physics_world.h"

namespace engine {

class Collider2D;
class Rigidbody2D;
class World;

class Physics2D {
  public:
    explicit Physics2D(World& world);
    Physics2D(const Physics2D&) = delete;
    Physics2D& operator=(const Physics2D&) = delete;

    PhysicsWorld& physics() { return physics_; }

    // The Collider2D of a query hit, or null for a collider made without a component.
    static Collider2D* ComponentOf(const PhysicsCollider* collider);

    // One fixed step as the frame loop runs it; public for tools and tests.
    void FixedStep();

  private:
    friend class Collider2D;
    friend class Rigidbody2D;
    void Register(Collider2D& collider) { colliders_.push_back(&collider); }
    void Register(Rigidbody2D& body) { bodies_.push_back(&body); }
    void Unregister(Collider2D& collider);
    void Unregister(Rigidbody2D& body);
    void Deliver(const ContactEvent& event);

    World& world_;
    PhysicsWorld physics_;
    std::vector<Collider2D*> colliders_;
    std::vector<Rigidbody2D*> bodies_;
};

}  // namespace engine
