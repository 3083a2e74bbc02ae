#include "net/objects/vlm_behaviour.h"

#include "engine/entity.h"

namespace VlmNET {

VlmObject* VlmBehaviour::vlmObject() const {
    if (VlmObject* o = object_.Get(); o && !o->isDestroyed()) return o;
    object_ = entity().GetComponentInParent<VlmObject>(true);
    return object_.Get();
}

uint32_t VlmBehaviour::uid() const {
    const VlmObject* o = vlmObject();
    return o ? o->uid() : 0;
}

int32_t VlmBehaviour::channelID() const {
    const VlmObject* o = vlmObject();
    return o ? o->channelID() : 0;
}

bool VlmBehaviour::isMine() const {
    const VlmObject* o = vlmObject();
    return !o || o->isMine();
}

Player* VlmBehaviour::owner() const {
    const VlmObject* o = vlmObject();
    return o ? o->owner() : nullptr;
}

int32_t VlmBehaviour::ownerID() const {
    const VlmObject* o = vlmObject();
    return o ? o->ownerID() : 0;
}

void VlmBehaviour::DestroySelf() {
    if (VlmObject* o = vlmObject()) o->DestroySelf();
}

void VlmBehaviour::Awake() {
    if (VlmObject* o = vlmObject()) o->MarkFunctionsChanged();
}

void VlmBehaviour::OnEnable() {
    if (VlmObject* o = vlmObject()) o->MarkFunctionsChanged();
}

}  // namespace VlmNET
