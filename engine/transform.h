// Transform: position, rotation and scale of one Entity, relative to its parent's transform.
// Owned by its Entity (the hierarchy itself lives there). Main thread only.
// World-space values are derived through the parent chain on every read; the scale is combined
// component-wise, which is exact for uniform and axis-aligned scales.
#pragma once

#include "engine/math.h"

namespace engine {

class Entity;

class Transform {
  public:
    explicit Transform(Entity& owner) : owner_(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    Vec3 localPosition() const { return localPosition_; }
    Quat localRotation() const { return localRotation_; }
    Vec3 localScale() const { return localScale_; }
    void SetLocalPosition(Vec3 p) { localPosition_ = p; }
    void SetLocalRotation(Quat r) { localRotation_ = r.Normalized(); }
    void SetLocalScale(Vec3 s) { localScale_ = s; }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void SetPosition(Vec3 world);
    void SetRotation(Quat world);
    void SetPositionAndRotation(Vec3 position, Quat rotation) {
        SetPosition(position);
        SetRotation(rotation);
    }

    // The local axes in world space.
    Vec3 right() const { return rotation() * Vec3::Right(); }
    Vec3 up() const { return rotation() * Vec3::Up(); }
    Vec3 forward() const { return rotation() * Vec3::Forward(); }

    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    Entity& entity() const { return *owner_; }

  private:
    const Transform* parent() const;

    Entity* owner_;
    Vec3 localPosition_{};
    Quat localRotation_ = Quat::Identity();
    Vec3 localScale_ = Vec3::One();
};

}  // namespace engine
