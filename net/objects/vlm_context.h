// VlmContext: everything the networked object layer keeps per app instance — the manager
// entity and its client, the offline player and channels, the level loads in progress, the
// replaceable hooks, the creation-function lookup and the object registry. The static facades
// (VlmManager, VlmObject's class-wide functions) reach it through Current(), the context of
// the engine World that is current on this thread, so several apps can run in one process.
//
// Owned by its World (a World service, destroyed after the World's entities). Main thread
// only; the one exception is the client's receive queue (VlmManager::receiveQueue()).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "engine/ref.h"
#include "engine/scene_load.h"
#include "engine/template_registry.h"
#include "net/client/client_channel.h"
#include "net/client/local_server.h"
#include "net/objects/cached_func.h"
#include "net/objects/object_registry.h"
#include "net/wire/data_node.h"
#include "net/wire/player.h"
#include "net/wire/tools.h"

namespace engine {
class World;
}

namespace VlmNET {

class VlmManager;
class GameClient;
class WorkerThread;
class WorkerThreadComponent;

class VlmContext {
  public:
    using IsJoiningChannelFunc = std::function<bool(int32_t channelID)>;
    using ProcessPacketsFunc = std::function<void()>;
    using LoadSceneFunc = std::function<void(const std::string& level)>;
    using LoadSceneAsyncFunc =
        std::function<std::shared_ptr<engine::SceneLoad>(const std::string& level)>;

    // Creation-function names from the network that resolved to nothing are remembered up to
    // this many; beyond it the oldest answers are forgotten.
    static constexpr size_t kMaxNegativeCache = 256;
    // Template path of the stand-in used when a creation names no known template.
    static constexpr const char* kDummyTemplatePath = "VlmNET/Dummy Network Object";

    explicit VlmContext(engine::World& world);
    ~VlmContext();
    VlmContext(const VlmContext&) = delete;
    VlmContext& operator=(const VlmContext&) = delete;

    // The context of the current World on this thread; null when no World is current.
    static VlmContext* Current();
    engine::World& world() const { return world_; }

    // ---- The manager ----
    engine::Ref<VlmManager> instance;
    bool destroyed = false;
    bool shuttingDown = false;
    // The live manager's client, or null.
    GameClient* client() const;

    // ---- Offline state ----
    Player localPlayer{"Guest", 1};
    std::vector<std::shared_ptr<Player>> emptyPlayerList;
    std::vector<std::shared_ptr<ClientChannel>> offlineChannels;
    std::shared_ptr<DataNode> offlineServerData;
    int64_t startTime = 0;
    // Where the app's network time comes from (offline server time, lobby lists); must outlive
    // the app. SetClock also hands it to the client and restarts the offline uptime.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();
    void SetClock(const vlm::Clock& source);
    int32_t channelID = 0;
    // The folders the app's own files (offline saves, the server cache) are confined to.
    DataPaths dataPaths;
    // The server running inside this app, which Connect() attaches to; none when none runs.
    LocalServer* localServer = nullptr;
    // Address and port of that server's listener, for Connect() over the network.
    IPAddress localServerAddress;
    int32_t localServerPort = 0;

    // ---- Packet processing and levels ----
    std::vector<int32_t> loadingChannels;
    bool disconnectPending = false;
    std::shared_ptr<engine::SceneLoad> loadOperation;
    // The sender's id while a locally run call executes (and after an explicit set).
    std::optional<int32_t> packetSourceOverride;

    // ---- Replaceable hooks (defaults installed by the constructor) ----
    IsJoiningChannelFunc isJoiningChannelFunc;
    ProcessPacketsFunc processPacketsFunc;
    LoadSceneFunc loadSceneFunc;
    LoadSceneAsyncFunc loadSceneAsyncFunc;

    // ---- Creation ----
    // Owner given to objects made while a creation message is handled.
    const Player* objectOwner = nullptr;
    // The creation function with that id or name, registering every type's functions once
    // when it is missing; misses are remembered (bounded). Null when there is none.
    CachedFunc* GetRCC(int32_t rccID, const std::string& rccName);
    // Copies the creation functions of a registered type into this context's lookup.
    void AddRCCs(std::type_index type);
    void CacheRFCs();
    // The template at `path`, or the dummy object for an empty or unknown path. Nothing is
    // cached: the World's template table is already a lookup, and paths come from the network.
    engine::Template LoadTemplate(const std::string& path);

    // ---- Objects ----
    ObjectRegistry objects;

    // ---- Background jobs ----
    // The app's worker pool, made (with its threads) on first use as the "Worker Thread"
    // entity; made again if that entity has been destroyed.
    WorkerThread& workerThread();

    // ---- Random choices ----
    // The source of this app's own random choices: send jitter, the spread of infrequent
    // updates, the UDP port an auto-join opens, offline channel numbers. Components with a
    // generator of their own seed it from here when they wake, so one seed, set before the app
    // makes its objects, repeats every choice. Seeded from std::random_device until then.
    std::mt19937_64& random() { return random_; }
    void SeedRandom(uint64_t seed) { random_.seed(seed); }
    // A seed for a component's own generator, the next draw of random().
    uint32_t NextSeed() { return static_cast<uint32_t>(random_() >> 32); }

  private:
    bool DefaultIsJoiningChannel(int32_t channelID) const;
    void DefaultProcessPackets();

    engine::World& world_;
    engine::Ref<WorkerThreadComponent> workerThread_;
    std::map<int32_t, std::optional<CachedFunc>> rccsByID_;
    std::unordered_map<std::string, std::optional<CachedFunc>> rccsByName_;
    // Names remembered as unknown, oldest first.
    std::vector<std::string> unknownRccNames_;
    std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace VlmNET
