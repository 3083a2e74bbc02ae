/*
 * Bridges one World's components and its PhysicsWorld through two lists of raw pointers, which
 * components join and leave through Register and Unregister. FixedStep carries transforms into the
 * simulation and results back out, then lets the PhysicsWorld hand over its contacts. Each contact
 * comes back through the handler set in the constructor to Deliver, which finds the receivers on
 * both sides and calls their hooks through the World.
 */
#include "engine/physics/physics2d.h"

#include <algorithm>
#include <stdexcept>

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/contact_receiver2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/world.h"

namespace engine {

namespace {

// Keeps the order of the remaining items; an item that is not in the list leaves it unchanged.
template <typename T>
void Erase(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Receivers on the collider's entity, then on its body's entity when that is another one.
std::vector<ContactReceiver2D*> ReceiversOf(Collider2D& collider) {
    std::vector<ContactReceiver2D*> receivers =
        collider.entity().GetComponents<ContactReceiver2D>();
    // The entity check stops a receiver from being called twice when body and collider share an
    // entity. With a collider on a child, the child's receivers come first and those of the body's
    // entity follow.
    if (Rigidbody2D* body = collider.attachedRigidbody();
        body && &body->entity() != &collider.entity()) {
        auto more = body->entity().GetComponents<ContactReceiver2D>();
        receivers.insert(receivers.end(), more.begin(), more.end());
    }
    return receivers;
}

}  // namespace

// Both callbacks capture `this`, so they depend on the object staying at one address; the class
// deletes copying.
Physics2D::Physics2D(World& world) : world_(world) {
    physics_.SetContactHandler([this](const ContactEvent& event) { Deliver(event); });
    world_.AddFrameCallback(FramePhase::FixedStep, [this] { FixedStep(); });
}

// Null comes back for a null collider, for one without a component, and for a component that is
// not a Collider2D.
Collider2D* Physics2D::ComponentOf(const PhysicsCollider* collider) {
    return collider ? dynamic_cast<Collider2D*>(collider->component()) : nullptr;
}

void Physics2D::Unregister(Collider2D& collider) {
    Erase(colliders_, &collider);
}
void Physics2D::Unregister(Rigidbody2D& body) {
    Erase(bodies_, &body);
}

void Physics2D::FixedStep() {
    // One bad object (a transform moved to a non-finite place) must not stop the step.
    auto guarded = [this](const Component& c, auto&& step) {
        // Only std::invalid_argument is logged and passed over; other exceptions leave the step.
        try {
            step();
        } catch (const std::invalid_argument& e) {
            world_.log().Error("physics of '{}': {}", c.entity().name(), e.what());
        }
    };
    for (Rigidbody2D* body : bodies_) {
        if (body->isActiveAndEnabled()) guarded(*body, [&] { body->PushTransform(); });
    }
    // Colliders are synced whether active or not, unlike the bodies, and after every active body
    // has taken its new transform.
    for (Collider2D* collider : colliders_) guarded(*collider, [&] { collider->Sync(); });
    physics_.Simulate(static_cast<float>(world_.time().fixedDeltaTime()));
    // A static body is not moved by the simulation, so its transform stays the source of its
    // position.
    for (Rigidbody2D* body : bodies_) {
        if (body->isActiveAndEnabled() && body->bodyType() != BodyType::Static)
            body->PullTransform();
    }
    // Delivery comes last because hooks may create or destroy components: the loops over bodies_
    // and colliders_ are over by then, so changes to the lists cannot invalidate them.
    physics_.DeliverContacts();
}

void Physics2D::Deliver(const ContactEvent& event) {
    Collider2D* self = ComponentOf(event.self);
    Collider2D* other = ComponentOf(event.other);
    // A hook for an earlier contact of the same step may have destroyed either side.
    if (!self || !other || self->isDestroyed() || other->isDestroyed()) return;

    auto call = [this](Collider2D& side, const char* name, auto&& hook) {
        for (ContactReceiver2D* receiver : ReceiversOf(side)) {
            // ContactReceiver2D does not derive from Component, so this casts across to the
            // sibling base that Dispatch needs; a receiver that is no component is skipped.
            auto* component = dynamic_cast<Component*>(receiver);
            if (component) world_.Dispatch(*component, name, [&] { hook(*receiver); });
        }
    };
    switch (event.kind) {
        case ContactKind::TriggerEnter:
            call(*self, "OnTriggerEnter2D",
                 [&](ContactReceiver2D& r) { r.OnTriggerEnter2D(*other); });
            call(*other, "OnTriggerEnter2D",
                 [&](ContactReceiver2D& r) { r.OnTriggerEnter2D(*self); });
            return;
        case ContactKind::TriggerStay:
            call(*self, "OnTriggerStay2D",
                 [&](ContactReceiver2D& r) { r.OnTriggerStay2D(*other); });
            call(*other, "OnTriggerStay2D",
                 [&](ContactReceiver2D& r) { r.OnTriggerStay2D(*self); });
            return;
        case ContactKind::TriggerExit:
            call(*self, "OnTriggerExit2D",
                 [&](ContactReceiver2D& r) { r.OnTriggerExit2D(*other); });
            call(*other, "OnTriggerExit2D",
                 [&](ContactReceiver2D& r) { r.OnTriggerExit2D(*self); });
            return;
        case ContactKind::CollisionEnter:
        case ContactKind::CollisionExit:
            break;
    }
    bool enter = event.kind == ContactKind::CollisionEnter;
    // The event's normal points from self to other and its velocity is other minus self, so self
    // gets both negated. If other falls onto a resting self at (0, -4), self sees (0, 4) and other
    // sees (0, -4).
    Collision2D seenBySelf{other,
                           self,
                           other->attachedRigidbody(),
                           event.point,
                           event.normal * -1.0f,
                           event.relativeVelocity * -1.0f};
    Collision2D seenByOther{self,        other,        self->attachedRigidbody(),
                            event.point, event.normal, event.relativeVelocity};
    const char* name = enter ? "OnCollisionEnter2D" : "OnCollisionExit2D";
    call(*self, name, [&](ContactReceiver2D& r) {
        enter ? r.OnCollisionEnter2D(seenBySelf) : r.OnCollisionExit2D(seenBySelf);
    });
    call(*other, name, [&](ContactReceiver2D& r) {
        enter ? r.OnCollisionEnter2D(seenByOther) : r.OnCollisionExit2D(seenByOther);
    });
}

}  // namespace engine
