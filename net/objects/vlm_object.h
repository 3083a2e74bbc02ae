// VlmObject: the network identity of one entity — (channel, object id), its owner, a small
// replicated data tree — and the door through which the scripts on the entity call each
// other's remote functions (RFCs) across the network.
//
// Ids: static ids 1..32767 are authored into levels (mStaticID); dynamic ids above that come
// from the server, or are taken locally while offline. `uid` 0 means no identity: such an
// object is never sent, found or registered. The registry lives in the app context.
//
// Sending: Send (reliable) and SendQuickly (unreliable, UDP when it works) to a Target, a
// player id, a Player or a player name. A reliable All while connected reaches its sender
// through the server's echo, in the same order as everywhere else; a quick or offline All
// runs here at once and goes to the others only. Calls are dropped silently from a disabled
// component, from an object without identity, or (player and name sends) once destroyed.
//
// Owned by its entity; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/ref.h"
#include "net/client/exported_objects.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/target.h"
#include "net/wire/binary_extensions.h"
#include "net/wire/data_node.h"
#include "net/wire/player.h"
#include "net/wire/value.h"

namespace VlmNET {

class VlmObject : public engine::Copyable<VlmObject> {
  public:
    using OnDestroyCallback = std::function<void()>;
    using OnTransfer = std::function<void(int32_t newChannelID, uint32_t newObjectID)>;
    using OnDataChanged = std::function<void(const std::shared_ptr<DataNode>& data)>;

    // RFC ids used by the layer itself.
    static constexpr uint8_t kOnSetDataID = 2;

    enum class DestroyState : uint8_t {
        Alive = 0,
        Requested = 1,
        Destroyed = 2,
        DestroyedKept = 3
    };

    // ---- Scene-authored settings ----
    int32_t mStaticID = 0;
    // On destruction by the network, disable the component and keep the entity.
    bool mKeepEntityOnDestroy = false;

    OnDestroyCallback onDestroyed;
    OnTransfer onTransferred;
    OnDataChanged onDataChanged;

    VlmObject() = default;
    VlmObject(const VlmObject& other);

    // ---- Identity and registry ----
    // The dynamic id when set, else the static id.
    uint32_t uid() const { return mDynamicID != 0 ? mDynamicID : static_cast<uint32_t>(mStaticID); }
    // Sets the dynamic id and clears the static one.
    void uid(uint32_t value) {
        mDynamicID = value;
        mStaticID = 0;
    }
    int32_t channelID() const { return mChannelID; }
    // Moves an unregistered object to another channel (creation code).
    void channelID(int32_t value) { mChannelID = value; }
    uint64_t fullID() const {
        return static_cast<uint64_t>(static_cast<uint32_t>(mChannelID)) << 32 | uid();
    }
    int32_t creatorID() const { return mCreatorID; }

    static uint32_t GetUniqueID(bool temporary);
    static VlmObject* Find(int32_t channelID, uint32_t objectID);
    static VlmObject* Find(uint64_t fullID) {
        return Find(static_cast<int32_t>(fullID >> 32), static_cast<uint32_t>(fullID & 0xFFFFFFFF));
    }
    void Register();
    void Unregister();
    bool isRegistered() const { return mIsRegistered; }
    bool hasBeenRegistered() const { return mHasBeenRegistered; }
    // Destroys the entities of the channel's objects locally and forgets the channel.
    static void CleanupChannelObjects(int32_t channelID);

    bool isJoiningChannel() const;
    bool hasBeenDestroyed() const { return mDestroyState != DestroyState::Alive; }
    DestroyState destroyState() const { return mDestroyState; }
    bool canSend() const;
    int32_t transferTarget() const { return mTransferTarget; }

    // ---- Ownership ----
    // The explicit owner, else the channel's host (or the local player without an id).
    Player* owner() const;
    void owner(const Player* player) { ownerID(player ? player->id.load() : 0); }
    int32_t ownerID() const;
    // Asks the server for the change; it takes effect when the server confirms it.
    void ownerID(int32_t id);
    bool isMine() const;
    void isMine(bool mine);
    // Applies an owner change confirmed by the server (0: none, the host).
    void SetOwnerFromServer(int32_t playerID) { mOwnerID = playerID; }
    // Objects of the channel owned by that player pass to the channel's host.
    static void OnPlayerLeave(int32_t channelID, const Player* player);

    // ---- Data ----
    const std::shared_ptr<DataNode>& dataNode() const { return mData; }
    // Only before the object was first registered.
    void dataNode(std::shared_ptr<DataNode> data);
    DataNode* Get(const std::string& path) const {
        return mData ? mData->GetHierarchy(path) : nullptr;
    }
    template <typename T>
    T Get(const std::string& path, T defaultValue = T{}) const {
        const DataNode* node = Get(path);
        return node ? node->Get<T>(std::move(defaultValue)) : std::move(defaultValue);
    }
    void Set(const std::string& path, const Value& value);
    void SyncData();
    // RFCs: the owner applies a change; everyone takes the owner's whole tree.
    void OnSet(const std::string& path, Value value);
    void OnSetData(std::shared_ptr<DataNode> data);

