// VlmSyncRigidbody: keeps a 3D rigid body (engine::Rigidbody on the same entity) in step from
// its owner. Each physics step the owner counts down to its next check, updatesPerSecond times
// a second with ±15 % jitter so many bodies do not send on one frame; at a check it sends
// position, rotation, velocity and angular velocity (remote function 1, saved on the server)
// when the body moved, turned, just woke up or just fell asleep — nothing while it sleeps or
// stands still.
// Received states with a non-finite part are ignored.
//
// The engine's 3D bodies do not collide; code that sees an impact on an owned body calls Sync()
// to send the new state at once, reliably. Owned by its entity; main thread only.
#pragma once

#include <random>

#include "engine/math.h"
#include "engine/ref.h"
#include "net/objects/vlm_behaviour.h"
#include "net/wire/value_types.h"

namespace engine {
class Rigidbody;
}

namespace VlmNET {

class VlmSyncRigidbody : public VlmBehaviour {
  public:
    static constexpr uint8_t kOnSyncID = 1;

    float updatesPerSecond = 10;
    bool reliable = false;
    bool isActive = true;

    // Sends the state now, reliably, and restarts the interval.
    void Sync();
    void OnSync(Vector3 position, Quaternion rotation, Vector3 velocity, Vector3 angularVelocity);
    // Seconds to the next check: 1 / updatesPerSecond with ±15 % jitter (0 when not sending).
    void UpdateInterval();

    float nextSync() const { return mNextSync; }
    void Seed(uint32_t seed) { random_.seed(seed); }

    static void DescribeRfcs(TypeBuilder<VlmSyncRigidbody>& builder);

  protected:
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;

  private:
    // Owned, alive and in its channel: allowed to send.
    bool CanSend() const;
    void Send(bool reliably);

    engine::Ref<engine::Rigidbody> mBody;
    float mNextSync = 0;
    bool mWasSleeping = false;
    engine::Quat mLastRotation;
    engine::Vec3 mLastPosition;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace VlmNET
