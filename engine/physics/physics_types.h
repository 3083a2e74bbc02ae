// Plain definitions shared by the 2D physics world, its queries and its components: body and
// collider definitions, query filters and results, contact events. Value types; any thread.
// Units are world units and seconds; angles are degrees, counter-clockwise.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "engine/math.h"

namespace engine {

class Component;
class Entity;
class PhysicsCollider;

enum class BodyType { Static, Kinematic, Dynamic };

// The tag of a collider whose entity has none.
inline constexpr const char* kUntagged = "Untagged";

// Collision layers 0..31; a layer mask has bit n set for layer n.
inline constexpr int kLayerCount = 32;
inline constexpr uint32_t kAllLayers = 0xffffffffu;

// Distance for a query "without limit"; clamped to PhysicsWorld::maxQueryDistance().
inline constexpr float kUnlimited = std::numeric_limits<float>::infinity();

struct BodyDef {
    BodyType type = BodyType::Dynamic;
    Vec2 position{};
    float rotation = 0;  // degrees
    Vec2 velocity{};
    float angularVelocity = 0;  // degrees per second
    float gravityScale = 1;
    float linearDamping = 0;
    float angularDamping = 0;
    bool fixedRotation = false;
    // Continuous collision against other dynamic bodies too (fast projectiles, grenades).
    bool bullet = false;
    bool enabled = true;
    Entity* entity = nullptr;  // the entity the body moves; not owned
};

// Shapes, in the body's local frame.
struct BoxShape {
    Vec2 size{1, 1};  // full width and height
    Vec2 offset{};
    float rotation = 0;  // degrees

    friend bool operator==(const BoxShape&, const BoxShape&) = default;
};
struct CircleShape {
    float radius = 0.5f;
    Vec2 offset{};

    friend bool operator==(const CircleShape&, const CircleShape&) = default;
};
// A convex polygon of 3 to 8 points; the convex hull of the points is used.
struct PolygonShape {
    std::vector<Vec2> points{};

    friend bool operator==(const PolygonShape&, const PolygonShape&) = default;
};
// A chain of edges through 2 or more points (closed when `loop`), for level geometry. Bodies
// collide with the side to the right of the way the points run, so a counter-clockwise loop is
// solid from outside and a floor runs from right to left; bodies pass through the other side
// (one-way platforms). Queries see both sides.
struct EdgeChainShape {
    std::vector<Vec2> points{};
    bool loop = false;

    friend bool operator==(const EdgeChainShape&, const EdgeChainShape&) = default;
};
using ColliderShape = std::variant<BoxShape, CircleShape, PolygonShape, EdgeChainShape>;

struct ColliderDef {
    ColliderShape shape = BoxShape{};
    bool isTrigger = false;
    std::string tag = kUntagged;
    int layer = 0;
    float density = 1;
    float friction = 0.4f;
    float restitution = 0;
    bool enabled = true;
    // Links back to the scene; not owned. The entity defaults to the body's.
    Entity* entity = nullptr;
    Component* component = nullptr;
};

// What a query may hit. The default hits every enabled collider, triggers included, and
// reports a shape the query starts inside at distance 0.
struct QueryFilter {
    uint32_t layerMask = kAllLayers;
    std::string tag{};  // empty: any tag
    bool hitTriggers = true;
    bool hitStartInside = true;
};

// One hit of a ray or a swept circle. `normal` is the surface normal at `point`, facing the
// query; for a start-inside hit it is the reverse of the direction and `point` the origin.
struct RaycastHit {
    PhysicsCollider* collider = nullptr;
    Vec2 point{};
    Vec2 normal{};
    float distance = 0;
    float fraction = 0;  // distance / the query's length
};

enum class ContactKind { TriggerEnter, TriggerStay, TriggerExit, CollisionEnter, CollisionExit };

// A contact reported after a step. For trigger events `self` is the trigger; for collisions the
// order is arbitrary but fixed. `normal` points from `self` towards `other`; `point`, `normal`
// and `relativeVelocity` (other's minus self's) are set for CollisionEnter only.
struct ContactEvent {
    ContactKind kind;
    PhysicsCollider* self = nullptr;
    PhysicsCollider* other = nullptr;
    Vec2 point{};
    Vec2 normal{};
    Vec2 relativeVelocity{};
};

}  // namespace engine
