// VlmObject: identity, registry, ownership, data tree, receiving, destruction and transfer.
// The send paths are in vlm_object_send.cpp.
#include "net/objects/vlm_object.h"

#include <typeinfo>

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/type_name.h"
#include "net/objects/vlm_behaviour.h"
#include "net/objects/vlm_context.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/log.h"

namespace VlmNET {

// The copy takes just the static id and the keep flag. Dynamic id, channel, owner, callbacks,
// registration and destroy state start from their defaults, so the copy gets its own through Awake
// and Start.
VlmObject::VlmObject(const VlmObject& other)
    : Copyable<VlmObject>(other),
      mStaticID(other.mStaticID),
      mKeepEntityOnDestroy(other.mKeepEntityOnDestroy) {
    // The tree is cloned so that a later Set on one object does not change the other's. The setter
    // accepts it because the new object was never registered, and it marks the tree for
    // announcement in Start.
    if (other.mData && !other.mHasBeenRegistered) dataNode(other.mData->Clone());
}

void VlmObject::DescribeRfcs(TypeBuilder<VlmObject>& builder) {
    // Set and SyncData send by exactly these keys, id 2 for the whole tree and the name "OnSet"
    // for a request to the owner, so a key changed here must change there too.
    builder.Rfc(kOnSetDataID, "OnSetData", &VlmObject::OnSetData, {"data"})
        .Rfc("OnSet", &VlmObject::OnSet, {"path", "value"});
}

// ---- Identity and registry ----

uint32_t VlmObject::GetUniqueID(bool temporary) {
    VlmContext* c = VlmContext::Current();
    // Without a context the answer is 0, which the rest of the class reads as having no identity.
    return c ? c->objects.GetUniqueID(temporary) : 0;
}

VlmObject* VlmObject::Find(int32_t channelID, uint32_t objectID) {
    VlmContext* c = VlmContext::Current();
    // The server time lets the lookup follow a forward record left by FinalizeTransfer until that
    // record expires, so an old address still finds a moved object for a while.
    return c ? c->objects.Find(channelID, objectID, VlmManager::serverTime()) : nullptr;
}

void VlmObject::Register() {
    // A second call changes nothing in the registry, and an object with id 0 is not added.
    if (!mIsRegistered && uid() != 0) {
        if (VlmContext* c = VlmContext::Current()) {
            // The key is remembered because channelID() and uid() can be given new values while
            // the object is registered, and Unregister must remove the entry under the key it was
            // added with.
            mRegisteredChannel = mChannelID;
            mRegisteredID = uid();
            c->objects.Add(*this, mRegisteredChannel, mRegisteredID);
            mIsRegistered = true;
        }
    }
    // Set even when nothing was added. From here on the tree can no longer be replaced through
    // dataNode(), and copies of this object no longer take it along.
    mHasBeenRegistered = true;
}

void VlmObject::Unregister() {
    if (!mIsRegistered) return;
    // The object is passed along with its key, so that an entry since taken over by another object
    // with the same id stays in place.
    if (VlmContext* c = VlmContext::Current())
        c->objects.Remove(*this, mRegisteredChannel, mRegisteredID);
    mIsRegistered = false;
}

void VlmObject::CleanupChannelObjects(int32_t channelID) {
    VlmContext* c = VlmContext::Current();
    if (!c) return;
    for (VlmObject* o : c->objects.TakeChannel(channelID)) {
        // TakeChannel has already emptied the channel's entries. Clearing the flag first makes the
        // Unregister in OnDestroy a no-op for them.
        o->mIsRegistered = false;
        c->world().Destroy(o->entity());
    }
}

bool VlmObject::isJoiningChannel() const {
    VlmContext* c = VlmContext::Current();
    return c && c->isJoiningChannelFunc && c->isJoiningChannelFunc(mChannelID);
}

bool VlmObject::canSend() const {
    if (!VlmManager::isConnected()) return true;
    if (uid() == 0 || hasBeenDestroyed()) return false;
    // While a transfer is under way, being in the target channel is enough, because the local
    // player may already have left the old one.
    if (mTransferTarget != 0 && VlmManager::IsInChannel(mTransferTarget, true)) return true;
    return VlmManager::IsInChannel(mChannelID);
}

// ---- Lifecycle ----

void VlmObject::Awake() {
    // Online, objects not made by a creation message (such as those placed in a level) belong
    // to the channel's host.
    if (VlmManager::isConnected()) {
        const VlmContext* c = VlmContext::Current();
        // Without a known object owner this stays 0, and owner() then answers with the channel's
        // host.
        mOwnerID = c && c->objectOwner ? c->objectOwner->id.load() : 0;
    } else if (const Player* local = VlmManager::player()) {
        mOwnerID = local->id;
    }
    mChannelID = VlmManager::channelID();
    mCreatorID = VlmManager::packetSourceID();
}

void VlmObject::Start() {
    // Offline there is no server to give ids, so a playing object without a static id takes a
    // temporary one here; without it the object could not be found or registered.
    if (uid() == 0 && !VlmManager::isConnected() && VlmManager::isPlaying() && mStaticID == 0) {
        mDynamicID = GetUniqueID(true);
    }
    if (uid() == 0) return;  // stays local and unregistered
    Register();
    // A tree given before Start is announced now. The flag goes down before the callback runs, and
    // stays up if no callback is set yet.
    if (mDataChangedPending && onDataChanged) {
        mDataChangedPending = false;
        onDataChanged(mData);
    }
}

void VlmObject::OnDestroy() {
    Unregister();
}

// ---- Ownership ----

Player* VlmObject::owner() const {
    if (mOwnerID != 0) {
        // An owner id that no longer resolves to a player is treated like no owner and falls
        // through to the host.
        if (Player* p = VlmManager::GetPlayer(mOwnerID)) return p;
    }
    return uid() != 0 ? VlmManager::GetHost(mChannelID) : VlmManager::player();
}

int32_t VlmObject::ownerID() const {
    const Player* p = owner();
    return p ? p->id.load() : 0;
}

void VlmObject::ownerID(int32_t id) {
    // The comparison is with the effective owner. If mOwnerID is 0 and the host is player 3,
    // asking for 3 sends nothing.
    if (id == ownerID()) return;
    // Id 0 skips the membership test, since it names no player but gives the object back to the
    // host.
    if (id != 0 && !VlmManager::IsPlayerInChannel(id, mChannelID)) return;
    BinaryWriter* w = VlmManager::BeginSend(Packet::RequestSetOwner);
    if (!w) return;
    Msg::WriteMessage(*w, Msg::RequestSetOwner{mChannelID, uid(), id});
    VlmManager::EndSend();
}

bool VlmObject::isMine() const {
    const Player* local = VlmManager::player();
    return local && ownerID() == local->id;
}

void VlmObject::isMine(bool mine) {
    // Passing false does nothing; ownership is given up by naming another owner.
    if (mine) owner(VlmManager::player());
}

void VlmObject::OnPlayerLeave(int32_t channelID, const Player* player) {
    VlmContext* c = VlmContext::Current();
    if (!c || !player) return;
    const Player* host = VlmManager::GetHost(channelID);
    for (VlmObject* o : c->objects.ObjectsOf(channelID)) {
        // Objects whose mOwnerID is 0 need no change, because they follow the host already. With
        // no host left the id becomes 0, so a later host takes them over.
        if (o->mOwnerID == player->id) o->mOwnerID = host ? host->id.load() : 0;
    }
}

// ---- Data ----

void VlmObject::dataNode(std::shared_ptr<DataNode> data) {
    if (mHasBeenRegistered) return;
    mData = std::move(data);
    mDataChangedPending = true;
}

void VlmObject::AnnounceData() {
    // A Set made inside onDataChanged still changes the tree but is not announced again; otherwise
    // such a callback would call itself without end.
    if (mInDataCallback) return;
    mDataChangedPending = false;
    if (!onDataChanged) return;
    mInDataCallback = true;
    onDataChanged(mData);
    mInDataCallback = false;
}

void VlmObject::Set(const std::string& path, const Value& value) {
    if (!mData) mData = std::make_shared<DataNode>("ObjectData");
    mData->SetHierarchy(path, value);
    AnnounceData();
    if (!enabled() || uid() == 0) return;
    // The owner's tree is the one that counts. If player 2 sets "stats/hp" to 9 on player 1's
    // object, the value shows at once on 2's side, goes to 1 through OnSet, and 1 then sends its
    // whole tree to the others.
    if (isMine()) {
        Send(kOnSetDataID, Target::OthersSaved, mData);
    } else {
        Send("OnSet", ownerID(), path, value);
    }
}

void VlmObject::SyncData() {
    if (!mData) return;
    AnnounceData();
    if (!enabled() || uid() == 0) return;
    if (isMine()) {
        Send(kOnSetDataID, Target::OthersSaved, mData);
    } else {
        // The empty path tells OnSet to replace the whole tree instead of setting one entry.
        Send("OnSet", ownerID(), std::string(), mData);
    }
}

void VlmObject::OnSet(const std::string& path, Value value) {
    if (path.empty()) {
        std::shared_ptr<DataNode> tree = value.node();
        // A value that holds no tree leaves an empty one, so mData is not null afterwards.
        mData = tree ? tree : std::make_shared<DataNode>("ObjectData");
    } else {
        if (!mData) mData = std::make_shared<DataNode>("ObjectData");
        mData->SetHierarchy(path, value);
    }
    OnSetData(mData);
    // The asking player is among the others too, so its early local change is overwritten by the
    // owner's result.
    Send(kOnSetDataID, Target::OthersSaved, mData);
}

void VlmObject::OnSetData(std::shared_ptr<DataNode> data) {
    // The running callback holds a reference to mData itself, so a tree arriving through a nested
    // call is dropped instead of being swapped in under it.
    if (mInDataCallback) return;
    mData = std::move(data);
    AnnounceData();
}

// ---- Receiving ----

void VlmObject::RebuildMethodList() {
    // Cleared before the scan, so that a MarkFunctionsChanged made during it leads to another
    // rebuild.
    mRebuildMethodList = false;
    std::vector<FunctionHost> hosts;
    for (engine::Component* c : entity().GetComponentsInChildren<engine::Component>(true)) {
        // typeid gives the actual script type only when applied to a reference; applied to the
        // pointer it would give the pointer's type.
        const engine::Component& component = *c;
        FunctionHost host;
        host.target = c;
        host.type = typeid(component);
        host.typeName = ShortTypeName(typeid(component));
        if (auto* behaviour = dynamic_cast<VlmBehaviour*>(c)) {
            // The text is built when it is asked for, so log messages show the id the object has
            // then and not the one at scan time.
            host.describeTarget = [behaviour] {
                const VlmObject* o = behaviour->vlmObject();
                return "TNO #" + std::to_string(o ? o->uid() : 0) + " ";
            };
        }
        hosts.push_back(std::move(host));
    }
    mFuncs = BuildFunctionTable(hosts);
}

CachedFunc* VlmObject::FindFunction(uint8_t id) {
    if (mRebuildMethodList) RebuildMethodList();
    return mFuncs.Find(static_cast<int32_t>(id));
}

CachedFunc* VlmObject::FindFunction(const std::string& name) {
    if (mRebuildMethodList) RebuildMethodList();
    return mFuncs.Find(name);
}

bool VlmObject::Execute(uint8_t id, std::span<const Value> args) {
    CachedFunc* f = FindFunction(id);
    if (!f) return false;
    f->Execute(args);
    // True means that a function was found, even if its arguments did not fit and the call was
    // only logged as failed.
    return true;
}

bool VlmObject::Execute(const std::string& name, std::span<const Value> args) {
    CachedFunc* f = FindFunction(name);
    if (!f) return false;
    f->Execute(args);
    return true;
}

ExportedObjectRef VlmObject::exportReference() {
    // The export may call the lambda after this object is gone. The Ref then yields null and the
    // lookup answers with no signature, which a captured `this` could not do.
    engine::Ref<VlmObject> self(this);
    return {
        mChannelID, uid(),
        [self](uint8_t id, const std::string& name) -> std::optional<FunctionSignature> {
            VlmObject* o = self.Get();
            CachedFunc* f = !o ? nullptr : id != 0 ? o->FindFunction(id) : o->FindFunction(name);
            if (!f) return std::nullopt;
            return FunctionSignature{ParameterNames(f->signature())};
        }};
}

void VlmObject::FindAndExecute(int32_t channelID, uint32_t objectID, uint8_t id,
                               std::span<const Value> args) {
    if (VlmObject* o = Find(channelID, objectID)) o->Execute(id, args);
}

void VlmObject::FindAndExecute(int32_t channelID, uint32_t objectID, const std::string& name,
                               std::span<const Value> args) {
    if (VlmObject* o = Find(channelID, objectID)) o->Execute(name, args);
}

void VlmObject::RunLocally(uint8_t id, const std::string& name, std::span<const Value> args) {
    VlmContext* c = VlmContext::Current();
    if (!c) return;
    // The call sees the local player as its sender, and the sender of the packet being
    // handled comes back afterwards.
    const std::optional<int32_t> previous = c->packetSourceOverride;
    c->packetSourceOverride = VlmManager::playerID();
    if (id != 0) {
        Execute(id, args);
    } else {
        Execute(name, args);
    }
    // An empty optional is put back as such, and nested local calls each restore the value they
    // found.
    c->packetSourceOverride = previous;
}

// ---- Destruction ----

void VlmObject::DestroySelf() {
    if (!isJoiningChannel()) {
        DestroyNow();
        return;
    }
    // The object is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda at the first suspension.
    StartRoutine([](VlmObject* self) -> engine::Routine {
        while (self->isJoiningChannel()) co_await engine::NextFrame{};
        self->DestroyNow();
    }(this));
}

void VlmObject::DestroySelf(float delay, bool onlyIfMine) {
    Invoke("DestroySelf", delay, [this, onlyIfMine] {
        // Ownership is tested when the delay has run out, so a change of owner in the meantime
        // counts.
        if (onlyIfMine) {
            DestroyIfMine();
        } else {
            DestroySelf();
        }
    });
}

void VlmObject::DestroyIfMine() {
    if (isMine()) DestroySelf();
}

void VlmObject::DestroyNow() {
    if (hasBeenDestroyed()) return;
    // A disabled object leaves without a packet and without onDestroyed, and its entity goes even
    // if the keep flag is set.
    if (!enabled()) {
        mDestroyState = DestroyState::Requested;
        Unregister();
        world().Destroy(entity());
        return;
    }
    if (uid() == 0 || !VlmManager::isConnected() || !VlmManager::IsInChannel(mChannelID)) {
        mDestroyState = DestroyState::Requested;
        OnDestroyPacket();
        return;
    }
    // The state is still Alive at this point, so the call can be repeated once the channel is
    // unlocked.
    if (VlmManager::IsChannelLocked(mChannelID)) {
        Log::Warning("Trying to destroy an object in a locked channel. Call will be ignored.");
        return;
    }
    // From here further DestroyNow calls return early, while the entity lives on until the
    // server's answer reaches OnDestroyPacket.
    mDestroyState = DestroyState::Requested;
    BinaryWriter* w = VlmManager::BeginSend(Packet::RequestDestroyObject);
    if (!w) return;
    Msg::WriteMessage(*w, Msg::RequestDestroyObject{mChannelID, uid()});
    VlmManager::EndSend(mChannelID, true);
}

void VlmObject::OnDestroyPacket() {
    if (enabled() && mDestroyState < DestroyState::Destroyed) {
        // Set before the callback, so that a DestroyNow from within onDestroyed does nothing. The
        // object is still registered during the callback and can be found.
        mDestroyState = DestroyState::Destroyed;
        if (onDestroyed) onDestroyed();
        Unregister();
        if (mKeepEntityOnDestroy) {
            SetEnabled(false);
            mDestroyState = DestroyState::DestroyedKept;
            return;
        }
    } else {
        Unregister();
    }
    world().Destroy(entity());
}

// ---- Transfer ----

bool VlmObject::TransferToChannel(int32_t newChannelID) {
    // The id test also rejects 0, so what passes is an object with a dynamic id.
    if (hasBeenDestroyed() || mTransferTarget != 0 || uid() <= kLastStaticID ||
        newChannelID == mChannelID) {
        return false;
    }
    mTransferTarget = newChannelID;
    if (VlmManager::isConnected()) {
        BinaryWriter* w = VlmManager::BeginSend(Packet::RequestTransferObject);
        if (w) {
            Msg::WriteMessage(*w, Msg::RequestTransferObject{mChannelID, newChannelID, uid()});
            VlmManager::EndSend(mChannelID, true);
        }
    } else {
        // Offline there is no answer to wait for, so the move completes here. The new id is taken
        // while the old one is still registered and therefore differs from it.
        FinalizeTransfer(newChannelID, GetUniqueID(true));
    }
    return true;
}

void VlmObject::FinalizeTransfer(int32_t newChannelID, uint32_t newObjectID) {
    // The record needs the old channel and id, so it is written before they change. onTransferred
    // also runs before the change and can still read the old address from the object.
    if (VlmContext* c = VlmContext::Current()) {
        c->objects.AddForwardRecord(
            {mChannelID, uid(), newChannelID, newObjectID,
             VlmManager::serverTime() + ObjectRegistry::kForwardRecordLifetimeMs});
    }
    if (onTransferred) onTransferred(newChannelID, newObjectID);
    // The entry leaves under the old key before the new one is set, and Register then adds it
    // under the new key.
    Unregister();
    mChannelID = newChannelID;
    uid(newObjectID);
    Register();
    mTransferTarget = 0;
}

}  // namespace VlmNET
