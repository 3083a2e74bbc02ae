// VlmBehaviour: the base of every networked script. It finds the VlmObject on its entity or
// a parent, tells it to rebuild its function table when the script attaches (so the script's
// remote functions become callable), and offers the object's identity, data, send forms,
// creation, saved-call removal and destruction under short names.
//
// Linking: at creation it looks for the object and joins the updater's start list; on its
// start (or the first tno() use) it looks again and, still without one, adds a VlmObject to
// its entity with a warning — unless mNoAutoObject is set or the script is not active.
// Owned by its entity; main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/ref.h"
#include "net/objects/vlm_object.h"
#include "net/objects/vlm_updater.h"

namespace VlmNET {

class VlmBehaviour : public engine::Component, public IStartable {
  public:
    // Set by the scene author: never add a VlmObject automatically.
    bool mNoAutoObject = false;

    // The VlmObject on this entity or the nearest parent; null when there is none.
    VlmObject* vlmObject() const;
    // The same, linking now and adding a VlmObject when there is none (see above); null only
    // when none may be added.
    VlmObject* tno();

    uint32_t uid() const;
    int32_t channelID() const;
    bool isMine() const;
    Player* owner() const;
    int32_t ownerID() const;

    // ---- The object's data; none (or the default) without an object or data ----
    DataNode* Get(const std::string& path) const;
    template <typename T>
    T Get(const std::string& path, T defaultValue = T{}) const {
        const VlmObject* o = vlmObject();
        return o ? o->Get<T>(path, std::move(defaultValue)) : std::move(defaultValue);
    }
    void Set(const std::string& path, const Value& value);
    // "key = value"; a bad text is warned about and writes nothing.
    void Set(const std::string& text);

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

    // Networked creation in this object's channel (the app's current one without an object).
    void Instantiate(int32_t rccID, const std::string& path, bool persistent,
                     std::vector<Value> args = {});
    void Instantiate(const std::string& rccName, const std::string& path, bool persistent,
                     std::vector<Value> args = {});
    // Asks the server to forget this object's saved calls of every remote function of this
    // script's type.
    void RemoveAllSavedRFCs();

    void DestroySelf();
    // After `delay` seconds; with onlyIfMine, only when this app owns the object by then.
    void DestroySelf(float delay, bool onlyIfMine);

    // Links the object when still unlinked (first dispatch after creation).
    void OnStart() override;

  protected:
    // Derived scripts that override these call the base first.
    void Awake() override;
    void OnEnable() override;

  private:
    // Looks for the object; adds one when `mayAdd` and none is found.
    VlmObject* Link(bool mayAdd);

    mutable engine::Ref<VlmObject> object_;
};

}  // namespace VlmNET
