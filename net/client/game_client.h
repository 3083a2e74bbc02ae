// GameClient: the client end of the networking layer. It holds the TCP connection to the game
// server (which is also the local Player) and a UDP endpoint for unreliable traffic, keeps the
// client's view of the server (the channels it is in with their players and hosts, the server
// data tree, the server clock, the round-trip time), sends one request per server operation,
// and turns every server message into state changes and VlmEvents callbacks.
//
// Instead of a socket it can attach to a game server in the same process (Connect with a
// LocalServer); the two then exchange buffers through each other's queues.
//
// Threads: single-threaded by design. Only the owner's thread calls it; the transports hand
// packets over through their locked queues, and ProcessPackets, called once per frame, drains
// them. Every callback therefore runs on the owner's thread, inside ProcessPackets or inside the
// request call that raises it. Failures never throw: they arrive as onError / onDisconnect.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/client/client_channel.h"
#include "net/client/exported_objects.h"
#include "net/client/local_server.h"
#include "net/client/server_data_guard.h"
#include "net/client/vlm_events.h"
#include "net/wire/buffer.h"
#include "net/wire/data_node.h"
#include "net/wire/messages.h"
#include "net/wire/tcp_protocol.h"
#include "net/wire/udp_protocol.h"
#include "net/wire/value.h"

namespace VlmNET {


class GameClient : public VlmEvents {
  public:
    // Application handler of a packet id: the id, a reader after the id byte, the source
    // endpoint (none for TCP).
    using OnPacket =
        std::function<void(Packet, BinaryReader&, const std::optional<IPEndPoint>& source)>;
    // The requested path and the file names (null when the folder was not found or is empty).
    using OnGetFiles =
        std::function<void(const std::string& path, const std::vector<std::string>* names)>;
    // The file name and its bytes (empty when the file is missing).
    using OnLoadFile =
        std::function<void(const std::string& fileName, const std::vector<uint8_t>& bytes)>;
    using OnGetChannels = std::function<void(const std::vector<ClientChannel::Info>& channels)>;
    // The raw exported bytes; null when the server exported nothing.
    using OnExportBytes = std::function<void(const std::vector<uint8_t>* bytes)>;
    // The exported objects as a tree; null when the server exported nothing.
    using OnExportTree = std::function<void(std::shared_ptr<DataNode> tree)>;
    using OnImport = std::function<void(const std::vector<uint32_t>& objectIDs)>;

    // A pending export: the objects asked for and exactly one of the two callbacks.
    struct ExportCallback {
        std::vector<ExportedObjectRef> objects;
        OnExportBytes bytes;
        OnExportTree tree;
    };

    // More time than this between two ProcessPackets calls drops the connection.
    static constexpr int64_t kMaxFrameGapMs = 30000;
    // A ping goes out at most this often, and only after the previous one was answered.
    static constexpr int64_t kPingIntervalMs = 4000;
    // While channels are being joined, one ProcessPackets call handles TCP packets for at most
    // this long, so that a long join burst is spread over several frames.
    static constexpr int64_t kJoinBudgetMs = 20;

    // Application handlers by packet id, consulted before the built-in handling.
    std::unordered_map<uint8_t, OnPacket> packetHandlers;
    // Processing and sending switch: while false, ProcessPackets does nothing and the client
    // sends nothing but join requests, validations and the UDP activation.
    bool isActive = true;
    // Where the client's time comes from (server time, pings, its connection); must outlive
    // the client. Set before Connect.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();
    // Elapsed-time source of the per-call budget (milliseconds); empty reads `clock`.
    std::function<int64_t()> stopwatchClock;
    // Settings of the UDP endpoint (the interface it binds to, LAN broadcasts); change them
    // before StartUDP.
    UdpProtocol::Options udpOptions;
    // The program's listener interface: an IPv6 one makes the UDP socket dual-stack, so that
    // it reaches IPv6 servers. Change it before StartUDP.
    IPAddress listenerInterface = asio::ip::address_v4::any();
    // Caller-supplied lookup of creation functions, used to name the arguments of exported
    // objects. Without one, exported objects carry no argument names.
    FunctionLookup getRCC;

