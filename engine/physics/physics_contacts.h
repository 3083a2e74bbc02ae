// ContactTracker: listens to Box2D's contacts during a step and turns them into the engine's
// contact events — trigger enter/stay/exit and collision enter/exit — per pair of colliders
// (an edge chain touched on several edges still counts as one contact). It is also the contact
// filter: disabled colliders and layers that do not collide make no contacts.
// Internal to the physics module; owned by the PhysicsWorld, main thread only.
#pragma once

#include <box2d/b2_world_callbacks.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/physics/physics_types.h"

namespace engine::physics_detail {

// A contact event naming colliders by id, so that it survives their destruction.
struct RecordedContact {
    ContactKind kind;
    uint32_t self;
    uint32_t other;
    Vec2 point;
    Vec2 normal;
    Vec2 relativeVelocity;
};

class ContactTracker : public b2ContactListener, public b2ContactFilter {
  public:
    ContactTracker();

    void SetLayerCollision(int a, int b, bool collide);
    bool LayersCollide(int a, int b) const;

    // The events since the last call, in the order they happened, followed by a stay for every
    // trigger pair that was touching before and still is (in collider id order).
    std::vector<RecordedContact> TakeEvents();

    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;

  private:
    struct Pair {
        int touching = 0;  // children of the two shapes in contact
        bool trigger = false;
        bool enteredSinceTake = false;
        uint32_t self = 0;
        uint32_t other = 0;
    };
    using Key = std::pair<uint32_t, uint32_t>;  // lower id first

    std::array<uint32_t, kLayerCount> masks_;
    std::map<Key, Pair> pairs_;
    std::vector<RecordedContact> pending_;
};

}  // namespace engine::physics_detail
