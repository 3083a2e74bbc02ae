// PhysicsWorld: a 2D rigid-body world over Box2D — bodies and their colliders, a fixed step,
// contact events and spatial queries. Standalone (no entities needed); the Physics2D service
// binds one to an engine World. Main thread only.
//
// Determinism: the same sequence of calls with the same values gives bit-identical results on
// the same build. Contacts are reported after each Step, never from inside it, so a contact
// handler may create, change and destroy bodies and colliders freely.
#pragma once

#include <box2d/b2_world.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/physics/physics_body.h"
#include "engine/physics/physics_contacts.h"
#include "engine/physics/physics_types.h"

namespace engine {

class PhysicsWorld {
  public:
    explicit PhysicsWorld(Vec2 gravity = {0, -9.81f});
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Vec2 gravity() const;
    void SetGravity(Vec2 gravity);

    // Throws std::invalid_argument for a non-finite definition.
    PhysicsBody& CreateBody(const BodyDef& def = {});
    // Destroys the body and its colliders; touching contacts end without events.
    void DestroyBody(PhysicsBody& body);
    // Bodies in creation order.
    const std::vector<std::unique_ptr<PhysicsBody>>& bodies() const { return bodies_; }
    // The live collider with this id, or null.
    PhysicsCollider* FindCollider(uint32_t id) const;

    // Advances the world by `dt` seconds (> 0), then hands every contact event of the step to
    // the contact handler, skipping events whose colliders are gone by the time they are due.
    void Step(float dt) {
        Simulate(dt);
        DeliverContacts();
    }
    // The two halves of Step, for callers that act between them (moving transforms).
    void Simulate(float dt);
    void DeliverContacts();
    using ContactHandler = std::function<void(const ContactEvent&)>;
    void SetContactHandler(ContactHandler handler) { onContact_ = std::move(handler); }

    int velocityIterations = 8;
    int positionIterations = 3;

    // Layers collide with every layer until told otherwise. Layers outside 0..31 throw.
    void SetLayerCollision(int a, int b, bool collide);
    bool LayersCollide(int a, int b) const;

    // Queries "without limit" (kUnlimited) reach this far.
    float maxQueryDistance() const { return maxQueryDistance_; }
    void SetMaxQueryDistance(float distance);

    // --- queries ----------------------------------------------------------------------------
    // Rays and sweeps from `origin` along `direction` (any length but zero) over `distance`.
    // A zero direction, a negative distance or a value that is not finite finds nothing.
    // Results of the ...All forms are sorted by distance, ties by collider id, one per collider.
    std::optional<RaycastHit> Raycast(Vec2 origin, Vec2 direction, float distance = kUnlimited,
                                      const QueryFilter& filter = {}) const;
    std::vector<RaycastHit> RaycastAll(Vec2 origin, Vec2 direction, float distance = kUnlimited,
                                       const QueryFilter& filter = {}) const;
    // A circle of `radius` (> 0) swept along the direction; `point` is where it touches first.
    std::optional<RaycastHit> CircleCast(Vec2 origin, float radius, Vec2 direction,
                                         float distance = kUnlimited,
                                         const QueryFilter& filter = {}) const;
    std::vector<RaycastHit> CircleCastAll(Vec2 origin, float radius, Vec2 direction,
                                          float distance = kUnlimited,
                                          const QueryFilter& filter = {}) const;
    // Colliders overlapping the area (touching counts), sorted by id; the single forms answer
    // the lowest id or null. `hitStartInside` does not apply.
    std::vector<PhysicsCollider*> OverlapCircleAll(Vec2 center, float radius,
                                                   const QueryFilter& filter = {}) const;
    PhysicsCollider* OverlapCircle(Vec2 center, float radius, const QueryFilter& filter = {}) const;
    std::vector<PhysicsCollider*> OverlapBoxAll(Vec2 center, Vec2 size, float rotation = 0,
                                                const QueryFilter& filter = {}) const;
    PhysicsCollider* OverlapBox(Vec2 center, Vec2 size, float rotation = 0,
                                const QueryFilter& filter = {}) const;
    std::vector<PhysicsCollider*> OverlapPointAll(Vec2 point, const QueryFilter& filter = {}) const;
    PhysicsCollider* OverlapPoint(Vec2 point, const QueryFilter& filter = {}) const;

  private:
    friend class PhysicsBody;
    friend class PhysicsCollider;

    uint32_t NextId() { return nextId_++; }
    void Register(PhysicsCollider& collider) { colliders_[collider.id()] = &collider; }
    void Unregister(const PhysicsCollider& collider) { colliders_.erase(collider.id()); }
    void Refilter();
    std::vector<RaycastHit> Sweep(Vec2 origin, float radius, Vec2 direction, float distance,
                                  const QueryFilter& filter, bool firstOnly) const;
    std::vector<PhysicsCollider*> Overlap(const b2Shape& area, const b2Transform& transform,
                                          const QueryFilter& filter) const;

    // The tracker outlives the b2World, which may report contacts while it goes.
    physics_detail::ContactTracker tracker_;
    b2World world_;
    std::vector<std::unique_ptr<PhysicsBody>> bodies_;
    std::unordered_map<uint32_t, PhysicsCollider*> colliders_;
    ContactHandler onContact_;
    uint32_t nextId_ = 1;
    float maxQueryDistance_ = 10000;
};

}  // namespace engine