    GameClient();
    ~GameClient() override;
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // ---- Properties ----
    TcpProtocol& protocol() { return *protocol_; }
    const TcpProtocol& protocol() const { return *protocol_; }
    Player& player() { return *protocol_; }
    int32_t playerID() const { return protocol_->id; }
    const std::string& playerName() const { return protocol_->name; }
    // Connected: asks the server to rename (the name changes when its answer arrives);
    // otherwise the name changes at once.
    void playerName(const std::string& name);
    // The local player's data tree; writing it changes only the local copy.
    const std::shared_ptr<DataNode>& playerData() const { return protocol_->data; }
    void playerData(std::shared_ptr<DataNode> tree) { protocol_->data = std::move(tree); }
    const std::shared_ptr<IConnection>& custom() const { return protocol_->custom; }
    void custom(std::shared_ptr<IConnection> connection) { protocol_->custom = std::move(connection); }
    TcpProtocol::Stage stage() const { return protocol_->stage; }
    void stage(TcpProtocol::Stage value) { protocol_->stage = value; }
    PacketQueue& receiveQueue() { return protocol_->receiveQueue(); }
    const std::shared_ptr<PacketQueue>& sendQueue() const { return protocol_->sendQueue; }
    void sendQueue(std::shared_ptr<PacketQueue> queue) { protocol_->sendQueue = std::move(queue); }

    bool isConnected() const;
    bool isTryingToConnect() const { return protocol_->isTryingToConnect(); }
    bool isJoiningChannel() const { return !joiningChannels_.empty(); }
    bool isInChannel() const { return !channels_.empty(); }
    const std::vector<std::shared_ptr<ClientChannel>>& channels() const { return channels_; }
    // The server's endpoint while connected over a socket.
    std::optional<IPEndPoint> tcpEndPoint() const;
    int32_t listeningPort() const { return udp_.listeningPort(); }
    // The source of the packet being processed, else the connection's remote endpoint.
    std::optional<IPEndPoint> packetSourceIP() const;
    bool canUseUDP() const { return udp_.isActive() && serverUdpEndPoint_.has_value(); }
    bool udpIsUsable() const { return udpIsUsable_; }
    const std::optional<IPEndPoint>& serverUdpEndPoint() const { return serverUdpEndPoint_; }
    int32_t ping() const { return isConnected() ? ping_ : 0; }
    // Local clock at the start of the current ProcessPackets call; 0 before the first one.
    int64_t localTime() const { return localTime_; }
    int64_t timeDifference() const { return timeDifference_; }
    int64_t serverTime() const { return localTime_ + timeDifference_; }
    int64_t serverUptime() const { return serverTime() - serverStartTime_; }
    int32_t sentPackets() const { return sentPackets_; }
    int32_t sentBytes() const { return sentBytes_; }
    int32_t receivedPackets() const { return receivedPackets_; }
    int32_t receivedBytes() const { return receivedBytes_; }
    bool isAdmin() const { return isAdmin_; }
    // Player id of the sender of the last object or forwarded message.
    int32_t packetSourceID() const { return packetSourceID_; }
    LocalServer* localServer() const { return localServer_; }
    // The client's copy of the server data.
    const std::shared_ptr<DataNode>& serverData() const { return serverData_; }
    // Administrators only: replaces the copy and sends the whole tree to the server.
    void serverData(std::shared_ptr<DataNode> tree);
    bool noDelay() const { return protocol_->noDelay(); }
    void noDelay(bool value);

    // ---- Connection ----
    // Drops any connection, then connects to the server (internal address first when it is on
    // this machine's subnet). Without an external address only a log line is written.
    void Connect(std::optional<IPEndPoint> externalIP, std::optional<IPEndPoint> internalIP = {});
    // Drops any connection, then attaches to a server in this process (for a GameServer:
    // GameServerLink in net/objects); `server` must outlive the attachment (until Disconnect
    // or DisconnectNow).
    void Connect(LocalServer* server);
    // Socket: closes with notice, and the client's state is cleared when the notice is
    // processed. Local server: DisconnectNow().
    void Disconnect();
    // Immediate teardown: onLeaveChannel for every channel, last first, then onDisconnect.
    void DisconnectNow();
    // Starts UDP on `port` and announces it when connected; false when it cannot start or a
    // local server is attached.
    bool StartUDP(int32_t port);
    void StopUDP();
    void SetTimeout(int32_t seconds);
    // Replaces onPing with `callback` and sends an empty ping by UDP to `target`.
    void Ping(const IPEndPoint& target, OnPing::Function callback);

