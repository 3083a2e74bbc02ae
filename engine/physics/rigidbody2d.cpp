/*
 * Keeps an entity's transform and its physics body in step in both directions. PushTransform
 * carries changes made by game code to the body, and PullTransform carries the body's motion back.
 * Both store the transform they last saw, which is how a later push tells an outside change from
 * its own write.
 */
#include "engine/physics/rigidbody2d.h"

#include <cmath>

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/plane_math.h"
#include "engine/world.h"

namespace engine {

PhysicsBody& Rigidbody2D::Body() const {
    if (!body_) {
        auto& self = const_cast<Rigidbody2D&>(*this);
        const Transform& t = entity().transform();
        Vec3 p = t.position();
        // Created disabled; OnEnable switches it on. Storing the starting transform below makes
        // the first push a no-op.
        body_ = &self.world().Service<Physics2D>().physics().CreateBody(
            {.position = {p.x, p.y},
             .rotation = ZAngle(t.rotation()),
             .enabled = false,
             .entity = &entity()});
        self.writtenPosition_ = p;
        self.writtenRotation_ = t.rotation();
    }
    return *body_;
}

void Rigidbody2D::Awake() {
    Body();
    world().Service<Physics2D>().Register(*this);
}

void Rigidbody2D::OnEnable() {
    Body().SetEnabled(true);
}

void Rigidbody2D::OnDisable() {
    // Avoids creating a body just to disable it.
    if (body_) body_->SetEnabled(false);
}

void Rigidbody2D::OnDestroy() {
    world().Service<Physics2D>().Unregister(*this);
    if (!body_) return;
    // The colliders go with the body; their components find a new one at the next step.
    for (const auto& collider : body_->colliders()) {
        if (auto* owner = dynamic_cast<Collider2D*>(collider->component()))
            owner->collider_ = nullptr;
    }
    body_->world().DestroyBody(*body_);
    body_ = nullptr;
}

void Rigidbody2D::SetPosition(Vec2 position) {
    Body().SetPosition(position);
    PullTransform();
}

void Rigidbody2D::SetRotation(float degrees) {
    Body().SetRotation(degrees);
    PullTransform();
}

void Rigidbody2D::PushTransform() {
    Transform& t = entity().transform();
    Vec3 p = t.position();
    Quat r = t.rotation();
    if (p == writtenPosition_ && r == writtenRotation_) return;
    PhysicsBody& body = Body();
    // A change in z alone is recorded but leaves the body untouched.
    if (p.x != writtenPosition_.x || p.y != writtenPosition_.y) body.SetPosition({p.x, p.y});
    if (!(r == writtenRotation_)) body.SetRotation(ZAngle(r));
    writtenPosition_ = p;
    writtenRotation_ = r;
}

void Rigidbody2D::PullTransform() {
    PhysicsBody& body = Body();
    Transform& t = entity().transform();
    Vec2 at = body.position();
    Vec3 p = t.position();
    if (p.x != at.x || p.y != at.y) t.SetPosition({at.x, at.y, p.z});
    float angle = body.rotation();
    // The remainder wraps the difference, so 359.99999 and 0 count as equal. The write replaces
    // the whole rotation, dropping any tilt about x or y, so it is skipped when the angle already
    // matches.
    if (std::abs(std::remainder(ZAngle(t.rotation()) - angle, 360.0f)) > 1e-4f) {
        t.SetRotation(Quat::AngleAxis(angle, Vec3::Forward()));
    }
    writtenPosition_ = t.position();
    writtenRotation_ = t.rotation();
}

}  // namespace engine
