// VlmAutoSync: keeps chosen members of components equal on every client. The owner (or anyone,
// without onlyOwnerCanSync) sends them updatesPerSecond times a second when one has changed,
// as one Par argument of remote function 255; receivers write what they get into the members.
// Saved on the server, late joiners get the last state from it; otherwise the owner sends the
// whole state to each player who joins.
//
// Several VlmAutoSync on one object each keep their own members: the first (in the object's
// component order) uses function 255, later ones the name "OnSync/<index>", so their updates
// never land on each other. Received values that are not finite numbers are not applied.
//
// Members are resolved once, when the component is created (see SyncMembers); pass the
// entries to the constructor, or set them before a template finishes building. Owned by its
// entity; main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "net/client/vlm_event.h"
#include "net/objects/par.h"
#include "net/objects/sync_members.h"
#include "net/objects/vlm_behaviour.h"
#include "net/objects/vlm_updater.h"

namespace VlmNET {

class VlmAutoSync : public VlmBehaviour, public IUpdateable {
  public:
    static constexpr uint8_t kOnSyncID = 255;

    struct SavedEntry {
        engine::Ref<engine::Component> target;
        std::string propertyName;
    };

    explicit VlmAutoSync(std::vector<SavedEntry> entries = {}) : mEntries(std::move(entries)) {}

    std::vector<SavedEntry> mEntries;
    float updatesPerSecond = 10;
    bool savedOnServer = true;
    bool reliable = true;
    bool onlyOwnerCanSync = true;

    // Sends the cached state now (when the object is in its channel and has members).
    void Sync();
    // Brings the cached state up to date; true when a member changed since the last call.
    bool Cache();
    // The receiving side of function 255 / "OnSync/<index>".
    void OnSync(Value par);
    void OnPlayerJoin(int32_t channelID, Player& player);

    // Position among the object's VlmAutoSync components.
    int32_t syncIndex() const;
    size_t resolvedCount() const { return mResolved.size(); }

    static void DescribeRfcs(TypeBuilder<VlmAutoSync>& builder);

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnUpdate() override;

  private:
    struct ExtendedEntry {
        engine::Ref<engine::Component> target;
        const SyncMember* member = nullptr;
        Value lastValue;
    };

    // Function 255 reaches whichever VlmAutoSync the object's table names; it belongs to the
    // first one.
    void OnSyncFirst(Value par);
    void SendState(const std::function<void(VlmObject&, uint8_t id, const std::string& name,
                                            Value arg)>& send);
    void Apply(const Par& par);

    std::vector<ExtendedEntry> mResolved;
    std::shared_ptr<Par> mCached;
    double mNextSync = 0;
    EventToken mJoinToken;
};

}  // namespace VlmNET
