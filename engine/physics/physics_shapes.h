// Building Box2D shapes from our shape definitions, and exact-geometry proxies for queries.
// Internal to the physics module.
#pragma once

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include "engine/physics/physics_types.h"

namespace engine::physics_detail {

// A Box2D shape made from a definition; lives as long as the holder.
class B2Shape {
  public:
    // Throws std::invalid_argument for a degenerate or non-finite shape.
    explicit B2Shape(const ColliderShape& shape);
    const b2Shape& get() const { return *shape_; }

  private:
    b2PolygonShape polygon_;
    b2CircleShape circle_;
    b2ChainShape chain_;
    const b2Shape* shape_ = nullptr;
};

// One child of a shape placed in the world, without Box2D's polygon skin: the distance to it is
// measured to its exact outline plus `radius` (a circle's radius, 0 for polygons and edges).
struct PlacedProxy {
    b2DistanceProxy proxy;
    b2Transform transform;
    float radius = 0;
};
PlacedProxy MakeProxy(const b2Shape& shape, int child, const b2Transform& transform);

// Distance between the outlines of two placed proxies, 0 when they touch or overlap.
float Distance(const PlacedProxy& a, const PlacedProxy& b);

}  // namespace engine::physics_detail
