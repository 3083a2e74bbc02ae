// IRigidBody: what the built-in creation function with velocities needs of a physics body. A
// physics component implements it; the networked object layer knows no physics engine.
#pragma once

#include "engine/math.h"

namespace VlmNET {

class IRigidBody {
  public:
    virtual ~IRigidBody() = default;
    virtual bool isKinematic() const = 0;
    virtual void SetKinematic(bool kinematic) = 0;
    virtual void SetVelocity(const engine::Vec3& velocity) = 0;
    virtual void SetAngularVelocity(const engine::Vec3& angularVelocity) = 0;
};

}  // namespace VlmNET
