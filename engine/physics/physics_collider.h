// PhysicsCollider: one shape attached to a PhysicsBody, solid or a trigger, with the tag and
// layer that queries and contacts filter by and links to the entity and component it belongs
// to. Created and owned by its body (PhysicsBody::CreateCollider); the pointer stays valid until
// the collider or its body is destroyed. Main thread only; not during a step (the world never
// calls out during one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/physics/physics_types.h"

class b2Fixture;

namespace engine {

class PhysicsBody;

struct Bounds2D {
    Vec2 min;
    Vec2 max;
};

class PhysicsCollider {
  public:
    PhysicsCollider(const PhysicsCollider&) = delete;
    PhysicsCollider& operator=(const PhysicsCollider&) = delete;

    // Unique within its world, increasing in creation order.
    uint32_t id() const { return id_; }
    PhysicsBody& body() const { return *body_; }
    Entity* entity() const { return entity_; }
    Component* component() const { return component_; }
    const ColliderShape& shape() const { return shape_; }
    // Replaces the shape (invalid ones throw, leaving the old one). Touching contacts end with
    // an exit at the next step and begin again if the new shape still touches.
    void SetShape(const ColliderShape& shape);

    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = tag.empty() ? kUntagged : std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }

    int layer() const { return layer_; }
    // Layers outside 0..31 throw std::invalid_argument.
    void SetLayer(int layer);

    bool isTrigger() const;
    void SetTrigger(bool trigger);

    // A disabled collider makes no contacts (touching ones end with an exit at the next step)
    // and is invisible to queries.
    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    float density() const;
    // Recomputes the body's mass (unless the body's mass was set by hand).
    void SetDensity(float density);
    float friction() const;
    void SetFriction(float friction);
    float restitution() const;
    void SetRestitution(float restitution);

    // World-space bounding box of the shape.
    Bounds2D bounds() const;
    // Whether a world point lies inside the shape (never for edge chains).
    bool OverlapPoint(Vec2 point) const;

    b2Fixture& fixture() const { return *fixture_; }

  private:
    friend class PhysicsBody;
    PhysicsCollider(PhysicsBody& body, uint32_t id, const ColliderDef& def);
    void Attach(bool trigger, float density, float friction, float restitution);
    void Rebuild(bool trigger);

    PhysicsBody* body_;
    uint32_t id_;
    ColliderShape shape_;
    std::string tag_;
    int layer_ = 0;
    bool enabled_ = true;
    Entity* entity_;
    Component* component_;
    b2Fixture* fixture_ = nullptr;
};

}  // namespace engine
