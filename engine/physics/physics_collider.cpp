/*
 * Ties a collider's settings to one Box2D fixture on its body. The shape, tag, layer and enabled
 * flag live in this object, while the trigger flag, density, friction and restitution live in the
 * fixture and are read back from it. A fixture's shape is not edited in place: Rebuild attaches a
 * new fixture with the old one's values and then destroys the old one.
 */
#include "engine/physics/physics_collider.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

#include "engine/physics/physics_body.h"
#include "engine/physics/physics_convert.h"
#include "engine/physics/physics_shapes.h"
#include "engine/physics/physics_world.h"

namespace engine {

using namespace physics_detail;

PhysicsCollider::PhysicsCollider(PhysicsBody& body, uint32_t id, const ColliderDef& def)
    : body_(&body),
      id_(id),
      shape_(def.shape),
      layer_(def.layer),
      enabled_(def.enabled),
      entity_(def.entity ? def.entity : body.entity()),
      component_(def.component) {
    // Everything is checked before Attach, so bad numbers or a bad layer never create a fixture.
    RequireLayer(def.layer);
    RequireFinite(def.density, "density is not finite");
    RequireFinite(def.friction, "friction is not finite");
    RequireFinite(def.restitution, "restitution is not finite");
    Require(def.density >= 0, "density is negative");
    SetTag(def.tag);
    Attach(def.isTrigger, def.density, def.friction, def.restitution);
}

// fixture_ is assigned last, so an exception while the shape is built leaves the previous fixture
// in place. Box2D clones the shape, which is why a local one will do.
void PhysicsCollider::Attach(bool trigger, float density, float friction, float restitution) {
    B2Shape shape(shape_);
    b2FixtureDef fixture;
    fixture.shape = &shape.get();
    fixture.isSensor = trigger;
    fixture.density = density;
    fixture.friction = friction;
    fixture.restitution = restitution;
    fixture.userData.pointer = reinterpret_cast<uintptr_t>(this);
    fixture_ = body_->b2().CreateFixture(&fixture);
}

void PhysicsCollider::SetLayer(int layer) {
    RequireLayer(layer);
    if (layer == layer_) return;
    layer_ = layer;
    // Marks the existing contacts so that Box2D asks the contact filter about them again in the
    // next step, where the new layer counts.
    fixture_->Refilter();
}

bool PhysicsCollider::isTrigger() const {
    return fixture_->IsSensor();
}

void PhysicsCollider::SetTrigger(bool trigger) {
    // Box2D would keep the touching contacts under their old kind: rebuild the fixture so they
    // end as what they were and start again as what they are now.
    if (trigger != isTrigger()) Rebuild(trigger);
}

void PhysicsCollider::SetShape(const ColliderShape& shape) {
    // Attach reads shape_, so the new shape must be stored before the rebuild; the old one is kept
    // aside to restore if that throws.
    ColliderShape old = std::move(shape_);
    shape_ = shape;
    try {
        Rebuild(isTrigger());
    } catch (...) {
        shape_ = std::move(old);
        throw;
    }
}

void PhysicsCollider::Rebuild(bool trigger) {
    b2Fixture* old = fixture_;
    // The new fixture is made first: if that throws, the old one is still attached and in use.
    Attach(trigger, old->GetDensity(), old->GetFriction(), old->GetRestitution());
    body_->b2().DestroyFixture(old);
    // Adding and removing fixtures recomputes the body's mass from densities, which would drop a
    // mass set by hand.
    body_->ApplyMassOverride();
}

void PhysicsCollider::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    fixture_->Refilter();
}

float PhysicsCollider::density() const {
    return fixture_->GetDensity();
}

void PhysicsCollider::SetDensity(float density) {
    RequireFinite(density, "density is not finite");
    Require(density >= 0, "density is negative");
    fixture_->SetDensity(density);
    // Box2D does not update the body's mass when a fixture's density changes, so it is recomputed
    // here, and a hand-set mass then goes back on top.
    body_->b2().ResetMassData();
    body_->ApplyMassOverride();
}

float PhysicsCollider::friction() const {
    return fixture_->GetFriction();
}
void PhysicsCollider::SetFriction(float friction) {
    RequireFinite(friction, "friction is not finite");
    fixture_->SetFriction(friction);
}
float PhysicsCollider::restitution() const {
    return fixture_->GetRestitution();
}
void PhysicsCollider::SetRestitution(float restitution) {
    RequireFinite(restitution, "restitution is not finite");
    fixture_->SetRestitution(restitution);
}

Bounds2D PhysicsCollider::bounds() const {
    const b2Shape& shape = *fixture_->GetShape();
    const b2Transform& xf = fixture_->GetBody()->GetTransform();
    b2AABB box;
    shape.ComputeAABB(&box, xf, 0);
    // A chain has one child per edge, each with its own box: an open chain of 4 points has 3
    // children to combine. Shapes with a single child skip the loop.
    for (int child = 1; child < shape.GetChildCount(); ++child) {
        b2AABB more;
        shape.ComputeAABB(&more, xf, child);
        box.Combine(more);
    }
    return {FromB2(box.lowerBound), FromB2(box.upperBound)};
}

bool PhysicsCollider::OverlapPoint(Vec2 point) const {
    return fixture_->TestPoint(ToB2(point));
}

}  // namespace engine