    // ---- Send API: one packet at a time ----
    BinaryWriter& BeginSend(Packet id) { return BeginSend(static_cast<uint8_t>(id)); }
    BinaryWriter& BeginSend(uint8_t id);
    void CancelSend();
    // By TCP, when active or `forced`.
    void EndSend(bool forced = false);
    // By UDP when not reliable and the server's UDP is known to work, else by TCP.
    void EndSend(int32_t channelID, bool reliable);
    // A broadcast on the local network to that UDP port.
    void EndSend(int32_t port);
    // One datagram to `target`.
    void EndSend(const IPEndPoint& target);

    // ---- Requests (silently not sent when their condition does not hold) ----
    void JoinChannel(int32_t channelID, const std::string& levelName = {}, bool persistent = false,
                     int32_t playerLimit = 65535, const std::string& password = {});
    bool LeaveChannel(int32_t channelID);
    void LeaveAllChannels();
    bool CloseChannel(int32_t channelID);
    void DeleteChannel(int32_t channelID, bool disconnect);
    void SetPlayerLimit(int32_t channelID, int32_t limit);
    bool LoadLevel(int32_t channelID, const std::string& levelName);
    void SetHost(int32_t channelID, const Player* player);
    void SetChannelData(int32_t channelID, const std::string& path, const Value& value);
    void GetChannelList(OnGetChannels callback);
    void SetAdmin(const std::string& key);
    void Validate(const std::string& name, const Value& value);
    // To everyone sharing a channel, or privately to `target`.
    void SendChat(const std::string& text, const Player* target = nullptr);
    void GetFiles(const std::string& path, OnGetFiles callback);
    void LoadFile(const std::string& fileName, OnLoadFile callback);
    // No data deletes the file.
    void SaveFile(const std::string& fileName, const std::optional<std::vector<uint8_t>>& data);
    void DeleteFile(const std::string& fileName);
    void SyncPlayerData();
    void SetPlayerData(const std::string& path, const Value& value);
    void SetServerData(const DataNode& node);
    void SetServerData(const std::string& path, const Value& value);
    void ExportObjects(std::vector<ExportedObjectRef> objects, OnExportBytes callback);
    void ExportObjects(std::vector<ExportedObjectRef> objects, OnExportTree callback);
    void ImportObjects(int32_t channelID, std::span<const uint8_t> data, OnImport callback = {});
    void ImportObjects(int32_t channelID, Buffer& data, OnImport callback = {});
    void ImportObjects(int32_t channelID, const DataNode& tree, OnImport callback = {});

    // ---- Lookups ----
    ClientChannel* GetChannel(int32_t channelID, bool create = false);
    // The local player for its own id; none when not connected; otherwise the known player,
    // made (and remembered) when missing and `create` is set.
    Player* GetPlayer(int32_t playerID, bool create = false);
    // The first known remote player of that name.
    Player* GetPlayer(const std::string& name) const;
    Player* GetHost(int32_t channelID) const;
    bool IsInChannel(int32_t channelID) const;
    bool IsJoiningChannel(int32_t channelID) const;
    DataNode* GetServerData(const std::string& path) const;
    void RebuildPlayerDictionary();
    const std::unordered_map<int32_t, std::shared_ptr<Player>>& playerDictionary() const {
        return playerDictionary_;
    }

    // ---- Per frame ----
    // Drains both transports and handles every queued server message (see the .cpp).
    void ProcessPackets();
    // Publishes and restarts the statistics at once.
    void ResetPacketCount();
    // Handles one packet (buffer at its identifier); false ends this frame's processing.
    bool ProcessPacket(Buffer& buffer, const std::optional<IPEndPoint>& source);

