/*
 * Does for a 2D body what VlmSyncRigidbody does for a 3D one: SendState sends position, rotation
 * and velocities in one remote call, and OnSync applies them to the other copies. The last pose
 * sent or received is kept as the baseline for Moved. Rotation and angular velocity are single
 * floats here, so they travel without conversion.
 */
#include "net/objects/vlm_sync_rigidbody2d.h"

#include <cmath>

#include "engine/entity.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/world.h"
#include "net/objects/builtin_types.h"
#include "net/objects/engine_values.h"
#include "net/objects/vlm_object.h"

namespace VlmNET {

void VlmSyncRigidbody2D::DescribeRfcs(TypeBuilder<VlmSyncRigidbody2D>& builder) {
    builder.Rfc(kOnSyncID, "OnSync", &VlmSyncRigidbody2D::OnSync,
                {"position", "rotation", "velocity", "angularVelocity"});
}

void VlmSyncRigidbody2D::Awake() {
    RegisterBuiltinTypes();
    VlmBodySync::Awake();
    mBody = entity().GetComponent<engine::Rigidbody2D>();
}

void VlmSyncRigidbody2D::Start() {
    // The baseline comes from the body itself, so without one it keeps its initial values.
    if (const engine::Rigidbody2D* body = mBody.Get()) {
        mLastPosition = body->position();
        mLastRotation = body->rotation();
    }
    UpdateInterval();
}

bool VlmSyncRigidbody2D::IsSleeping() const {
    // Needs a body, as do Moved and SendState; none of them checks for null.
    return !mBody.Get()->isAwake();
}

bool VlmSyncRigidbody2D::Moved() const {
    const engine::Rigidbody2D* body = mBody.Get();
    // Rotation has no tolerance here, unlike in the 3D version: the slightest difference from the
    // baseline counts as movement.
    return body->position() != mLastPosition || body->rotation() != mLastRotation;
}

void VlmSyncRigidbody2D::SendState(bool reliably) {
    engine::Rigidbody2D* body = mBody.Get();
    // Recording the pose as it is sent makes Moved answer false until the body changes again.
    mLastPosition = body->position();
    mLastRotation = body->rotation();
    const Value state[] = {Value(ToWire(mLastPosition)), Value(mLastRotation),
                           Value(ToWire(body->velocity())), Value(body->angularVelocity())};
    vlmObject()->SendRFC(kOnSyncID, {}, Target::OthersSaved, reliably, state);
}

void VlmSyncRigidbody2D::OnSync(Vector2 position, float rotation, Vector2 velocity,
                                float angularVelocity) {
    engine::Rigidbody2D* body = mBody.Get();
    // One non-finite part rejects the whole state, before the baseline or the body is touched.
    if (!body || !IsFinite(position) || !std::isfinite(rotation) || !IsFinite(velocity) ||
        !std::isfinite(angularVelocity)) {
        return;
    }
    // The received pose becomes the baseline, so applying it does not by itself count as movement
    // of this copy.
    mLastPosition = ToEngine(position);
    mLastRotation = rotation;
    // Teleporting moves the transform with the body, and a kinematic body keeps the velocity
    // it is given, so kinematic and dynamic copies both glide on between states.
    body->SetPosition(mLastPosition);
    body->SetRotation(mLastRotation);
    body->SetVelocity(ToEngine(velocity));
    body->SetAngularVelocity(angularVelocity);
    UpdateInterval();
}

}  // namespace VlmNET