    // ---- Sending ----
    template <typename... A>
    void Send(uint8_t id, Target target, A&&... args) {
        SendRFC(id, {}, target, true, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(const std::string& name, Target target, A&&... args) {
        SendRFC(0, name, target, true, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void SendQuickly(uint8_t id, Target target, A&&... args) {
        SendRFC(id, {}, target, false, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void SendQuickly(const std::string& name, Target target, A&&... args) {
        SendRFC(0, name, target, false, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(uint8_t id, int32_t playerID, A&&... args) {
        SendRFC(id, {}, playerID, true, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(const std::string& name, int32_t playerID, A&&... args) {
        SendRFC(0, name, playerID, true, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void SendQuickly(uint8_t id, int32_t playerID, A&&... args) {
        SendRFC(id, {}, playerID, false, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void SendQuickly(const std::string& name, int32_t playerID, A&&... args) {
        SendRFC(0, name, playerID, false, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(uint8_t id, const Player* player, A&&... args) {
        if (player) SendRFC(id, {}, player->id.load(), true, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(const std::string& name, const Player* player, A&&... args) {
        if (player) SendRFC(0, name, player->id.load(), true, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void SendQuickly(uint8_t id, const Player* player, A&&... args) {
        if (player) SendRFC(id, {}, player->id.load(), false, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void SendQuickly(const std::string& name, const Player* player, A&&... args) {
        if (player) SendRFC(0, name, player->id.load(), false, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(uint8_t id, const std::string& playerName, A&&... args) {
        SendRFC(id, {}, playerName, Pack(std::forward<A>(args)...));
    }
    template <typename... A>
    void Send(const std::string& name, const std::string& playerName, A&&... args) {
        SendRFC(0, name, playerName, Pack(std::forward<A>(args)...));
    }
    void BroadcastToLAN(int32_t port, uint8_t id, const std::vector<Value>& args) {
        SendLAN(port, id, {}, args);
    }
    void BroadcastToLAN(int32_t port, const std::string& name, const std::vector<Value>& args) {
        SendLAN(port, 0, name, args);
    }

    // The common cores of the forms above; the name is used only when `id` is 0.
    void SendRFC(uint8_t id, const std::string& name, Target target, bool reliable,
                 std::span<const Value> args);
    void SendRFC(uint8_t id, const std::string& name, int32_t playerID, bool reliable,
                 std::span<const Value> args);
    void SendRFC(uint8_t id, const std::string& name, const std::string& playerName,
                 std::span<const Value> args);

    // ---- Receiving ----
    // False when no such function is found.
    bool Execute(uint8_t id, std::span<const Value> args);
    bool Execute(const std::string& name, std::span<const Value> args);
    CachedFunc* FindFunction(uint8_t id);
    CachedFunc* FindFunction(const std::string& name);
    static void FindAndExecute(int32_t channelID, uint32_t objectID, uint8_t id,
                               std::span<const Value> args);
    static void FindAndExecute(int32_t channelID, uint32_t objectID, const std::string& name,
                               std::span<const Value> args);
    // Rebuilds the function table before the next lookup (a script attached itself).
    void MarkFunctionsChanged() { mRebuildMethodList = true; }
    // This object as an export asks for it: its address and its function table, which names
    // the arguments of its remembered calls.
    ExportedObjectRef exportReference();
    // Asks the server to forget this object's saved calls of that function.
    void RemoveSavedRFC(uint8_t id) { RemoveSaved(id, {}); }
    void RemoveSavedRFC(const std::string& name) { RemoveSaved(0, name); }

    // ---- Life and transfer ----
    // Waits while the channel is still being joined, then DestroyNow.
    void DestroySelf();
    void DestroySelf(float delay, bool onlyIfMine);
    void DestroyIfMine();
    // Asks the server to destroy the object (locally when offline or not in the channel); in
    // a locked channel nothing happens but a warning.
    void DestroyNow();
    // Handles the server's destruction.
    void OnDestroyPacket();
    // False for static ids, a transfer under way, the same channel or a destroyed object.
    bool TransferToChannel(int32_t newChannelID);
    void FinalizeTransfer(int32_t newChannelID, uint32_t newObjectID);

    static void DescribeRfcs(TypeBuilder<VlmObject>& builder);

  protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    // The arguments of one send as an array: an array of values as it is, single values copied
    // into a scratch array of their count, lent until the send returns.
    class PackedArguments {
      public:
        explicit PackedArguments(std::span<const Value> values) : values_(values) {}
        template <typename... A>
        explicit PackedArguments(std::in_place_t, A&&... args) {
            std::vector<Value>& values = scratch_.emplace(sizeof...(A)).values();
            size_t i = 0;
            ((values[i++] = Value(std::forward<A>(args))), ...);
            values_ = values;
        }
        operator std::span<const Value>() const { return values_; }  // NOLINT: implicit by design

      private:
        std::optional<BinaryExtensions::ScratchArray> scratch_;
        std::span<const Value> values_;
    };
    template <typename... A>
    static PackedArguments Pack(A&&... args) {
        if constexpr (sizeof...(A) == 1 &&
                      (std::is_same_v<std::decay_t<A>, std::vector<Value>> && ...)) {
            return PackedArguments(std::span<const Value>(args...));
        } else {
            return PackedArguments(std::in_place, std::forward<A>(args)...);
        }
    }
    void SendLAN(int32_t port, uint8_t id, const std::string& name, std::span<const Value> args);
    void RemoveSaved(uint8_t id, const std::string& name);
    // Runs the call here as if it came from the local player.
    void RunLocally(uint8_t id, const std::string& name, std::span<const Value> args);
    void AnnounceData();
    void RebuildMethodList();

    uint32_t mDynamicID = 0;
    int32_t mChannelID = 0;
    int32_t mOwnerID = 0;  // 0: the channel's host
    int32_t mCreatorID = 0;
    bool mRebuildMethodList = true;
    FunctionTable mFuncs;
    bool mIsRegistered = false;
    bool mHasBeenRegistered = false;
    // Where the object is registered (its place may change while registered).
    int32_t mRegisteredChannel = 0;
    uint32_t mRegisteredID = 0;
    DestroyState mDestroyState = DestroyState::Alive;
    std::shared_ptr<DataNode> mData;
    bool mDataChangedPending = false;
    bool mInDataCallback = false;
    int32_t mTransferTarget = 0;
};

}  // namespace VlmNET
