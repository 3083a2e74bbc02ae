#include "net/objects/vlm_body_sync.h"

#include "engine/world.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"

namespace VlmNET {

void VlmBodySync::Awake() {
    VlmBehaviour::Awake();
    Seed(world().Service<VlmContext>().NextSeed());
}

void VlmBodySync::UpdateInterval() {
    std::uniform_real_distribution<float> jitter(0.85f, 1.15f);
    mNextSync = jitter(random_) * (updatesPerSecond > 0 ? 1.0f / updatesPerSecond : 0.0f);
}

bool VlmBodySync::CanSend() const {
    const VlmObject* o = vlmObject();
    return o && o->isMine() && !o->hasBeenDestroyed() && VlmManager::IsInChannel(o->channelID());
}

void VlmBodySync::FixedUpdate() {
    if (!HasBody() || updatesPerSecond < 0.001f || !isActive || !CanSend()) return;
    const bool sleeping = IsSleeping();
    if (sleeping && mWasSleeping) return;
    mNextSync -= static_cast<float>(world().time().deltaTime());
    if (mNextSync > 0) return;
    UpdateInterval();
    // Falling asleep is sent too: a body that stops right after a check has not moved since,
    // and its copies would otherwise carry on with the last velocity they were given.
    if (mWasSleeping != sleeping || Moved()) SendState(reliable);
    mWasSleeping = sleeping;
}

void VlmBodySync::Sync() {
    if (!isActive || !HasBody() || !CanSend()) return;
    UpdateInterval();
    mWasSleeping = false;
    SendState(true);
}

}  // namespace VlmNET
