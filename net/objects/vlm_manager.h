// VlmManager: the one place through which game code talks to the network. A component on one
// entity ("Network Manager") that survives scene loads and owns the app's GameClient; every
// public operation is static and works on the current app context (VlmContext::Current()),
// so game code never holds a reference to it.
//
// Once per frame it lets the client process what its transports queued, holding back while a
// channel's level loads or a delayed disconnect is pending, and turns the client's object
// events into creations, destructions, transfers, owner changes and remote calls. Without a
// connection it plays offline: a local player "Guest" with id 1, local channel records,
// levels loaded at once and objects created locally.
//
// Main thread only; other threads hand packets over through receiveQueue(). With no current
// World or no manager, queries answer 0, false or none and requests do nothing. The
// replaceable hooks (joining rule, packet pump, scene loaders) are fields of VlmContext.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/entity.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "net/client/game_client.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/vlm_context.h"

namespace VlmNET {

class GameServer;
class GameServerLink;
class VlmObject;

class VlmManager : public engine::Component {
  public:
    static constexpr int32_t kDefaultPort = 5127;

    VlmManager();
    ~VlmManager() override;

    // Template entities set up with the manager; only IndexOf reads them.
    std::vector<engine::Ref<engine::Entity>> mObjects;

    // ---- Lifecycle ----
    // The manager of the current app, made on first use ("Network Manager"); none while the
    // app shuts down or without a current World.
    static VlmManager* instance();
    static bool isPlaying();
    static GameClient* client();
    // Seeds the current app's source of random choices (see VlmContext::random()); set it
    // before the app makes its networked objects for a run that repeats itself.
    static void SetRandomSeed(uint64_t seed);

    // ---- Events: the client's slots; null while not playing ----
    static GameClient::OnError* onError();
    static GameClient::OnConnect* onConnect();
    static GameClient::OnDisconnect* onDisconnect();
    static GameClient::OnJoinChannel* onJoinChannel();
    static GameClient::OnLeaveChannel* onLeaveChannel();
    static GameClient::OnLoadLevel* onLoadLevel();
    static GameClient::OnPlayerJoin* onPlayerJoin();
    static GameClient::OnPlayerLeave* onPlayerLeave();
    static GameClient::OnRenamePlayer* onRenamePlayer();
    static GameClient::OnHostChanged* onHostChanged();
    static GameClient::OnSetServerData* onSetServerData();
    static GameClient::OnSetChannelData* onSetChannelData();
    static GameClient::OnSetPlayerData* onSetPlayerData();
    static GameClient::OnPing* onPing();
    static GameClient::OnUpdateChannel* onUpdateChannel();
    static GameClient::OnSetAdmin* onSetAdmin();
    static GameClient::OnChatPacket* onChat();

    // ---- Connection ----
    static void Connect(const std::string& address, int32_t port);
    // To the server running inside this app (see VlmContext::localServer).
    static void Connect();
    // "host:port", or a host alone for port 5127.
    static void Connect(const std::string& text);
    static void Connect(const std::optional<IPEndPoint>& externalIP,
                        const std::optional<IPEndPoint>& internalIP);
    // Straight to an in-process server; `server` must outlive the connection.
    static void Connect(LocalServer& server);
    static void Connect(GameServer& server);
    static void Disconnect();
    // After `delay` seconds; packets are not processed meanwhile. A Connect cancels it.
    static void Disconnect(float delay);
    static void DisconnectWithException(const std::string& message);
    // A line for the server's log, when connected.
    static void Log(const std::string& text);
    static bool StartUDP(int32_t port);
    static void StopUDP();
    static void Ping(const IPEndPoint& target, GameClient::OnPing::Function callback);
    static void SetTimeout(int32_t seconds);
    static bool noDelay();
    static void noDelay(bool value);
    static bool isActive();
    static void isActive(bool value);
    static bool canUseUDP();
    static int32_t listeningPort();
    static int32_t ping();
    static bool isConnected();
    static bool isTryingToConnect();
    static bool isDisconnecting();
    static std::shared_ptr<IConnection> custom();
    static void custom(std::shared_ptr<IConnection> connection);
    static std::optional<IPEndPoint> tcpEndPoint();
    static std::optional<IPEndPoint> packetSourceIP();
    static int32_t packetSourceID();
    // Overrides the sender id until the next packet is processed.
    static void packetSourceID(int32_t id);
    static Player* packetSourcePlayer();
    static int32_t sentPackets();
    static int32_t sentBytes();
    static int32_t receivedPackets();
    static int32_t receivedBytes();
    static void ResetPacketCount();
    static int32_t incomingQueueSize();
    static int32_t availablePacketSize();
    static int32_t incomingPacketSize();

