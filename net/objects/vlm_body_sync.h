// VlmBodySync: what the body synchronisers (VlmSyncRigidbody, VlmSyncRigidbody2D) share — the
// owner's schedule of checks. Each physics step the owner counts down to its next check,
// updatesPerSecond times a second with ±15 % jitter so many bodies do not send on one frame; at
// a check it sends the body's state when the body moved or turned since the last state sent,
// just woke up or just fell asleep — nothing while it sleeps or stands still. Only the owner
// of an object that is alive and in its channel sends. The jitter comes from a generator of
// its own, seeded from the app's random source (VlmContext::random()) when it wakes.
// Main thread only.
#pragma once

#include <cstdint>
#include <random>

#include "net/objects/vlm_behaviour.h"

namespace VlmNET {

class VlmBodySync : public VlmBehaviour {
  public:
    float updatesPerSecond = 10;
    bool reliable = false;
    bool isActive = true;

    // Sends the state now, reliably, and restarts the interval.
    void Sync();
    // Seconds to the next check: 1 / updatesPerSecond with ±15 % jitter (0 when not sending).
    void UpdateInterval();

    float nextSync() const { return mNextSync; }
    void Seed(uint32_t seed) { random_.seed(seed); }

  protected:
    void Awake() override;
    void FixedUpdate() override;

    // The synchronised body is there (found when the component woke).
    virtual bool HasBody() const = 0;
    virtual bool IsSleeping() const = 0;
    // Moved or turned since the last state sent or received.
    virtual bool Moved() const = 0;
    // Sends the body's state to the other players (saved for late joiners) and remembers it.
    virtual void SendState(bool reliably) = 0;

  private:
    bool CanSend() const;

    float mNextSync = 0;
    bool mWasSleeping = false;
    std::mt19937 random_;
};

}  // namespace VlmNET
