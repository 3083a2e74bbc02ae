// VlmManager: lifecycle, the per-frame pump, event slots, connection and raw packets.
#include "net/objects/vlm_manager.h"

#include <charconv>

#include "engine/world.h"
#include "net/objects/vlm_object.h"
#include "net/objects/game_server_link.h"
#include "net/server/game_server.h"
#include "net/wire/log.h"
#include "net/wire/tools.h"

namespace VlmNET {

// The client exists from construction on, so client() can hand it out even when Awake has not run
// yet.
VlmManager::VlmManager() : mClient(std::make_unique<GameClient>()) {}

// Defined here because the header just forward-declares GameServerLink, and unique_ptr needs the
// complete type to delete it.
VlmManager::~VlmManager() = default;

// Unlike instance(), this does not create a manager: it gives the context if a manager is in place
// and not torn down, else null.
VlmContext* VlmManager::Live() {
    VlmContext* c = VlmContext::Current();
    return c && c->instance.Get() && !c->destroyed ? c : nullptr;
}

// ---- Lifecycle ----

VlmManager* VlmManager::instance() {
    VlmContext* c = VlmContext::Current();
    if (!c) return nullptr;
    // An existing manager is returned even during shutdown; the flag tested next blocks just the
    // creation of a new one.
    if (VlmManager* m = c->instance.Get(); m && !m->isDestroyed()) return m;
    if (c->shuttingDown) return nullptr;
    engine::Entity& e = c->world().CreateEntity("Network Manager");
    // Awake may run inside this call and set c->instance itself, which is why the pointer is
    // tested again before it is assigned.
    VlmManager& m = e.AddComponent<VlmManager>();
    // Inside a scene builder Awake comes later; the new component is the singleton either way.
    if (!c->instance.Get()) c->instance = &m;
    // A manager made after an earlier one was destroyed brings the context back to life; otherwise
    // isPlaying() would stay false.
    c->destroyed = false;
    return c->instance.Get();
}

// Does not ask for a manager, so it can be true before the first one is made. The event accessors
// rely on that to create it on demand.
bool VlmManager::isPlaying() {
    VlmContext* c = VlmContext::Current();
    return c && !c->destroyed;
}

GameClient* VlmManager::client() {
    VlmContext* c = VlmContext::Current();
    if (!c) return nullptr;
    if (GameClient* live = c->client()) return live;
    // instance() would clear the destroyed flag and build a new manager, so this test must come
    // first: a late call during teardown then gets null instead of reviving the network.
    if (c->destroyed || c->shuttingDown) return nullptr;
    VlmManager* m = instance();
    return m ? m->mClient.get() : nullptr;
}

void VlmManager::SetRandomSeed(uint64_t seed) {
    if (VlmContext* c = VlmContext::Current()) c->SeedRandom(seed);
}

void VlmManager::Awake() {
    VlmContext& c = world().Service<VlmContext>();
    // A second manager, for example one placed in a loaded scene, removes its own entity. It
    // returns before mIsSingleton is set, so its OnDestroy leaves the context of the first manager
    // alone.
    if (VlmManager* other = c.instance.Get(); other && other != this && !other->isDestroyed()) {
        world().Destroy(entity());
        return;
    }
    c.instance = this;
    c.destroyed = false;
    mIsSingleton = true;
    mClient->clock = c.clock;
    world().DontDestroyOnLoad(entity());
    RfcRegistry::Register<VlmObject>();
    RccRegistry::Register<VlmManager>();
    // The type is registered first and then added to this context, the same order that
    // AddRCCs<T>() keeps.
    c.AddRCCs(typeid(VlmManager));
    InstallDefaultCallbacks();
}

void VlmManager::OnDestroy() {
    VlmContext& c = world().Service<VlmContext>();
    // A rejected duplicate, or a manager that has already been replaced, must not disconnect or
    // clear the context that now belongs to another.
    if (!mIsSingleton || c.instance.Get() != this) return;
    // Set before disconnecting, so code that the disconnect triggers already sees isPlaying() as
    // false and gets null from the event accessors.
    c.destroyed = true;
    if (mClient->isConnected()) mClient->Disconnect();
    mClient->StopUDP();
    c.instance = nullptr;
}

void VlmManager::OnApplicationQuit() {
    // From here on instance() makes no new manager, while one that already exists keeps working
    // until its OnDestroy.
    world().Service<VlmContext>().shuttingDown = true;
}

void VlmManager::Update() {
    VlmContext& c = world().Service<VlmContext>();
    // With a delayed disconnect pending the packets stay queued. The hook may be empty, in which
    // case nothing is pumped.
    if (!c.disconnectPending && c.processPacketsFunc) c.processPacketsFunc();
}

void VlmManager::InstallDefaultCallbacks() {
    // The handlers capture the context, the client and this manager without owning them. They are
    // stored in the client, which this manager owns.
    VlmContext* c = &world().Service<VlmContext>();
    GameClient& client = *mClient;
    // A load still running may outlive this clear, so LoadLevelTask has to cope with its entry
    // being gone.
    client.onDisconnect.Add([c] { c->loadingChannels.clear(); });
    client.onJoinChannel.Add([c](int32_t id, bool, const std::string&) { c->channelID = id; });
    client.onLeaveChannel.Add([c, &client](int32_t id) {
        VlmObject::CleanupChannelObjects(id);
        // Leaving a secondary channel keeps the current one. With channels 3, 7 and 9 joined and 3
        // current, leaving 7 changes nothing more, while leaving 3 makes the first other channel
        // in the list current, or 0 if there is none.
        if (id != c->channelID) return;
        c->channelID = 0;
        for (const auto& channel : client.channels()) {
            if (channel->id != id) {
                c->channelID = channel->id;
                break;
            }
        }
    });
    client.onLoadLevel.Add([this, c](int32_t id, const std::string& level) {
        c->channelID = id;
        // Objects of the old level go even when the new name is empty; such a channel then counts
        // as ready at once, with no load started.
        VlmObject::CleanupChannelObjects(id);
        if (level.empty()) return;
        // Listed before the routine starts, so the channel counts as loading from this moment. Two
        // loads of one channel add two entries, and each task removes one.
        c->loadingChannels.push_back(id);
        StartRoutine(LoadLevelTask(id, level));
    });
    client.onCreate.Add(
        [this](int32_t channelID, int32_t creatorID, uint32_t objectID, BinaryReader& r) {
            OnCreatePacket(channelID, creatorID, objectID, r);
        });
    client.onDestroy.Add([](int32_t channelID, uint32_t objectID) {
        // Objects unknown here are skipped silently, as in the transfer and owner handlers below.
        if (VlmObject* o = VlmObject::Find(channelID, objectID)) o->OnDestroyPacket();
    });
    client.onTransfer.Add([&client](int32_t from, int32_t to, uint32_t oldID, uint32_t newID) {
        if (!client.IsInChannel(from)) return;
        if (VlmObject* o = VlmObject::Find(from, oldID)) o->FinalizeTransfer(to, newID);
    });
    client.onChangeOwner.Add([](int32_t channelID, uint32_t objectID, Player* owner) {
        if (VlmObject* o = VlmObject::Find(channelID, objectID))
            o->SetOwnerFromServer(owner ? owner->id.load() : 0);
    });
    client.onForwardedPacket.Add(
        [this](int32_t channelID, BinaryReader& r) { OnForwardedPacket(channelID, r); });
    client.onPlayerLeave.Add(
        [](int32_t channelID, Player* p) { VlmObject::OnPlayerLeave(channelID, p); });
    // Exported objects name their creation arguments; the template comes first.
    client.getRCC = [c](uint8_t id, const std::string& name) -> std::optional<FunctionSignature> {
        // An unknown function yields no signature. For one with parameters a and b the result is
        // prefab, a, b.
        const CachedFunc* f = c->GetRCC(id, name);
        if (!f) return std::nullopt;
        FunctionSignature s{{"prefab"}};
        for (std::string& n : ParameterNames(f->signature())) s.parameters.push_back(std::move(n));
        return s;
    };
}

// The level name is taken by value because the coroutine outlives the event call that passed its
// string by reference.
engine::Routine VlmManager::LoadLevelTask(int32_t channelID, std::string level) {
    VlmContext& c = world().Service<VlmContext>();
    co_await engine::NextFrame{};
    // Without a loader hook the operation is null; the task then logs the error and still releases
    // the channel.
    std::shared_ptr<engine::SceneLoad> op =
        c.loadSceneAsyncFunc ? c.loadSceneAsyncFunc(level) : nullptr;
    c.loadOperation = op;
    if (op) {
        // The new scene is held back until progress reaches 0.9. An operation that is already done
        // skips both this and the waiting.
        if (!op->isDone()) op->SetAllowSceneActivation(false);
        while (!op->isDone() && op->progress() < 0.9f) co_await engine::NextFrame{};
        // Must come before the second wait, which ends only when the operation reports done and
        // could hang if activation were still held back.
        op->SetAllowSceneActivation(true);
        while (!op->isDone()) co_await engine::NextFrame{};
    }
    // A level no scene has must not hold the packets back for good.
    if (!op || op->failed())
        Log::Error("Unable to load the level [" + level + "] of channel " +
                   std::to_string(channelID));
    c.loadOperation.reset();
    // The entry may be missing after a disconnect cleared the list. Just one is erased, so a
    // second load of the same channel keeps it marked as loading.
    if (auto it = std::find(c.loadingChannels.begin(), c.loadingChannels.end(), channelID);
        it != c.loadingChannels.end()) {
        c.loadingChannels.erase(it);
    }
}

// ---- Events ----

#define VLM_EVENT_PROPERTY(Type, name)     \
    GameClient::Type* VlmManager::name() { \
        if (!isPlaying()) return nullptr;  \
        GameClient* c = client();          \
        return c ? &c->name : nullptr;     \
    }
// Subscribing can create the manager, so handlers may be added before the first Connect. The
// pointer leads into the client and must not be kept beyond the manager's life.
VLM_EVENT_PROPERTY(OnError, onError)
VLM_EVENT_PROPERTY(OnConnect, onConnect)
VLM_EVENT_PROPERTY(OnDisconnect, onDisconnect)
VLM_EVENT_PROPERTY(OnJoinChannel, onJoinChannel)
VLM_EVENT_PROPERTY(OnLeaveChannel, onLeaveChannel)
VLM_EVENT_PROPERTY(OnLoadLevel, onLoadLevel)
VLM_EVENT_PROPERTY(OnPlayerJoin, onPlayerJoin)
VLM_EVENT_PROPERTY(OnPlayerLeave, onPlayerLeave)
VLM_EVENT_PROPERTY(OnRenamePlayer, onRenamePlayer)
VLM_EVENT_PROPERTY(OnHostChanged, onHostChanged)
VLM_EVENT_PROPERTY(OnSetServerData, onSetServerData)
VLM_EVENT_PROPERTY(OnSetChannelData, onSetChannelData)
VLM_EVENT_PROPERTY(OnSetPlayerData, onSetPlayerData)
VLM_EVENT_PROPERTY(OnPing, onPing)
VLM_EVENT_PROPERTY(OnUpdateChannel, onUpdateChannel)
VLM_EVENT_PROPERTY(OnSetAdmin, onSetAdmin)
VLM_EVENT_PROPERTY(OnChatPacket, onChat)
#undef VLM_EVENT_PROPERTY

// ---- Connection ----

void VlmManager::StartConnect(const std::function<void(GameClient&)>& connect) {
    VlmContext& c = world().Service<VlmContext>();
    // While an attempt is running the new request is dropped whole: its connect function is not
    // called, and a pending delayed disconnect stays in force.
    if (mClient->isTryingToConnect()) return;
    // Both steps are needed. A timer left running would cut the new connection, and since the
    // cancelled callback can no longer reset the flag, Update would go on skipping packets.
    CancelInvoke("DisconnectDelayed");
    c.disconnectPending = false;
    mClient->playerName(c.localPlayer.name);
    // The client gets its own copy, so later edits to the local player's data do not reach it
    // unnoticed. Name and data are set before connecting.
    mClient->playerData(c.localPlayer.data ? c.localPlayer.data->Clone() : nullptr);
    connect(*mClient);
}

void VlmManager::Connect(const std::string& address, int32_t port) {
    VlmManager* m = instance();
    if (!m) return;
    VlmContext& c = m->world().Service<VlmContext>();
    m->StartConnect([&](GameClient& client) {
        // A local server takes precedence: address and port are then ignored and not even
        // resolved.
        if (c.localServer) {
            client.Connect(c.localServer);
            return;
        }
        const std::optional<IPEndPoint> target = Tools::ResolveEndPoint(address, port);
        if (!target) {
            // A failed lookup is reported through the same event as a failed connection, so
            // callers need to handle one path.
            if (client.onConnect) client.onConnect(false, "Unable to resolve [" + address + "]");
            return;
        }
        client.Connect(target);
    });
}

void VlmManager::Connect() {
    VlmContext* c = VlmContext::Current();
    // Port 0 means no local server is listening; a directly attached one needs no port.
    if (!c || (!c->localServer && c->localServerPort == 0)) {
        Log::Error("Expecting an address to connect to or a local server to be started first.");
        return;
    }
    Connect(c->localServerAddress.to_string(), c->localServerPort);
}

void VlmManager::Connect(const std::string& text) {
    const size_t colon = text.find(':');
    // Just a single colon separates a port. Text with several, as IPv6 addresses have, is passed
    // on whole as the host with the default port.
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        const std::string host = text.substr(0, colon), portText = text.substr(colon + 1);
        int32_t port = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The whole text must be a number from 1 to 65535. "80x" stops early, an empty port fails
        // to parse, and "70000" parses but is out of range.
        if (error != std::errc() || end != portText.data() + portText.size() || port <= 0 ||
            port > 65535) {
            if (GameClient::OnConnect* slot = onConnect(); slot && *slot)
                (*slot)(false, "Unable to resolve [" + host + "]");
            return;
        }
        Connect(host, port);
        return;
    }
    Connect(text, kDefaultPort);
}

