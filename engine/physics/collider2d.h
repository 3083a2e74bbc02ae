// Collider2D and its shapes: a 2D collider on an entity. It belongs to the Rigidbody2D of its
// entity or nearest ancestor, or else to a static body of its own that follows the entity.
// Sizes, offsets and points are in the entity's local space: the transform's position,
// z rotation and scale (a negative scale mirrors) place them. Changes made here or to the
// transforms take effect at the next fixed step. The tag is the entity's tag.
// Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "engine/component.h"
#include "engine/physics/physics_collider.h"

namespace engine {

class Physics2D;
class Rigidbody2D;

class Collider2D : public Component {
  public:
    bool isTrigger() const { return isTrigger_; }
    void SetTrigger(bool trigger) { isTrigger_ = trigger; }
    int layer() const { return layer_; }
    // Layers outside 0..31 throw std::invalid_argument.
    void SetLayer(int layer);
    float density() const { return density_; }
    void SetDensity(float density) { density_ = density; }
    float friction() const { return friction_; }
    void SetFriction(float friction) { friction_ = friction; }
    Vec2 offset() const { return offset_; }
    void SetOffset(Vec2 offset) { offset_ = offset; }

    // The Rigidbody2D this collider moves with, or null for a static one.
    Rigidbody2D* attachedRigidbody() const;
    // The collider in the physics world; null until the first step after it was enabled, and
    // while its shape is invalid.
    PhysicsCollider* physicsCollider() const { return collider_; }
    bool CompareTag(std::string_view tag) const;

    // The entity's local plane as seen from the body the collider belongs to.
    struct Frame {
        Vec2 origin{};
        Vec2 axisX{1, 0};
        Vec2 axisY{0, 1};
        Vec2 Map(Vec2 local) const { return origin + axisX * local.x + axisY * local.y; }
        Vec2 scale() const { return {axisX.Length(), axisY.Length()}; }
        float rotation() const;  // of the local x axis, degrees
    };

  protected:
    virtual ColliderShape MakeShape(const Frame& frame) const = 0;

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class Physics2D;
    friend class Rigidbody2D;
    // Brings the physics collider in line with the component and the transforms.
    void Sync();
    void Release();

    bool isTrigger_ = false;
    int layer_ = 0;
    float density_ = 1;
    float friction_ = 0.4f;
    Vec2 offset_{};
    PhysicsCollider* collider_ = nullptr;
    PhysicsBody* ownBody_ = nullptr;  // for a collider without a Rigidbody2D
    std::optional<ColliderShape> failedShape_;
};

class BoxCollider2D : public Collider2D {
  public:
    Vec2 size() const { return size_; }
    void SetSize(Vec2 size) { size_ = size; }

  protected:
    ColliderShape MakeShape(const Frame& frame) const override;

  private:
    Vec2 size_{1, 1};
};

class CircleCollider2D : public Collider2D {
  public:
    float radius() const { return radius_; }
    void SetRadius(float radius) { radius_ = radius; }

  protected:
    ColliderShape MakeShape(const Frame& frame) const override;

  private:
    float radius_ = 0.5f;
};

// A convex polygon of 3 to 8 points.
class PolygonCollider2D : public Collider2D {
  public:
    const std::vector<Vec2>& points() const { return points_; }
    void SetPoints(std::vector<Vec2> points) { points_ = std::move(points); }

  protected:
    ColliderShape MakeShape(const Frame& frame) const override;

  private:
    std::vector<Vec2> points_{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
};

// An edge chain (see EdgeChainShape for which side is solid).
class EdgeCollider2D : public Collider2D {
  public:
    const std::vector<Vec2>& points() const { return points_; }
    void SetPoints(std::vector<Vec2> points, bool loop = false) {
        points_ = std::move(points);
        loop_ = loop;
    }

  protected:
    ColliderShape MakeShape(const Frame& frame) const override;

  private:
    std::vector<Vec2> points_{{0.5f, 0}, {-0.5f, 0}};
    bool loop_ = false;
};

}  // namespace engine
