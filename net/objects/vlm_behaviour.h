// VlmBehaviour: the base of every networked script. It finds the VlmObject on its entity or
// a parent, tells it to rebuild its function table when the script attaches (so the script's
// remote functions become callable), and offers the object's identity and send forms under
// short names. Owned by its entity; main thread only.
#pragma once

#include <utility>

#include "engine/component.h"
#include "engine/ref.h"
#include "net/objects/vlm_object.h"

namespace VlmNET {

class VlmBehaviour : public engine::Component {
  public:
    // The VlmObject on this entity or the nearest parent; null when there is none.
    VlmObject* vlmObject() const;

    uint32_t uid() const;
    int32_t channelID() const;
    bool isMine() const;
    Player* owner() const;
    int32_t ownerID() const;

    template <typename Id, typename To, typename... A>
    void Send(Id&& id, To&& to, A&&... args) {
        if (VlmObject* o = vlmObject())
            o->Send(std::forward<Id>(id), std::forward<To>(to), std::forward<A>(args)...);
    }
    template <typename Id, typename To, typename... A>
    void SendQuickly(Id&& id, To&& to, A&&... args) {
        if (VlmObject* o = vlmObject()) {
            o->SendQuickly(std::forward<Id>(id), std::forward<To>(to), std::forward<A>(args)...);
        }
    }
    void DestroySelf();

  protected:
    // Derived scripts that override these call the base first.
    void Awake() override;
    void OnEnable() override;

  private:
    mutable engine::Ref<VlmObject> object_;
};

}  // namespace VlmNET