void VlmManager::Connect(const std::optional<IPEndPoint>& externalIP,
                         const std::optional<IPEndPoint>& internalIP) {
    VlmManager* m = instance();
    if (!m) return;
    m->StartConnect([&](GameClient& client) {
        // The present connection is closed first, after StartConnect has already handed over the
        // player's name and data.
        client.Disconnect();
        client.Connect(externalIP, internalIP);
    });
}

void VlmManager::Connect(LocalServer& server) {
    VlmManager* m = instance();
    if (!m) return;
    m->StartConnect([&](GameClient& client) { client.Connect(&server); });
}

void VlmManager::Connect(GameServer& server) {
    VlmManager* m = instance();
    if (!m) return;
    m->StartConnect([&](GameClient& client) {
        auto link = std::make_unique<GameServerLink>(server);
        client.Connect(link.get());  // detaches through the previous link first
        // Until this assignment the old link is still owned by mServerLink, so the client could
        // detach through it; storing the new link earlier would destroy it too soon.
        m->mServerLink = std::move(link);
    });
}

void VlmManager::Disconnect() {
    // Goes through Live(), so a disconnect without a manager does nothing rather than creating
    // one.
    if (VlmContext* c = Live()) c->client()->Disconnect();
}

void VlmManager::Disconnect(float delay) {
    VlmContext* c = Live();
    // A second request while one is pending is ignored: after Disconnect(5) a Disconnect(1) does
    // not shorten the wait.
    if (!c || c->disconnectPending) return;
    c->disconnectPending = true;
    VlmManager* m = c->instance.Get();
    // The name is what StartConnect cancels by, so the two strings must stay equal.
    m->Invoke("DisconnectDelayed", delay, [c] {
        Disconnect();
        // The disconnect notice itself still has to be processed.
        c->disconnectPending = false;
    });
}