    // ---- Raw packets ----
    // Begins a packet on the client; null without one.
    static BinaryWriter* BeginSend(Packet id);
    static BinaryWriter* BeginSend(uint8_t id);
    static void EndSend();
    // Cancelled while the channel is joining or loading its level.
    static void EndSend(int32_t channelID, bool reliable);
    static void EndSend(bool reliable);
    static void EndSend(const IPEndPoint& target);
    static void EndSendToLAN(int32_t port);
    static void SetPacketHandler(Packet id, GameClient::OnPacket handler);
    static void SetPacketHandler(uint8_t id, GameClient::OnPacket handler);
    // Appends a packet (positioned at its identifier) to the client's queue.
    static void AddToReceiveQueue(BufferRef buffer);
    // The client's receive queue, for other threads: they may push into it at any time.
    static std::shared_ptr<PacketQueue> receiveQueue();

    // ---- Channels ----
    static void JoinChannel(int32_t channelID, const std::string& levelName, bool persistent,
                            int32_t playerLimit, const std::string& password,
                            bool leaveCurrentChannel);
    static void JoinChannel(int32_t channelID, bool persistent = false,
                            bool leaveCurrentChannel = false);
    static void JoinChannel(int32_t channelID, const std::string& levelName,
                            bool leaveCurrentChannel = false);
    // Keeps a level name literal from choosing the (channel, persistent) form.
    static void JoinChannel(int32_t channelID, const char* levelName,
                            bool leaveCurrentChannel = false) {
        JoinChannel(channelID, std::string(levelName), leaveCurrentChannel);
    }
    static void JoinRandomChannel(const std::string& levelName, bool persistent,
                                  int32_t playerLimit, const std::string& password,
                                  bool leaveCurrentChannel);
    static void CreateChannel(const std::string& levelName, bool persistent, int32_t playerLimit,
                              const std::string& password, bool leaveCurrentChannel);
    static void LeaveAllChannels();
    static void LeaveChannel();
    static void LeaveChannel(int32_t channelID);
    static void CloseChannel();
    static void CloseChannel(int32_t channelID);
    static void DeleteChannel(int32_t channelID, bool disconnectPlayers);
    static void SetPlayerLimit(int32_t limit);
    static void SetPlayerLimit(int32_t channelID, int32_t limit);
    static void SetHost(const Player* player);
    static void SetHost(int32_t channelID, const Player* player);
    static void LockChannel(bool locked);
    static void LockChannel(int32_t channelID, bool locked);
    static bool IsInChannel(int32_t channelID, bool excludeLeaving = false);
    static bool isInChannel();
    static bool isJoiningChannel();
    static bool IsChannelLocked(int32_t channelID);
    static bool IsChannelClosed(int32_t channelID);
    static bool isChannelLocked();
    static ClientChannel* GetChannel(int32_t channelID);
    static const std::vector<std::shared_ptr<ClientChannel>>& channels();
    static void ChannelCheck();
    static int32_t channelID();
    static int32_t hostID();
    static void GetChannelList(GameClient::OnGetChannels callback);

