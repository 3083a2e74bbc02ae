// VlmSyncRigidbody2D: keeps a 2D physics body (engine::Rigidbody2D on the same entity) in step
// from its owner — a thrown grenade, a crate knocked about — on the schedule of VlmBodySync:
// position, rotation (degrees), velocity and angular velocity (remote function 1, saved on the
// server). Copies take each state as it comes and let their own physics carry them on until
// the next one. Received states with a non-finite part are ignored.
//
// Call Sync() when the body is launched or struck, so copies get the change at once, reliably.
// Owned by its entity; main thread only.
#pragma once

#include "engine/math.h"
#include "engine/ref.h"
#include "net/objects/vlm_body_sync.h"
#include "net/wire/value_types.h"

namespace engine {
class Rigidbody2D;
}

namespace VlmNET {

class VlmSyncRigidbody2D : public VlmBodySync {
  public:
    static constexpr uint8_t kOnSyncID = 1;

    void OnSync(Vector2 position, float rotation, Vector2 velocity, float angularVelocity);

    static void DescribeRfcs(TypeBuilder<VlmSyncRigidbody2D>& builder);

  protected:
    void Awake() override;
    void Start() override;
    bool HasBody() const override { return mBody.Get() != nullptr; }
    bool IsSleeping() const override;
    bool Moved() const override;
    void SendState(bool reliably) override;

  private:
    engine::Ref<engine::Rigidbody2D> mBody;
    engine::Vec2 mLastPosition;
    float mLastRotation = 0;
};

}  // namespace VlmNET