void VlmManager::DisconnectWithException(const std::string& message) {
    Log("ERROR: " + message + "\n");
    // The second of delay leaves time for the log line just queued to go out before the connection
    // closes.
    Disconnect(1.0f);
}

// This method shares its name with the logger. Log::Error still finds the logger inside the class,
// because lookup of a name before :: ignores functions.
void VlmManager::Log(const std::string& text) {
    GameClient* c = client();
    if (!c || !c->isConnected()) return;
    c->BeginSend(Packet::ServerLog).WriteString(text);
    c->EndSend();
}

bool VlmManager::StartUDP(int32_t port) {
    GameClient* c = client();
    return c && c->StartUDP(port);
}

void VlmManager::StopUDP() {
    if (GameClient* c = client()) c->StopUDP();
}

void VlmManager::Ping(const IPEndPoint& target, GameClient::OnPing::Function callback) {
    if (GameClient* c = client()) c->Ping(target, std::move(callback));
}

void VlmManager::SetTimeout(int32_t seconds) {
    if (GameClient* c = client()) c->SetTimeout(seconds);
}

namespace {
template <typename R, typename F>
R Ask(F&& f, R otherwise = R{}) {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    return c ? f(*c) : otherwise;
}
}  // namespace

bool VlmManager::noDelay() {
    return Ask<bool>([](GameClient& c) { return c.noDelay(); });
}
void VlmManager::noDelay(bool value) {
    // Setters use client(), which may create the manager, so options can be chosen before
    // connecting.
    if (GameClient* c = client()) c->noDelay(value);
}
bool VlmManager::isActive() {
    return Ask<bool>([](GameClient& c) { return c.isActive; });
}
void VlmManager::isActive(bool value) {
    if (GameClient* c = client()) c->isActive = value;
}
bool VlmManager::canUseUDP() {
    return Ask<bool>([](GameClient& c) { return c.canUseUDP(); });
}
int32_t VlmManager::listeningPort() {
    return Ask<int32_t>([](GameClient& c) { return c.listeningPort(); });
}
int32_t VlmManager::ping() {
    return Ask<int32_t>([](GameClient& c) { return c.ping(); });
}
bool VlmManager::isConnected() {
    return Ask<bool>([](GameClient& c) { return c.isConnected(); });
}
bool VlmManager::isTryingToConnect() {
    return Ask<bool>([](GameClient& c) { return c.isTryingToConnect(); });
}
bool VlmManager::isDisconnecting() {
    VlmContext* c = VlmContext::Current();
    // True just for a delayed disconnect that is still waiting, not for an immediate one.
    return c && c->disconnectPending;
}
std::shared_ptr<IConnection> VlmManager::custom() {
    return Ask<std::shared_ptr<IConnection>>([](GameClient& c) { return c.custom(); });
}
void VlmManager::custom(std::shared_ptr<IConnection> connection) {
    if (GameClient* c = client()) c->custom(std::move(connection));
}
std::optional<IPEndPoint> VlmManager::tcpEndPoint() {
    return Ask<std::optional<IPEndPoint>>([](GameClient& c) { return c.tcpEndPoint(); });
}
std::optional<IPEndPoint> VlmManager::packetSourceIP() {
    return Ask<std::optional<IPEndPoint>>([](GameClient& c) { return c.packetSourceIP(); });
}
int32_t VlmManager::packetSourceID() {
    VlmContext* ctx = VlmContext::Current();
    // The override is an optional, so an id of 0 set on purpose counts too and hides the client's
    // own value.
    if (ctx && ctx->packetSourceOverride) return *ctx->packetSourceOverride;
    return Ask<int32_t>([](GameClient& c) { return c.packetSourceID(); });
}
void VlmManager::packetSourceID(int32_t id) {
    if (VlmContext* c = VlmContext::Current()) c->packetSourceOverride = id;
}
Player* VlmManager::packetSourcePlayer() {
    // Follows the override as well: after packetSourceID(5) this looks up player 5.
    return GetPlayer(packetSourceID());
}
int32_t VlmManager::sentPackets() {
    return Ask<int32_t>([](GameClient& c) { return c.sentPackets(); });
}
int32_t VlmManager::sentBytes() {
    return Ask<int32_t>([](GameClient& c) { return c.sentBytes(); });
}
int32_t VlmManager::receivedPackets() {
    return Ask<int32_t>([](GameClient& c) { return c.receivedPackets(); });
}
int32_t VlmManager::receivedBytes() {
    return Ask<int32_t>([](GameClient& c) { return c.receivedBytes(); });
}
void VlmManager::ResetPacketCount() {
    if (GameClient* c = client()) c->ResetPacketCount();
}
int32_t VlmManager::incomingQueueSize() {
    return Ask<int32_t>([](GameClient& c) { return c.protocol().incomingQueueSize(); });
}
int32_t VlmManager::availablePacketSize() {
    return Ask<int32_t>([](GameClient& c) { return c.protocol().availablePacketSize(); });
}
int32_t VlmManager::incomingPacketSize() {
    return Ask<int32_t>([](GameClient& c) { return c.protocol().incomingPacketSize(); });
}

