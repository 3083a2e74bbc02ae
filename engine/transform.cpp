/*
 * Converts between an entity's local placement and world space by recursing through its parents.
 * Only local values are stored, so moving a parent moves its children without any update. The
 * setters turn a world value into a local one using the parent's placement at that moment.
 */
#include "engine/transform.h"

#include "engine/entity.h"

namespace engine {

namespace {

// An axis with zero scale cannot be undone, so it gives 0 instead of infinity or NaN.
Vec3 DivideSafe(Vec3 a, Vec3 b) {
    auto div = [](float x, float y) { return y != 0 ? x / y : 0.0f; };
    return {div(a.x, b.x), div(a.y, b.y), div(a.z, b.z)};
}

}  // namespace

const Transform* Transform::parent() const {
    Entity* p = owner_->parent();
    return p ? &p->transform() : nullptr;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    return parent() ? parent()->TransformPoint(localPosition_ +
                                               localRotation_ * Vec3::Scale(localScale_, local))
                    : localPosition_ + localRotation_ * Vec3::Scale(localScale_, local);
}

// Undoes TransformPoint in reverse order: the ancestors first, then this offset, rotation and
// scale.
Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 inParent = parent() ? parent()->InverseTransformPoint(world) : world;
    return DivideSafe(localRotation_.Inverse() * (inParent - localPosition_), localScale_);
}

Vec3 Transform::position() const {
    return parent() ? parent()->TransformPoint(localPosition_) : localPosition_;
}

Quat Transform::rotation() const {
    return parent() ? (parent()->rotation() * localRotation_).Normalized() : localRotation_;
}

Vec3 Transform::lossyScale() const {
    return parent() ? Vec3::Scale(parent()->lossyScale(), localScale_) : localScale_;
}

void Transform::SetPosition(Vec3 world) {
    localPosition_ = parent() ? parent()->InverseTransformPoint(world) : world;
}

void Transform::SetRotation(Quat world) {
    localRotation_ =
        parent() ? (parent()->rotation().Inverse() * world).Normalized() : world.Normalized();
}

}  // namespace engine
