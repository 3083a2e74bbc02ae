/*
 * Wraps a Box2D world: bodies are owned through unique_ptr, while colliders are looked up by id
 * through a plain pointer map. Simulate runs the solver, during which the tracker, installed as
 * both contact listener and contact filter, records events by collider id. DeliverContacts then
 * turns the ids back into pointers and calls the handler, so it has to follow Simulate.
 */
#include "engine/physics/physics_world.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include <algorithm>

#include "engine/physics/physics_convert.h"

namespace engine {

using namespace physics_detail;

PhysicsWorld::PhysicsWorld(Vec2 gravity) : world_(physics_detail::ToB2(gravity)) {
    RequireFinite(gravity, "gravity is not finite");
    world_.SetContactListener(&tracker_);
    world_.SetContactFilter(&tracker_);
}

// Clearing bodies_ here keeps colliders_ alive meanwhile; it is declared after bodies_, so member
// destruction would take it first.
PhysicsWorld::~PhysicsWorld() {
    // Bodies go first: their destructors still talk to the b2World.
    onContact_ = nullptr;
    bodies_.clear();
}

Vec2 PhysicsWorld::gravity() const {
    return FromB2(world_.GetGravity());
}

void PhysicsWorld::SetGravity(Vec2 gravity) {
    RequireFinite(gravity, "gravity is not finite");
    world_.SetGravity(physics_detail::ToB2(gravity));
}

// References stay valid as the vector grows, because it holds unique_ptrs. If the constructor
// throws, bodies_ is unchanged but the id is spent.
PhysicsBody& PhysicsWorld::CreateBody(const BodyDef& def) {
    std::unique_ptr<PhysicsBody> body(new PhysicsBody(*this, NextId(), def));
    bodies_.push_back(std::move(body));
    return *bodies_.back();
}

void PhysicsWorld::DestroyBody(PhysicsBody& body) {
    auto it = std::find_if(bodies_.begin(), bodies_.end(),
                           [&](const auto& b) { return b.get() == &body; });
    Require(it != bodies_.end(), "body does not belong to this world");
    bodies_.erase(it);
}

PhysicsCollider* PhysicsWorld::FindCollider(uint32_t id) const {
    auto it = colliders_.find(id);
    return it == colliders_.end() ? nullptr : it->second;
}

void PhysicsWorld::Simulate(float dt) {
    Require(dt > 0 && std::isfinite(dt), "step must be positive and finite");
    world_.Step(dt, velocityIterations, positionIterations);
}

void PhysicsWorld::DeliverContacts() {
    for (const RecordedContact& recorded : tracker_.TakeEvents()) {
        // A handler may have destroyed either side of a later event.
        PhysicsCollider* self = FindCollider(recorded.self);
        PhysicsCollider* other = FindCollider(recorded.other);
        // The handler is tested per event because it may replace or clear itself during delivery.
        if (!self || !other || !onContact_) continue;
        onContact_({recorded.kind, self, other, recorded.point, recorded.normal,
                    recorded.relativeVelocity});
    }
}

void PhysicsWorld::SetLayerCollision(int a, int b, bool collide) {
    RequireLayer(a);
    RequireLayer(b);
    if (tracker_.LayersCollide(a, b) == collide) return;
    tracker_.SetLayerCollision(a, b, collide);
    // Box2D does not ask the filter again for an existing contact unless its fixture is
    // refiltered.
    Refilter();
}

bool PhysicsWorld::LayersCollide(int a, int b) const {
    RequireLayer(a);
    RequireLayer(b);
    return tracker_.LayersCollide(a, b);
}

void PhysicsWorld::SetMaxQueryDistance(float distance) {
    Require(distance > 0 && std::isfinite(distance), "query distance must be positive and finite");
    maxQueryDistance_ = distance;
}

void PhysicsWorld::Refilter() {
    for (const auto& body : bodies_) {
        for (const auto& collider : body->colliders()) collider->fixture().Refilter();
    }
}

}  // namespace engine