// ---- Raw packets ----

BinaryWriter* VlmManager::BeginSend(Packet id) {
    return BeginSend(static_cast<uint8_t>(id));
}

BinaryWriter* VlmManager::BeginSend(uint8_t id) {
    GameClient* c = client();
    // The writer belongs to the client. Test it for null, fill it, and finish with one of the
    // EndSend forms.
    return c ? &c->BeginSend(id) : nullptr;
}

void VlmManager::EndSend() {
    if (GameClient* c = client()) c->EndSend();
}

void VlmManager::EndSend(int32_t channelID, bool reliable) {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    if (!c) return;
    // An empty hook counts as not joining, and the packet is sent. Otherwise the begun packet is
    // cancelled, so it does not stay open for the next BeginSend.
    if (ctx->isJoiningChannelFunc && ctx->isJoiningChannelFunc(channelID)) {
        c->CancelSend();
    } else {
        c->EndSend(channelID, reliable);
    }
}

void VlmManager::EndSend(bool reliable) {
    GameClient* c = client();
    if (!c) return;
    if (c->channels().size() > 1)
        Log::Warning("You need to specify which channel this packet should be going to");
    // The warning does not stop the send: with channels 3 and 7 joined and 3 current, the packet
    // goes to 3.
    EndSend(channelID(), reliable);
}

