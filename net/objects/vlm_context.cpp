/*
 * Holds the networked object layer's state for one World and answers the questions other code asks
 * of it. The constructor installs default hooks for packet processing, join checks and level
 * loads, which can be replaced later. Creation functions are copied from the process-wide
 * RccRegistry into two tables, by id and by name, the first time a lookup misses; an empty entry
 * there records a known miss.
 */
#include "net/objects/vlm_context.h"

#include <algorithm>

#include "base/clock.h"
#include "engine/world.h"
#include "net/client/game_client.h"
#include "net/objects/builtin_types.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/objects/worker_thread_component.h"
#include "net/wire/serialization.h"

namespace VlmNET {

VlmContext::VlmContext(engine::World& world) : world_(world) {
    RegisterBuiltinTypes();
    startTime = clock->UtcMilliseconds();
    offlineServerData = std::make_shared<DataNode>("Version", Value(Serialization::kVersion));
    // The hooks capture this, which stays valid because the context can be neither copied nor
    // moved.
    isJoiningChannelFunc = [this](int32_t id) { return DefaultIsJoiningChannel(id); };
    processPacketsFunc = [this] { DefaultProcessPackets(); };
    loadSceneFunc = [this](const std::string& level) {
        if (!level.empty()) world_.scenes().LoadScene(level);
    };
    loadSceneAsyncFunc = [this](const std::string& level) -> std::shared_ptr<engine::SceneLoad> {
        if (level.empty()) return nullptr;
        return world_.scenes().LoadSceneAsync(level);
    };
}

VlmContext::~VlmContext() = default;

WorkerThread& VlmContext::workerThread() {
    if (WorkerThreadComponent* existing = workerThread_.Get()) return existing->worker();
    engine::Entity& e = world_.CreateEntity(WorkerThreadComponent::kEntityName);
    world_.DontDestroyOnLoad(e);
    WorkerThreadComponent& made = e.AddComponent<WorkerThreadComponent>();
    workerThread_ = &made;
    return made.worker();
}

VlmContext* VlmContext::Current() {
    engine::World* world = engine::World::Current();
    return world ? &world->Service<VlmContext>() : nullptr;
}

// The client gets the clock before the early return, so one made since the last call receives it
// even when the clock is unchanged. Setting the same clock again leaves startTime, and so the
// offline uptime, alone.
void VlmContext::SetClock(const vlm::Clock& source) {
    if (GameClient* c = client()) c->clock = &source;
    if (clock == &source) return;
    clock = &source;
    startTime = source.UtcMilliseconds();
}

GameClient* VlmContext::client() const {
    VlmManager* m = instance.Get();
    return m ? m->mClient.get() : nullptr;
}

// A negative id asks about any channel. A channel whose level is still loading counts as joining,
// whatever the client says.
bool VlmContext::DefaultIsJoiningChannel(int32_t id) const {
    GameClient* c = client();
    if (!c || !c->isConnected()) return false;
    if (id < 0) return !loadingChannels.empty() || c->isJoiningChannel();
    if (std::find(loadingChannels.begin(), loadingChannels.end(), id) != loadingChannels.end())
        return true;
    return c->IsJoiningChannel(id);
}

void VlmContext::DefaultProcessPackets() {
    GameClient* c = client();
    // Packets wait in the client while any level loads.
    if (!c || !loadingChannels.empty()) return;
    packetSourceOverride.reset();
    c->ProcessPackets();
}

// ---- Creation functions ----

void VlmContext::AddRCCs(std::type_index type) {
    const std::vector<RccInfo>* functions = RccRegistry::FunctionsOf(type);
    if (!functions) return;
    for (const RccInfo& f : *functions) {
        CachedFunc func(nullptr, {}, f.name, f.id, f.signature, f.invoker);
        // Ids 1 to 255 are looked up by number alone; a function with id 0 is filed by name.
        // Assigning also replaces a remembered miss.
        if (f.id >= 1 && f.id <= 255) {
            rccsByID_.insert_or_assign(f.id, std::move(func));
        } else {
            rccsByName_.insert_or_assign(f.name, std::move(func));
        }
    }
}

void VlmContext::CacheRFCs() {
    for (const std::type_index& type : RccRegistry::Types()) AddRCCs(type);
}

// An id outside 1 to 255, or one with no function, falls through to the name: id 300 with name
// "Foo" searches only for "Foo". The id table needs no eviction, having at most 255 keys.
CachedFunc* VlmContext::GetRCC(int32_t rccID, const std::string& rccName) {
    if (rccID >= 1 && rccID <= 255) {
        auto it = rccsByID_.find(rccID);
        if (it == rccsByID_.end()) {
            CacheRFCs();
            it = rccsByID_.find(rccID);
            if (it == rccsByID_.end()) it = rccsByID_.emplace(rccID, std::nullopt).first;
        }
        if (it->second) return &*it->second;
    }
    if (rccName.empty()) return nullptr;
    auto it = rccsByName_.find(rccName);
    if (it == rccsByName_.end()) {
        CacheRFCs();
        it = rccsByName_.find(rccName);
        if (it == rccsByName_.end()) {
            // Names come from the network: keep only the most recent misses.
            if (unknownRccNames_.size() >= kMaxNegativeCache) {
                // The map entry goes first because its key is read from the list's front. With 256
                // misses held, the 257th drops the oldest, which costs a full CacheRFCs if asked
                // for again.
                rccsByName_.erase(unknownRccNames_.front());
                unknownRccNames_.erase(unknownRccNames_.begin());
            }
            unknownRccNames_.push_back(rccName);
            it = rccsByName_.emplace(rccName, std::nullopt).first;
        }
    }
    return it->second ? &*it->second : nullptr;
}

engine::Template VlmContext::LoadTemplate(const std::string& path) {
    if (!path.empty()) {
        if (engine::Template t = world_.templates().Get(path)) return t;
    }
    if (!world_.templates().IsRegistered(kDummyTemplatePath)) {
        world_.templates().Register(kDummyTemplatePath,
                                    [](engine::Entity& e) { e.AddComponent<VlmObject>(); });
    }
    return world_.templates().Get(kDummyTemplatePath);
}

}  // namespace VlmNET
