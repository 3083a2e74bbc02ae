/*
 * Mirrors collider components into the physics world. Setters only store values; Sync later brings
 * the physics collider in line, creating it, and a static body where no Rigidbody2D is found, when
 * missing. The shape is rebuilt from the transforms on each Sync and compared, so an unchanged one
 * is not set again. Release destroys what Sync created, and a later Sync can build it anew.
 */
#include "engine/physics/collider2d.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/entity.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_convert.h"
#include "engine/physics/plane_math.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/world.h"

namespace engine {

namespace {

// The local plane of `entity` in the frame of the body on `bodyEntity` (itself or an ancestor).
// Composed from local transforms, so it stays exactly the same while they do.
Collider2D::Frame FrameIn(const Entity& entity, const Entity& bodyEntity) {
    // Carries a point up the parent chain, applying scale, rotation and position at each level. It
    // stops before the body's entity, whose position and rotation the body itself carries, so only
    // that entity's scale is applied at the end.
    auto map = [&](Vec3 p) {
        for (const Entity* e = &entity; e && e != &bodyEntity; e = e->parent()) {
            const Transform& t = e->transform();
            p = t.localPosition() + t.localRotation() * Vec3::Scale(t.localScale(), p);
        }
        return Xy(Vec3::Scale(bodyEntity.transform().lossyScale(), p));
    };
    Collider2D::Frame frame;
    frame.origin = map({});
    // Subtracting the mapped origin leaves a pure direction: with the origin at (2, 0) and Right
    // mapped to (5, 0), axisX is (3, 0), a scale of 3.
    frame.axisX = map(Vec3::Right()) - frame.origin;
    frame.axisY = map(Vec3::Up()) - frame.origin;
    return frame;
}

}  // namespace

float Collider2D::Frame::rotation() const {
    return AngleOf(axisX);
}

void Collider2D::SetLayer(int layer) {
    if (layer < 0 || layer >= kLayerCount)
        throw std::invalid_argument("physics: layer outside 0..31");
    layer_ = layer;
}

Rigidbody2D* Collider2D::attachedRigidbody() const {
    return entity().GetComponentInParent<Rigidbody2D>();
}

bool Collider2D::CompareTag(std::string_view tag) const {
    return entity().tag() == tag;
}

void Collider2D::Awake() {
    world().Service<Physics2D>().Register(*this);
}

void Collider2D::OnDisable() {
    // Takes effect at once instead of waiting for the next Sync; the collider is kept so it can be
    // enabled again.
    if (collider_) collider_->SetEnabled(false);
}

void Collider2D::OnDestroy() {
    Release();
    world().Service<Physics2D>().Unregister(*this);
}

// The collider goes before the body it may sit on. Both pointers are cleared, so a second call
// does nothing.
void Collider2D::Release() {
    if (collider_) collider_->body().DestroyCollider(*collider_);
    collider_ = nullptr;
    if (ownBody_) ownBody_->world().DestroyBody(*ownBody_);
    ownBody_ = nullptr;
}

void Collider2D::Sync() {
    if (!isActiveAndEnabled() || isDestroyed()) {
        if (collider_) collider_->SetEnabled(false);
        return;
    }
    PhysicsWorld& physics = world().Service<Physics2D>().physics();
    const Transform& transform = entity().transform();
    Rigidbody2D* rigidbody = attachedRigidbody();
    // A Rigidbody2D has appeared on the entity or an ancestor, so the static body is given up and
    // the collider is created again on the new body below.
    if (rigidbody && ownBody_) Release();
    if (!rigidbody && !ownBody_) {
        ownBody_ = &physics.CreateBody({.type = BodyType::Static, .entity = &entity()});
    }
    PhysicsBody& body = rigidbody ? rigidbody->Body() : *ownBody_;
    if (ownBody_) {
        Vec2 at = Xy(transform.position());
        float angle = ZAngle(transform.rotation());
        // Position and rotation are set only when they differ, so a static body at rest is left
        // untouched.
        if (body.position() != at) body.SetPosition(at);
        if (body.rotation() != angle) body.SetRotation(angle);
    }
    // The nearest Rigidbody2D is now a different one, for example after a change of parent, so the
    // collider is made anew on that body.
    if (collider_ && &collider_->body() != &body) {
        collider_->body().DestroyCollider(*collider_);
        collider_ = nullptr;
    }

    Entity& bodyEntity = rigidbody ? rigidbody->entity() : entity();
    ColliderShape shape = MakeShape(FrameIn(entity(), bodyEntity));

    if (failedShape_ && *failedShape_ == shape) return;  // already reported
    try {
        if (!collider_) {
            collider_ = &body.CreateCollider({.shape = shape,
                                              .isTrigger = isTrigger_,
                                              .tag = entity().tag(),
                                              .layer = layer_,
                                              .density = density_,
                                              .friction = friction_,
                                              .entity = &entity(),
                                              .component = this});
        } else if (collider_->shape() != shape) {
            collider_->SetShape(shape);
        }
        // Forgetting the failure means that a later return to the same bad shape is reported
        // again.
        failedShape_.reset();
    } catch (const std::invalid_argument& e) {
        world().log().Error("collider of '{}': {}", entity().name(), e.what());
        failedShape_ = shape;
        return;
    }
    collider_->SetTrigger(isTrigger_);
    collider_->SetLayer(layer_);
    if (collider_->density() != density_) collider_->SetDensity(density_);
    if (collider_->friction() != friction_) collider_->SetFriction(friction_);
    if (!collider_->CompareTag(entity().tag())) collider_->SetTag(entity().tag());
    // Undoes the disabling done by OnDisable or by a Sync while inactive.
    collider_->SetEnabled(true);
}

ColliderShape BoxCollider2D::MakeShape(const Frame& frame) const {
    Vec2 scale = frame.scale();
    // The scale comes from axis lengths and is never negative, so mirroring keeps the size
    // positive and shows only in the offset and rotation.
    return BoxShape{{size_.x * scale.x, size_.y * scale.y}, frame.Map(offset()), frame.rotation()};
}

ColliderShape CircleCollider2D::MakeShape(const Frame& frame) const {
    Vec2 scale = frame.scale();
    // A circle cannot become an ellipse, so the larger scale wins: radius 0.5 under scale (2, 3)
    // gives 1.5.
    return CircleShape{radius_ * std::max(scale.x, scale.y), frame.Map(offset())};
}

ColliderShape PolygonCollider2D::MakeShape(const Frame& frame) const {
    PolygonShape shape;
    // The offset is added before mapping, so it is scaled and rotated along with the points.
    for (Vec2 p : points_) shape.points.push_back(frame.Map(p + offset()));
    return shape;
}

ColliderShape EdgeCollider2D::MakeShape(const Frame& frame) const {
    EdgeChainShape shape;
    shape.loop = loop_;
    for (Vec2 p : points_) shape.points.push_back(frame.Map(p + offset()));
    return shape;
}

}  // namespace engine
