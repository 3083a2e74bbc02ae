/*
 * Carries a body's motion from its owner to the other copies. On the owner, FixedUpdate runs a
 * countdown and, when it ends, compares the body with the last known state and calls Send on a
 * change; Sync goes to Send without waiting. Send passes four values to remote function kOnSyncID,
 * which OnSync applies on the receiving side. Sending and receiving both write mLastPosition and
 * mLastRotation, so a copy that becomes the owner compares against the state it was last given.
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

float Dot(const engine::Quat& a, const engine::Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

bool operator!=(const engine::Vec3& a, const engine::Vec3& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

}  // namespace

void VlmSyncRigidbody::DescribeRfcs(TypeBuilder<VlmSyncRigidbody>& builder) {
    // The names stand in the order of OnSync's parameters, which is also the order in which Send
    // packs the values.
    builder.Rfc(kOnSyncID, "OnSync", &VlmSyncRigidbody::OnSync,
                {"position", "rotation", "velocity", "angularVelocity"});
}

void VlmSyncRigidbody::Awake() {
    RegisterBuiltinTypes();
    VlmBehaviour::Awake();
    mBody = entity().GetComponent<engine::Rigidbody>();
}

void VlmSyncRigidbody::Start() {
    // Gives the first check a baseline, so an awake body still at its starting pose is not sent.
    mLastRotation = transform().rotation();
    mLastPosition = transform().position();
    UpdateInterval();
}

void VlmSyncRigidbody::UpdateInterval() {
    std::uniform_real_distribution<float> jitter(0.85f, 1.15f);
    // At 10 updates per second this gives 0.085 to 0.115 s; the test for a positive rate keeps 0
    // from dividing by zero.
    mNextSync = jitter(random_) * (updatesPerSecond > 0 ? 1.0f / updatesPerSecond : 0.0f);
}

bool VlmSyncRigidbody::CanSend() const {
    const VlmObject* o = vlmObject();
    return o && o->isMine() && !o->hasBeenDestroyed() && VlmManager::IsInChannel(o->channelID());
}

void VlmSyncRigidbody::FixedUpdate() {
    engine::Rigidbody* body = mBody.Get();
    if (!body || updatesPerSecond < 0.001f || !isActive || !CanSend()) return;
    const bool sleeping = body->IsSleeping();
    // Only a sleep already handled at a check is skipped. mWasSleeping changes at checks, not at
    // every step, so falling asleep mid-interval is still noticed when the countdown ends.
    if (sleeping && mWasSleeping) return;
    mNextSync -= static_cast<float>(world().time().deltaTime());
    if (mNextSync > 0) return;
    UpdateInterval();
    const engine::Vec3 position = body->position();
    const engine::Quat rotation = body->rotation();
    // Falling asleep is sent too: a body that stops right after a check has not moved since,
    // and its copies would otherwise carry on with the last velocity they were given.
    const bool changedSleep = mWasSleeping != sleeping;
    // For unit quaternions the dot product is the cosine of half the angle between them, so below
    // 0.99 means a turn of more than about 16 degrees. Position has no such tolerance.
    if (changedSleep || position != mLastPosition || Dot(rotation, mLastRotation) < 0.99f)
        Send(reliable);
    mWasSleeping = sleeping;
}

void VlmSyncRigidbody::Sync() {
    if (!isActive || !mBody.Get() || !CanSend()) return;
    UpdateInterval();
    // A body that is asleep now will count as newly asleep at the next check and be sent once
    // more.
    mWasSleeping = false;
    Send(true);
}

// Callers must have checked the body and CanSend first, since both pointers are used here without
// a test.
void VlmSyncRigidbody::Send(bool reliably) {
    engine::Rigidbody* body = mBody.Get();
    mLastPosition = body->position();
    mLastRotation = body->rotation();
    VlmObject* o = vlmObject();
    const Value state[] = {Value(ToWire(mLastPosition)), Value(ToWire(mLastRotation)),
                           Value(ToWire(body->velocity())), Value(ToWire(body->angularVelocity()))};
    o->SendRFC(kOnSyncID, {}, Target::OthersSaved, reliably, state);
}

void VlmSyncRigidbody::OnSync(Vector3 position, Quaternion rotation, Vector3 velocity,
                              Vector3 angularVelocity) {
    engine::Rigidbody* body = mBody.Get();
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
        // The kinematic flag is lifted only around the angular velocity and set again straight
        // after, so the body ends as it began.
        body->SetKinematic(false);
        body->SetAngularVelocity(ToEngine(angularVelocity));
        body->SetKinematic(true);
    } else {
        const VlmObject* o = vlmObject();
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
    // If ownership passes to this copy, its first own check is then a whole interval away.
    UpdateInterval();
}

}  // namespace VlmNET
