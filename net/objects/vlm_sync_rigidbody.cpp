/*
 * Copies the motion of a 3D rigid body from its owner to the other clients. SendState packs the
 * body's position, rotation and velocities into one remote call, and OnSync applies them on the
 * receiving side. Both record the pose in mLastPosition and mLastRotation, which Moved compares
 * with the body to tell whether there is news to send.
 */
#include "net/objects/vlm_sync_rigidbody.h"

#include "engine/entity.h"
#include "engine/physics/rigidbody3d.h"
#include "engine/world.h"
#include "net/objects/builtin_types.h"
#include "net/objects/engine_values.h"
#include "net/objects/vlm_manager.h"

namespace VlmNET {

namespace {

// For unit quaternions this is the cosine of half the angle between them, and 1 when they are
// equal.
float Dot(const engine::Quat& a, const engine::Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

bool operator!=(const engine::Vec3& a, const engine::Vec3& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

}  // namespace

void VlmSyncRigidbody::DescribeRfcs(TypeBuilder<VlmSyncRigidbody>& builder) {
    // The names follow the parameter order of OnSync, and SendState must fill its array in that
    // same order.
    builder.Rfc(kOnSyncID, "OnSync", &VlmSyncRigidbody::OnSync,
                {"position", "rotation", "velocity", "angularVelocity"});
}

void VlmSyncRigidbody::Awake() {
    RegisterBuiltinTypes();
    VlmBodySync::Awake();
    // May find nothing; HasBody() then answers false. IsSleeping, Moved and SendState use the body
    // unchecked, so they need HasBody() to be true.
    mBody = entity().GetComponent<engine::Rigidbody>();
}

void VlmSyncRigidbody::Start() {
    mLastRotation = transform().rotation();
    mLastPosition = transform().position();
    UpdateInterval();
}

bool VlmSyncRigidbody::IsSleeping() const {
    return mBody.Get()->IsSleeping();
}

bool VlmSyncRigidbody::Moved() const {
    const engine::Rigidbody* body = mBody.Get();
    // Any change of position counts, but a turn has to pass about 16 degrees: 10 degrees gives cos
    // 5 = 0.996 and is ignored, 20 gives cos 10 = 0.985 and counts. Small turns add up, since the
    // baseline stays put until a state is sent or received.
    return body->position() != mLastPosition || Dot(body->rotation(), mLastRotation) < 0.99f;
}

void VlmSyncRigidbody::SendState(bool reliably) {
    engine::Rigidbody* body = mBody.Get();
    mLastPosition = body->position();
    mLastRotation = body->rotation();
    const Value state[] = {Value(ToWire(mLastPosition)), Value(ToWire(mLastRotation)),
                           Value(ToWire(body->velocity())), Value(ToWire(body->angularVelocity()))};
    vlmObject()->SendRFC(kOnSyncID, {}, Target::OthersSaved, reliably, state);
}

void VlmSyncRigidbody::OnSync(Vector3 position, Quaternion rotation, Vector3 velocity,
                              Vector3 angularVelocity) {
    engine::Rigidbody* body = mBody.Get();
    // Checked before anything is written, so a rejected state leaves both the body and the
    // baseline as they were.
    if (!body || !IsFinite(position) || !IsFinite(rotation) || !IsFinite(velocity) ||
        !IsFinite(angularVelocity)) {
        return;
    }
    mLastPosition = ToEngine(position);
    mLastRotation = ToEngine(rotation);
    if (body->isKinematic()) {
        transform().SetPosition(mLastPosition);
        body->SetVelocity(ToEngine(velocity));
        transform().SetRotation(mLastRotation);
        // The body leaves kinematic mode only while its angular velocity is set, and ends in the
        // mode it began in.
        body->SetKinematic(false);
        body->SetAngularVelocity(ToEngine(angularVelocity));
        body->SetKinematic(true);
    } else {
        const VlmObject* o = vlmObject();
        // While the channel is being joined the pose is set through the transform; afterwards, or
        // without a network object, it goes through the body.
        if (o && o->isJoiningChannel()) {
            transform().SetRotation(mLastRotation);
            transform().SetPosition(mLastPosition);
        } else {
            body->SetPosition(mLastPosition);
            body->SetRotation(mLastRotation);
        }
        body->SetVelocity(ToEngine(velocity));
        body->SetAngularVelocity(ToEngine(angularVelocity));
    }
    UpdateInterval();
}

}  // namespace VlmNET
