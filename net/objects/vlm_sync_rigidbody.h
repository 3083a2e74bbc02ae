// VlmSyncRigidbody: keeps a 3D rigid body (engine::Rigidbody on the same entity) in step from
// its owner, on the schedule of VlmBodySync: position, rotation, velocity and angular velocity
// (remote function 1, saved on the server). Received states with a non-finite part are ignored.
//
// The engine's 3D bodies do not collide; code that sees an impact on an owned body calls Sync()
// to send the new state at once, reliably. Owned by its entity; main thread only.
#pragma once

#include "engine/math.h"
#include "engine/ref.h"
#include "net/objects/vlm_body_sync.h"
#include "net/wire/value_types.h"

namespace engine {
class Rigidbody;
}

namespace VlmNET {

class VlmSyncRigidbody : public VlmBodySync {
  public:
    static constexpr uint8_t kOnSyncID = 1;

    void OnSync(Vector3 position, Quaternion rotation, Vector3 velocity, Vector3 angularVelocity);

    static void DescribeRfcs(TypeBuilder<VlmSyncRigidbody>& builder);

  protected:
    void Awake() override;
    void Start() override;
    bool HasBody() const override { return mBody.Get() != nullptr; }
    bool IsSleeping() const override;
    bool Moved() const override;
    void SendState(bool reliably) override;

  private:
    engine::Ref<engine::Rigidbody> mBody;
    engine::Quat mLastRotation;
    engine::Vec3 mLastPosition;
};

}  // namespace VlmNET
