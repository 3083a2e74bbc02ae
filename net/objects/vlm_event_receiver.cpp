/*
 * Connects a component's virtual handlers to the manager's event slots on enable and disconnects
 * them on disable. Both directions walk the same slot table, so each token is stored and later
 * removed at the same index, and mConnected makes repeated calls harmless.
 */
#include "net/objects/vlm_event_receiver.h"

#include "net/objects/vlm_manager.h"

namespace VlmNET {

// The handlers capture a raw this, so they must leave the slots before the component is gone. A
// new event needs its own index here and a larger mTokens.
template <typename Visit>
void VlmEventReceiver::ForEachSlot(Visit&& visit) {
    auto* t = mTokens.data();
    visit(
        &VlmManager::onError, [this](const std::string& m) { OnError(m); }, t[0]);
    visit(
        &VlmManager::onConnect, [this](bool ok, const std::string& m) { OnConnect(ok, m); }, t[1]);
    visit(
        &VlmManager::onDisconnect, [this] { OnDisconnect(); }, t[2]);
    visit(
        &VlmManager::onJoinChannel,
        [this](int32_t id, bool ok, const std::string& m) { OnJoinChannel(id, ok, m); }, t[3]);
    visit(
        &VlmManager::onLeaveChannel, [this](int32_t id) { OnLeaveChannel(id); }, t[4]);
    visit(
        &VlmManager::onPlayerJoin, [this](int32_t id, Player& p) { OnPlayerJoin(id, p); }, t[5]);
    visit(
        &VlmManager::onPlayerLeave, [this](int32_t id, Player* p) { OnPlayerLeave(id, p); }, t[6]);
    visit(
        &VlmManager::onRenamePlayer,
        [this](Player& p, const std::string& was) { OnRenamePlayer(p, was); }, t[7]);
    visit(
        &VlmManager::onSetServerData,
        [this](const std::string& path, DataNode* n) { OnSetServerData(path, n); }, t[8]);
    visit(
        &VlmManager::onSetChannelData,
        [this](ClientChannel& c, const std::string& path, DataNode* n) {
            OnSetChannelData(c, path, n);
        },
        t[9]);
    visit(
        &VlmManager::onSetPlayerData,
        [this](Player& p, const std::string& path, DataNode* n) { OnSetPlayerData(p, path, n); },
        t[10]);
}

void VlmEventReceiver::OnEnable() {
    if (mConnected) return;
    mConnected = true;
    ForEachSlot([](auto slot, auto handler, EventToken& token) {
        // A null slot leaves its token empty; with mConnected already set, that handler stays
        // unconnected until the next disable and enable.
        if (auto* s = slot()) token = s->Add(std::move(handler));
    });
}

void VlmEventReceiver::OnDisable() {
    if (!mConnected) return;
    mConnected = false;
    ForEachSlot([](auto slot, auto, EventToken& token) {
        if (auto* s = slot(); s && token) s->Remove(token);
        // Cleared even when the slot is null, so no old token survives into the next enable.
        token = {};
    });
}

}  // namespace VlmNET