    // ---- Levels ----
    static void LoadLevel(const std::string& level);
    static void LoadLevel(int32_t channelID, const std::string& level);
    static void LoadScene(int32_t channelID, const std::string& level) {
        LoadLevel(channelID, level);
    }

    // ---- Players and data ----
    static Player* player();
    static int32_t playerID();
    static std::string playerName();
    static void playerName(const std::string& name);
    static std::shared_ptr<DataNode> playerData();
    static void playerData(std::shared_ptr<DataNode> data);
    static std::shared_ptr<DataNode> playerDataNode() { return playerData(); }
    static DataNode* GetPlayerData(const std::string& path);
    static void SetPlayerData(const std::string& path, const Value& value);
    // "key = value".
    static void SetPlayerData(const std::string& text);
    static Player* GetPlayer(int32_t id);
    static Player* GetPlayer(const std::string& name);
    static Player* FindPlayer(const std::string& name, int32_t channelID);
    static const std::vector<std::shared_ptr<Player>>& GetPlayers(int32_t channelID);
    static const std::vector<std::shared_ptr<Player>>& players() { return GetPlayers(channelID()); }
    static bool IsPlayerInChannel(const Player* player, int32_t channelID);
    static bool IsPlayerInChannel(int32_t playerID, int32_t channelID);
    static Player* GetHost(int32_t channelID);
    static bool isHosting() { return IsHosting(channelID()); }
    static bool IsHosting(int32_t channelID);
    static DataNode* GetChannelData(const std::string& path) {
        return GetChannelData(channelID(), path);
    }
    static DataNode* GetChannelData(int32_t channelID, const std::string& path);
    template <typename T>
    static T GetChannelData(int32_t channelID, const std::string& path, T defaultValue = T{}) {
        const DataNode* node = GetChannelData(channelID, path);
        return node ? node->Get<T>(std::move(defaultValue)) : std::move(defaultValue);
    }
    static void SetChannelData(const std::string& path, const Value& value);
    static void SetChannelData(int32_t channelID, const std::string& path, const Value& value);
    static void SetChannelOption(const DataNode& node) { SetChannelData(node.name, node.value()); }
    static std::string channelData();
    static void channelData(const std::string& text);
    static std::shared_ptr<DataNode> serverData();
    static void serverData(std::shared_ptr<DataNode> data);
    static DataNode* GetServerData(const std::string& path);
    template <typename T>
    static T GetServerData(const std::string& path, T defaultValue = T{}) {
        const DataNode* node = GetServerData(path);
        return node ? node->Get<T>(std::move(defaultValue)) : std::move(defaultValue);
    }
    static DataNode* GetServerOption(const std::string& path) { return GetServerData(path); }
    static void SetServerData(const std::string& path, const Value& value);
    static void SetServerData(const DataNode& node);
    // "key = value".
    static void SetServerData(const std::string& text);
    static void SetServerOption(const std::string& path, const Value& value) {
        SetServerData(path, value);
    }
    static void SetServerOption(const std::string& text) { SetServerData(text); }
    static bool isAdmin();
    static void SetAdmin(const std::string& password);
    static void AddAdmin(const std::string& password);
    static void RemoveAdmin(const std::string& password);
    static void SetAlias(const std::string& alias);

    // ---- Files, chat, export ----
    static void SaveFile(const std::string& name, std::span<const uint8_t> data);
    static void LoadFile(const std::string& name, GameClient::OnLoadFile callback);
    static void DeleteFile(const std::string& name);
    // Connected: asks the server to keep the player's data in that file; offline: reads the
    // file as the player's data.
    static void SetPlayerSave(const std::string& path, DataNode::SaveType type, int32_t hash);
    // A per-server cache under "Temp/"; only while connected.
    static bool WriteCache(const std::string& name, std::span<const uint8_t> data,
                           bool inDocuments = false);
    static std::optional<std::vector<uint8_t>> ReadCache(const std::string& name);
    static void SendChat(const std::string& text);
    static void SendGlobalChat(const std::string& text) { SendChat(text); }
    static void SendPM(const Player* target, const std::string& text);
    static void ExportObjects(std::vector<ExportedObjectRef> objects,
                              GameClient::OnExportTree callback);
    static void ImportObjects(int32_t channelID, const DataNode& tree,
                              GameClient::OnImport callback = {});
    // Destroys the entity through its VlmObject (locally when it has none).
    static void Destroy(engine::Entity& entity);