void VlmManager::EndSend(const IPEndPoint& target) {
    if (GameClient* c = client()) c->EndSend(target);
}

void VlmManager::EndSendToLAN(int32_t port) {
    // The client takes a lone integer as a port. Here it needs its own name, since an integer
    // given to EndSend would convert to the reliable flag.
    if (GameClient* c = client()) c->EndSend(port);
}

void VlmManager::SetPacketHandler(Packet id, GameClient::OnPacket handler) {
    SetPacketHandler(static_cast<uint8_t>(id), std::move(handler));
}

void VlmManager::SetPacketHandler(uint8_t id, GameClient::OnPacket handler) {
    VlmContext* c = VlmContext::Current();
    // Stricter than client() alone: during shutdown handlers are refused even if a client still
    // exists.
    if (!c || c->destroyed || c->shuttingDown) return;
    // The qualified name is required, because the new variable client hides the function of that
    // name in its own initializer. A handler already set for this id is replaced.
    if (GameClient* client = VlmManager::client()) client->packetHandlers[id] = std::move(handler);
}

void VlmManager::AddToReceiveQueue(BufferRef buffer) {
    if (!buffer) return;
    if (GameClient* c = client()) c->receiveQueue().Push(std::move(buffer));
}

std::shared_ptr<PacketQueue> VlmManager::receiveQueue() {
    GameClient* c = client();
    // Shared ownership keeps the queue alive for a thread that still holds it after the client is
    // gone. Fetch it on the main thread and pass it over, since client() may create the manager.
    return c ? c->protocol().sharedReceiveQueue() : nullptr;
}

}  // namespace VlmNET
