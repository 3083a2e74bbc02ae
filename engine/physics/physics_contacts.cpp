/*
 * Turns Box2D's contact callbacks into one enter and one exit per pair of colliders, plus a stay
 * per take for triggers. BeginContact and EndContact count the touching contacts of a pair and
 * queue events in pending_, which TakeEvents empties. Events hold collider ids rather than
 * pointers, so a queued event does not dangle when its collider is destroyed. The layer masks
 * decide through ShouldCollide which pairs may touch at all.
 */
#include "engine/physics/physics_contacts.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include "engine/physics/physics_collider.h"
#include "engine/physics/physics_convert.h"

namespace engine::physics_detail {
namespace {

// Relies on every fixture carrying its PhysicsCollider in the user data, as
// PhysicsCollider::Attach sets it.
PhysicsCollider& ColliderOf(b2Fixture* fixture) {
    return *reinterpret_cast<PhysicsCollider*>(fixture->GetUserData().pointer);
}

b2Vec2 PointVelocity(const b2Body& body, b2Vec2 point) {
    return body.GetLinearVelocityFromWorldPoint(point);
}

}  // namespace

ContactTracker::ContactTracker() {
    masks_.fill(kAllLayers);
}

// Writes both masks to keep the table symmetric: for layers 2 and 5, bit 5 of masks_[2] and bit 2
// of masks_[5]. The layers are not checked here and must be in 0..31, as they serve as indices and
// shift counts.
void ContactTracker::SetLayerCollision(int a, int b, bool collide) {
    if (collide) {
        masks_[a] |= 1u << b;
        masks_[b] |= 1u << a;
    } else {
        masks_[a] &= ~(1u << b);
        masks_[b] &= ~(1u << a);
    }
}

// One side is enough, since SetLayerCollision keeps both masks in agreement.
bool ContactTracker::LayersCollide(int a, int b) const {
    return (masks_[a] >> b) & 1u;
}

bool ContactTracker::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const PhysicsCollider& ca = ColliderOf(a);
    const PhysicsCollider& cb = ColliderOf(b);
    return ca.enabled() && cb.enabled() && LayersCollide(ca.layer(), cb.layer());
}

void ContactTracker::BeginContact(b2Contact* contact) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    uint32_t ida = ColliderOf(fa).id();
    uint32_t idb = ColliderOf(fb).id();
    // Ordering the ids gives the pair one key, whichever fixture Box2D calls A.
    Pair& pair = pairs_[{std::min(ida, idb), std::max(ida, idb)}];
    // A chain can touch the same collider with several edges, each a contact of its own. The count
    // goes 0, 1, 2, and only the first one queues an enter.
    if (pair.touching++ > 0) return;

    pair.trigger = fa->IsSensor() || fb->IsSensor();
    bool swap = pair.trigger && !fa->IsSensor();  // the trigger is `self`
    pair.self = swap ? idb : ida;
    pair.other = swap ? ida : idb;
    pair.enteredSinceTake = true;

    RecordedContact event{pair.trigger ? ContactKind::TriggerEnter : ContactKind::CollisionEnter,
                          pair.self,
                          pair.other,
                          {},
                          {},
                          {}};
    // Box2D computes no contact points for sensors, so trigger events keep zero vectors.
    if (!pair.trigger) {
        b2WorldManifold manifold;
        contact->GetWorldManifold(&manifold);
        int points = contact->GetManifold()->pointCount;
        b2Vec2 point = manifold.points[0];
        if (points > 1) point = 0.5f * (manifold.points[0] + manifold.points[1]);
        // B minus A matches the manifold normal, which points from A to B. Self is A for solid
        // contacts, so both run from self to other.
        b2Vec2 relative =
            PointVelocity(*fb->GetBody(), point) - PointVelocity(*fa->GetBody(), point);
        event.point = FromB2(point);
        event.normal = FromB2(manifold.normal);
        event.relativeVelocity = FromB2(relative);
    }
    pending_.push_back(event);
}

void ContactTracker::EndContact(b2Contact* contact) {
    uint32_t ida = ColliderOf(contact->GetFixtureA()).id();
    uint32_t idb = ColliderOf(contact->GetFixtureB()).id();
    auto it = pairs_.find({std::min(ida, idb), std::max(ida, idb)});
    // Only the last contact of the pair to end gets past this: a count of 2 falls to 1 and
    // returns, 1 falls to 0 and queues the exit.
    if (it == pairs_.end() || --it->second.touching > 0) return;
    const Pair& pair = it->second;
    // The kind stored at the start is used, so an exit matches its enter. `pair` refers into the
    // map and must be read before the erase.
    pending_.push_back({pair.trigger ? ContactKind::TriggerExit : ContactKind::CollisionExit,
                        pair.self,
                        pair.other,
                        {},
                        {},
                        {}});
    pairs_.erase(it);
}

std::vector<RecordedContact> ContactTracker::TakeEvents() {
    std::vector<RecordedContact> events;
    events.swap(pending_);
    for (auto& [key, pair] : pairs_) {
        // A trigger pair that began since the last take has its enter in this batch and gets no
        // stay. A pair touching over three takes yields enter, stay, stay; once ended it is out of
        // the map and yields only the exit.
        if (pair.trigger && !pair.enteredSinceTake) {
            events.push_back({ContactKind::TriggerStay, pair.self, pair.other, {}, {}, {}});
        }
        pair.enteredSinceTake = false;
    }
    return events;
}

}  // namespace engine::physics_detail