    // ---- Time ----
    static int64_t serverTime();
    static int64_t serverUptime();
    static double time() { return static_cast<double>(serverUptime()) * 0.001; }
    static double playedTime();

    // ---- Object creation ----
    static void Instantiate(int32_t channelID, int32_t rccID, const std::string& rccName,
                            const std::string& path, bool persistent, std::vector<Value> args);
    static void Instantiate(int32_t channelID, const std::string& rccName, const std::string& path,
                            bool persistent, std::vector<Value> args = {}) {
        Instantiate(channelID, 0, rccName, path, persistent, std::move(args));
    }
    static void Instantiate(int32_t rccID, const std::string& path, bool persistent,
                            std::vector<Value> args = {}) {
        Instantiate(channelID(), rccID, {}, path, persistent, std::move(args));
    }
    static void Instantiate(const std::string& rccName, const std::string& path, bool persistent,
                            std::vector<Value> args = {}) {
        Instantiate(channelID(), 0, rccName, path, persistent, std::move(args));
    }
    static void Instantiate(int32_t channelID, int32_t rccID, const std::string& path,
                            bool persistent, std::vector<Value> args = {}) {
        Instantiate(channelID, rccID, {}, path, persistent, std::move(args));
    }
    static void CreateEx(int32_t rccID, bool persistent, const std::string& path,
                         std::vector<Value> args = {}) {
        Instantiate(channelID(), rccID, {}, path, persistent, std::move(args));
    }
    static void Create(const std::string& path, bool persistent = true);
    static void Create(const std::string& path, const engine::Vec3& position,
                       const engine::Quat& rotation, bool persistent = true);
    static void Create(const std::string& path, const engine::Vec3& position,
                       const engine::Quat& rotation, const engine::Vec3& velocity,
                       const engine::Vec3& angularVelocity, bool persistent = true);

    static CachedFunc* GetRCC(int32_t rccID, const std::string& rccName);
    template <typename T>
    static void AddRCCs() {
        RccRegistry::Register<T>();
        if (VlmContext* c = VlmContext::Current()) c->AddRCCs(typeid(T));
    }
    static void CacheRFCs();
    static int32_t IndexOf(const engine::Entity* entity);

    // ---- Built-in creation functions (ids 1, 2, 3) ----
    static engine::Entity* OnCreate1(const engine::Template& prefab);
    static engine::Entity* OnCreate2(const engine::Template& prefab, Vector3 position,
                                     Quaternion rotation);
    static engine::Entity* OnCreate3(const engine::Template& prefab, Vector3 position,
                                     Quaternion rotation, Vector3 velocity,
                                     Vector3 angularVelocity);
    static void DescribeRccs(RccBuilder& builder);

  protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

  private:
    friend class VlmContext;

    static VlmContext* Live();
    void InstallDefaultCallbacks();
    engine::Routine LoadLevelTask(int32_t channelID, std::string level);
    void StartConnect(const std::function<void(GameClient&)>& connect);

    // Object events from the client.
    void OnCreatePacket(int32_t channelID, int32_t creatorID, uint32_t objectID,
                        BinaryReader& reader);
    void OnForwardedPacket(int32_t channelID, BinaryReader& reader);

    // The client's link to a GameServer of this process; declared first, it outlives the client,
    // which detaches through it.
    std::unique_ptr<GameServerLink> mServerLink;
    std::unique_ptr<GameClient> mClient;
    bool mIsSingleton = false;
};

}  // namespace VlmNET
