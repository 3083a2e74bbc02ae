/*
 * Runs connecting as a chain of events: Connect only starts the attempt, and its result arrives in
 * OnConnect, which opens UDP if allowed and then joins the channel. The handlers are attached only
 * while the component is enabled, so a result that arrives while it is disabled leads to no join.
 * The first instance is kept in a slot belonging to the world.
 */
#include "net/objects/vlm_auto_join.h"

#include <random>

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/log.h"

namespace VlmNET {

namespace {

struct AutoJoinSlot {
    explicit AutoJoinSlot(engine::World&) {}
    engine::Ref<VlmAutoJoin> instance;
};

}  // namespace

VlmAutoJoin* VlmAutoJoin::instance() {
    engine::World* world = engine::World::Current();
    // Null until the first Awake has made the slot.
    AutoJoinSlot* slot = world ? world->FindService<AutoJoinSlot>() : nullptr;
    return slot ? slot->instance.Get() : nullptr;
}

void VlmAutoJoin::Awake() {
    AutoJoinSlot& slot = world().Service<AutoJoinSlot>();
    // Later components stop here, so they are not kept across scene loads.
    if (slot.instance) return;
    slot.instance = this;
    world().DontDestroyOnLoad(entity());
}

void VlmAutoJoin::OnEnable() {
    if (GameClient::OnConnect* slot = VlmManager::onConnect()) {
        // The handler captures `this`, so the token must be kept for OnDisable to remove it.
        mConnectToken = slot->Add([this](bool ok, const std::string& m) { OnConnect(ok, m); });
    }
    if (GameClient::OnDisconnect* slot = VlmManager::onDisconnect()) {
        mDisconnectToken = slot->Add([this] { OnDisconnect(); });
    }
}

void VlmAutoJoin::OnDisable() {
    if (GameClient::OnConnect* slot = VlmManager::onConnect()) slot->Remove(mConnectToken);
    if (GameClient::OnDisconnect* slot = VlmManager::onDisconnect()) slot->Remove(mDisconnectToken);
    mConnectToken = {};
    mDisconnectToken = {};
}

void VlmAutoJoin::Start() {
    if (connectOnStart) Connect();
}

void VlmAutoJoin::Connect() {
    // A player waiting in a lobby should not watch the screen dim.
    world().application().SetSleepTimeout(engine::Application::kNeverSleep);
    VlmManager::Connect(serverAddress, serverPort);
}

void VlmAutoJoin::OnConnect(bool success, const std::string& message) {
    if (!success) {
        Log::Error(message);
        return;
    }
    if (allowUDP) {
        // Both bounds are inclusive, giving 40000 possible ports.
        std::mt19937_64& random = world().Service<VlmContext>().random();
        VlmManager::StartUDP(std::uniform_int_distribution<int32_t>(10000, 49999)(random));
    }
    VlmManager::JoinChannel(channelID, firstLevel, persistent, 10000, {}, true);
}

void VlmAutoJoin::OnDisconnect() {
    // Skips the load when that scene is already active, which would otherwise restart it.
    if (!disconnectLevel.empty() && world().scenes().activeSceneName() != disconnectLevel) {
        world().scenes().LoadScene(disconnectLevel);
    }
}

}  // namespace VlmNET