  private:
    // Writes a catalogue message as the packet under construction and sends it by TCP.
    template <typename M>
    void Send(const M& message, bool forced = false) {
        Msg::WriteMessage(BeginSend(Msg::PacketOf(message)), message);
        EndSend(forced);
    }
    bool IsConnectedTo(int32_t channelID) const { return isConnected() && IsInChannel(channelID); }
    std::shared_ptr<Player> FindPlayer(int32_t playerID, bool create);
    std::shared_ptr<ClientChannel> FindChannel(int32_t channelID, bool create);
    // The player a join message describes, known from now on; its name and data tree are
    // taken when the message carries them.
    std::shared_ptr<Player> AddDetails(const Msg::PlayerDetails& details);
    bool ProcessHandshake(Packet id, BinaryReader& reader);
    // Routing: game_client_routes.cpp holds the one table of which handler takes which server
    // message; it decodes the message and drops a malformed one. False ends this frame's
    // processing.
    friend struct ClientRoutes;
    bool Route(Packet id, BinaryReader& reader);
    // Handlers, one per message (game_client_process.cpp). Those that take the reader read
    // the message themselves: the listener decodes the rest, or a malformed payload still has
    // an effect.
    void HandleError(Msg::Error& m);
    void HandleDisconnect(Msg::Disconnect& m);
    void HandlePing(Msg::ResponsePing& m);
    void HandleSetUDP(Msg::ResponseSetUDP& m);
    void HandleConnected(Msg::ResponseConnected& m);
    void HandleJoiningChannel(Msg::ResponseJoiningChannel& m);
    void HandleJoinChannel(Msg::ResponseJoinChannel& m);
    void HandlePlayerJoined(Msg::ResponsePlayerJoined& m);
    void HandleLeaveChannel(Msg::ResponseLeaveChannel& m);
    void HandlePlayerLeft(Msg::ResponsePlayerLeft& m);
    void HandleLoadLevel(Msg::ResponseLoadLevel& m);
    void HandleRenamePlayer(Msg::ResponseRenamePlayer& m);
    void HandleSetHost(Msg::ResponseSetHost& m);
    void HandleUpdateChannel(Msg::ResponseUpdateChannel& m);
    void HandleChannelList(Packet id, BinaryReader& reader);
    void HandleSetChannelData(Msg::ResponseSetChannelData& m);
    void HandleSetPlayerData(Msg::ResponseSetPlayerData& m);
    void HandleSetServerData(Packet id, BinaryReader& reader);
    void HandleVerifyAdmin(Msg::ResponseVerifyAdmin& m);
    void HandleCreateObject(Packet id, BinaryReader& reader);
    void HandleTransferObject(Msg::ResponseTransferObject& m);
    void HandleDestroyObject(Msg::ResponseDestroyObject& m);
    void HandleSetOwner(Msg::ResponseSetOwner& m);
    void HandleExport(Msg::ResponseExport& m);
    void HandleImport(Msg::ResponseImport& m);
    void HandleGetFileList(Msg::ResponseGetFileList& m);
    void HandleLoadFile(Msg::ResponseLoadFile& m);
    void HandleChat(Msg::ResponseSendChat& m);
    void HandleForward(Packet id, BinaryReader& reader);
    void DropConnection();
    void Attach(LocalServer* server);
    void SendRequestID();
    void SendSetUDP(uint16_t port);
    void SendActivateUDP();
    // Counts, finishes and hands out the packet under construction; null when none was begun.
    BufferRef TakeSendBuffer();
    void SendExport(ExportCallback record);
    int64_t Stopwatch() const;

    std::shared_ptr<TcpProtocol> protocol_;
    UdpProtocol udp_;
    std::unordered_map<int32_t, std::shared_ptr<Player>> playerDictionary_;
    bool udpIsUsable_ = false;
    int64_t timeDifference_ = 0;
    int64_t localTime_ = 0;
    int64_t serverStartTime_ = 0;
    int64_t pingTime_ = 0;
    int32_t receivedPacketsCounter_ = 0;
    int32_t receivedBytesCounter_ = 0;
    int64_t nextStatsTime_ = 0;
    bool canPing_ = true;
    int32_t sentPackets_ = 0;
    int32_t sentBytes_ = 0;
    int32_t receivedPackets_ = 0;
    int32_t receivedBytes_ = 0;
    int32_t sentPacketsCounter_ = 0;
    int32_t sentBytesCounter_ = 0;
    int32_t ping_ = 0;
    std::vector<std::shared_ptr<ClientChannel>> channels_;
    std::map<std::string, OnGetFiles> getFilesCallbacks_;
    std::map<std::string, OnLoadFile> loadFileCallbacks_;
    std::optional<IPEndPoint> serverUdpEndPoint_;
    std::optional<IPEndPoint> packetSource_;
    LocalServer* localServer_ = nullptr;
    BufferRef sendBuffer_;
    bool isAdmin_ = false;
    std::vector<int32_t> joiningChannels_;
    std::shared_ptr<DataNode> serverData_;
    ServerDataGuard serverDataGuard_;
    int32_t packetSourceID_ = 0;
    int64_t stopwatchStart_ = 0;
    std::deque<OnGetChannels> channelListCallbacks_;
    int32_t lastRequestID_ = 0;
    std::map<int32_t, ExportCallback> exportCallbacks_;
    std::map<int32_t, OnImport> importCallbacks_;
};

}  // namespace VlmNET
