/*
 * Gives a script access to the VlmObject it belongs to and forwards short calls to it. The link is
 * found lazily and kept in object_; Awake() tries first, and OnStart(), queued through the
 * updater, tries again once other components have had time to appear. Reads use vlmObject() and
 * fall back to neutral values, while calls that go through tno() may add an object as a side
 * effect.
 */
#include "net/objects/vlm_behaviour.h"

#include "engine/entity.h"
#include "net/objects/assignment.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/log.h"

namespace VlmNET {

VlmObject* VlmBehaviour::vlmObject() const {
    // Only a live object is served from the cache. Without one, each call searches the parents
    // again, so an object attached later is still found.
    if (VlmObject* o = object_.Get(); o && !o->isDestroyed()) return o;
    object_ = entity().GetComponentInParent<VlmObject>(true);
    return object_.Get();
}

VlmObject* VlmBehaviour::tno() {
    return Link(true);
}

VlmObject* VlmBehaviour::Link(bool mayAdd) {
    if (VlmObject* o = object_.Get(); o && !o->isDestroyed()) return o;
    VlmObject* found = vlmObject();
    // An inactive script gets null instead of a new object, so callers of tno() must handle null.
    if (!found && mayAdd && !mNoAutoObject && isActiveAndEnabled()) {
        Log::Warning("[VlmNET] " + entity().name() +
                     " is missing the VlmObject it needs for network communication.\n"
                     "Attach a VlmObject to the entity or to its template; one was added for now.");
        found = &entity().AddComponent<VlmObject>();
        object_ = found;
    }
    // A new link needs the object's function table rebuilt, or this script's remote functions
    // would not be in it.
    if (found) found->MarkFunctionsChanged();
    return found;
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
    // Without an object the script counts as its own owner, so code guarded by isMine() still runs
    // on unlinked entities.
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

DataNode* VlmBehaviour::Get(const std::string& path) const {
    const VlmObject* o = vlmObject();
    return o ? o->Get(path) : nullptr;
}

void VlmBehaviour::Set(const std::string& path, const Value& value) {
    // Unlike Get(), writing may add a VlmObject to hold the data.
    if (VlmObject* o = tno()) o->Set(path, value);
}

void VlmBehaviour::Set(const std::string& text) {
    if (auto kv = ParseAssignment(text)) Set(kv->first, kv->second);
}

void VlmBehaviour::Instantiate(int32_t rccID, const std::string& path, bool persistent,
                               std::vector<Value> args) {
    const VlmObject* o = tno();
    // The id form passes an empty name; the name form below passes id 0.
    VlmManager::Instantiate(o ? o->channelID() : VlmManager::channelID(), rccID, {}, path,
                            persistent, std::move(args));
}

void VlmBehaviour::Instantiate(const std::string& rccName, const std::string& path, bool persistent,
                               std::vector<Value> args) {
    const VlmObject* o = tno();
    VlmManager::Instantiate(o ? o->channelID() : VlmManager::channelID(), 0, rccName, path,
                            persistent, std::move(args));
}

void VlmBehaviour::RemoveAllSavedRFCs() {
    // typeid on a reference to a polymorphic base yields the run-time type, so the functions of
    // the derived script are looked up.
    const engine::Component& self = *this;
    const std::vector<CachedMethodInfo>* methods = RfcRegistry::MethodsOf(typeid(self));
    VlmObject* o = tno();
    if (!methods || !o) return;
    for (const CachedMethodInfo& m : *methods) {
        // A function with an id outside one byte is known by its name only.
        if (m.id >= 1 && m.id <= 255) {
            o->RemoveSavedRFC(static_cast<uint8_t>(m.id));
            continue;
        }
        std::string name = m.name;
        // The function table was built with the component as target; so is the property read.
        if (!m.uniqueProperty.empty() && m.propertyText) name += "/" + m.propertyText(&self);
        o->RemoveSavedRFC(name);
    }
}

void VlmBehaviour::DestroySelf() {
    // Uses vlmObject(), not tno(), so no object is added merely to be destroyed.
    if (VlmObject* o = vlmObject()) o->DestroySelf();
}

void VlmBehaviour::DestroySelf(float delay, bool onlyIfMine) {
    if (VlmObject* o = vlmObject()) o->DestroySelf(delay, onlyIfMine);
}

void VlmBehaviour::OnStart() {
    Link(true);
}

void VlmBehaviour::Awake() {
    if (VlmObject* o = vlmObject()) o->MarkFunctionsChanged();
    // The object may be added to the entity after this script, so adding a missing one waits for
    // OnStart().
    VlmUpdater::AddStart(this);
}

void VlmBehaviour::OnEnable() {
    if (VlmObject* o = vlmObject()) o->MarkFunctionsChanged();
}

}  // namespace VlmNET
