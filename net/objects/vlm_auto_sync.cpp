/*
 * Copies member values from one client to the others as a single array. Awake() turns the named
 * entries into a resolved list; from then on OnUpdate() compares live values with the last known
 * ones through Cache() and, on a change, sends the whole array through Sync(). On the receiving
 * side OnSync() writes the array back by position. Sender and receiver must therefore resolve the
 * same entries in the same order, and count the syncs of an object alike.
 */
#include "net/objects/vlm_auto_sync.h"

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/builtin_types.h"
#include "net/objects/type_name.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/log.h"

namespace VlmNET {

void VlmAutoSync::DescribeRfcs(TypeBuilder<VlmAutoSync>& builder) {
    builder.Rfc(kOnSyncID, "OnSync", &VlmAutoSync::OnSyncFirst)
        .Rfc(
            "OnSync", "syncIndex",
            [](const VlmAutoSync& s) { return std::to_string(s.syncIndex()); },
            &VlmAutoSync::OnSync);
}

void VlmAutoSync::Awake() {
    VlmBehaviour::Awake();
    RegisterBuiltinTypes();
    for (const SavedEntry& e : mEntries) {
        engine::Component* target = e.target.Get();
        if (!target || e.propertyName.empty()) continue;
        const SyncMember* member = SyncMembers::Find(*target, e.propertyName);
        if (!member) {
            Log::Error("Unable to find property: '" + e.propertyName + "' on " +
                       ShortTypeName(typeid(*target)));
            // A skipped entry takes no position: entries hp, speed and an unknown name resolve to
            // two, and received arrays must then hold exactly two values.
            continue;
        }
        mResolved.push_back({e.target, member, member->get(*target)});
    }
    if (mResolved.empty()) {
        Log::Warning("Nothing to sync");
        SetEnabled(false);
        return;
    }
    // Registration happens only here, so a rate raised from 0 later starts no periodic sends;
    // Sync() can still be called by hand.
    if (updatesPerSecond > 0) VlmUpdater::AddUpdate(this);
}

void VlmAutoSync::OnEnable() {
    VlmBehaviour::OnEnable();
    // savedOnServer is read at enabling; clearing it later subscribes nothing until the next
    // enable. The token check prevents a second subscription.
    if (savedOnServer || mJoinToken) return;
    if (GameClient::OnPlayerJoin* slot = VlmManager::onPlayerJoin()) {
        mJoinToken =
            slot->Add([this](int32_t channel, Player& player) { OnPlayerJoin(channel, player); });
    }
}

void VlmAutoSync::OnDisable() {
    if (!mJoinToken) return;
    if (GameClient::OnPlayerJoin* slot = VlmManager::onPlayerJoin()) slot->Remove(mJoinToken);
    mJoinToken = {};
}

void VlmAutoSync::OnDestroy() {
    VlmUpdater::RemoveUpdate(this);
}

void VlmAutoSync::OnUpdate() {
    const double now = world().time().time();
    if (now < mNextSync || !isActiveAndEnabled()) return;
    if (VlmManager::IsInChannel(channelID()) && updatesPerSecond > 0) {
        // Cache() must come last: it records the new values as known, so a change it reports and
        // nobody sends would not be noticed again.
        if (!mResolved.empty() && (!onlyOwnerCanSync || isMine()) && Cache()) Sync();
        // Counted from now, not from the missed due time, so a long frame causes no burst; a rate
        // of 10 gives 0.1 s.
        mNextSync = now + 1.0 / updatesPerSecond;
    } else {
        mNextSync = now + 0.1;
    }
}

bool VlmAutoSync::Cache() {
    if (!mCached) {
        std::vector<Value> slots;
        for (const ExtendedEntry& e : mResolved) slots.push_back(e.lastValue);
        mCached = std::make_shared<Par>(std::move(slots));
    }
    std::vector<Value>& slots = *mCached->values;
    bool changed = false;
    for (size_t i = 0; i < mResolved.size(); ++i) {
        ExtendedEntry& e = mResolved[i];
        engine::Component* target = e.target.Get();
        // A vanished target keeps its slot and last value. Dropping it would shift later slots and
        // change the count receivers check.
        if (!target) continue;
        Value current = e.member->get(*target);
        // From the first change on every later slot is refreshed too.
        if (!changed && current == e.lastValue) continue;
        changed = true;
        e.lastValue = current;
        slots[i] = std::move(current);
    }
    return changed;
}

int32_t VlmAutoSync::syncIndex() const {
    const VlmObject* object = vlmObject();
    if (!object) return 0;
    int32_t index = 0;
    for (VlmAutoSync* s : object->entity().GetComponentsInChildren<VlmAutoSync>(true)) {
        if (s == this) return index;
        // Syncs under a nested VlmObject belong to that object and are not counted: with A, a
        // nested C, then B, B gets index 1.
        if (s->vlmObject() == object) ++index;
    }
    return index;
}

void VlmAutoSync::SendState(
    const std::function<void(VlmObject&, uint8_t id, const std::string& name, Value arg)>& send) {
    VlmObject* object = vlmObject();
    if (!object || !mCached) return;
    const int32_t index = syncIndex();
    if (index == 0) {
        send(*object, kOnSyncID, {}, Value::Object(mCached));
    } else {
        send(*object, 0, "OnSync/" + std::to_string(index), Value::Object(mCached));
    }
}

void VlmAutoSync::Sync() {
    if (mResolved.empty() || !VlmManager::IsInChannel(channelID())) return;
    // An existing cache goes out as it stands; only a missing one is built here.
    if (!mCached) Cache();
    const Target target = savedOnServer ? Target::OthersSaved : Target::Others;
    SendState([&](VlmObject& o, uint8_t id, const std::string& name, Value arg) {
        o.SendRFC(id, name, target, reliable, std::span<const Value>(&arg, 1));
    });
}

void VlmAutoSync::OnPlayerJoin(int32_t channel, Player& player) {
    // Requires ownership even when onlyOwnerCanSync is off, so that not every client answers the
    // same joiner.
    if (mResolved.empty() || !isMine() || channel != channelID()) return;
    if (Cache()) {
        Sync();
        return;
    }
    // Nothing changed, so only the newcomer needs the state. It goes reliably whatever `reliable`
    // says, as no further send follows until a member changes.
    const int32_t playerID = player.id.load();
    SendState([&](VlmObject& o, uint8_t id, const std::string& name, Value arg) {
        o.SendRFC(id, name, playerID, true, std::span<const Value>(&arg, 1));
    });
}

void VlmAutoSync::OnSyncFirst(Value par) {
    if (syncIndex() == 0) {
        OnSync(std::move(par));
        return;
    }
    const VlmObject* object = vlmObject();
    // The first match in this walk is the component with index 0, the one function 255 is meant
    // for.
    for (VlmAutoSync* s : object->entity().GetComponentsInChildren<VlmAutoSync>(true)) {
        if (s->vlmObject() == object) {
            s->OnSync(std::move(par));
            return;
        }
    }
}

void VlmAutoSync::OnSync(Value par) {
    if (!enabled()) return;
    const std::shared_ptr<Par> received = par.GetObject<Par>();
    const size_t count = received && received->values ? received->values->size() : 0;
    if (count != mResolved.size()) {
        Log::Error("Mismatched number of parameters sent via VlmAutoSync!");
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const Value& v = (*received->values)[i];
        ExtendedEntry& e = mResolved[i];
        engine::Component* target = e.target.Get();
        // Only the bad value is skipped; the other positions are still applied.
        if (!target || !IsFinite(v)) continue;
        // Recorded as known, so the next Cache() does not take the received value for a local
        // change and send it back.
        e.lastValue = v;
        e.member->set(*target, v);
    }
}

}  // namespace VlmNET
