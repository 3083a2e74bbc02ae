// GameServer: the authoritative relay of the networking layer. It accepts TCP connections and
// UDP datagrams, identifies each connection, hands out player ids, answers pings, groups players
// into channels and routes, remembers and replays their forwarded calls without interpreting
// them. The same class runs stand-alone (vlm-server) and inside an app, where a client in the
// same process can attach without sockets.
//
// It is the facade over the parts that do the work: the loop (ServerLoop), the connections
// (PlayerTable), the channels and their membership (ChannelRegistry), the fan-out (Relay),
// administrator keys and bans (Administration), the world file (WorldStore) and the files under
// its root (FileStore). It keeps the settings and callbacks, what one loop pass does, and the
// handlers of the route table (game_server_routes.cpp), grouped by theme in game_server_*.cpp.
//
// Threads: Start() runs the loop on a thread of its own, which holds the server lock for each
// pass and otherwise waits (at most 1 ms) for its sockets or another thread to signal work. The
// loop serves the server's sockets (listener, players, UDP) itself; the in-process player and
// other threads hand work over through locked queues and a wake-up. With `runThread`
// false the caller drives the loop with Update() instead. Every member below that is not marked
// otherwise belongs to the loop: touch it only while holding lock(). Start, Stop, Listen,
// AttachLocalPlayer and Save may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/server/administration.h"
#include "net/server/channel.h"
#include "net/server/channel_registry.h"
#include "net/server/file_store.h"
#include "net/server/lobby_server_link.h"
#include "net/server/player_table.h"
#include "net/server/relay.h"
#include "net/server/server_loop.h"
#include "net/server/tcp_listener.h"
#include "net/server/tcp_player.h"
#include "net/wire/buffer.h"
#include "net/wire/data_node.h"
#include "net/wire/messages.h"
#include "net/wire/packet_queue.h"
#include "net/wire/udp_protocol.h"

namespace VlmNET {

class GameServer {
  public:
    using OnCustomPacket =
        std::function<void(TcpPlayer&, Buffer&, BinaryReader&, uint8_t id, bool reliable)>;
    using OnPlayerAction = std::function<void(Player&)>;
    using OnShutdown = std::function<void()>;

    // Identifies this game to lobbies.
    static constexpr uint16_t gameID = 1;
    // Frames up to this size may travel by UDP.
    static constexpr int32_t kMaxUdpFrame = Relay::kMaxUdpFrame;
    // Silence allowed before identification.
    static constexpr int64_t kVerifyTimeout = 2000;
    static constexpr int32_t kPacketsPerPass = 100;
    static constexpr int64_t kAutoSaveDelay = 300000;

    // Identifiers the server does not handle (all from UserPacket up, and channel-level ones
    // from players who are in no channel).
    OnCustomPacket onCustomPacket;
    // Raised after identification and after removal.
    OnPlayerAction onPlayerConnect;
    OnPlayerAction onPlayerDisconnect;
    OnShutdown onShutdown;
    // Run once per loop pass, under the lock.
    std::function<void()> onUpdate;
    std::string name = "Game Server";
    // Registration with a lobby: started with the server and told of every change of its
    // name, listening state or player count. Set before Start.
    std::shared_ptr<LobbyServerLink> lobbyLink;
    // Channel-data keys that only the channel's host (or an administrator) may write; an entry
    // ending in '*' covers every key that begins with the rest. Other members' writes are dropped.
    std::vector<std::string> hostOnlyChannelKeys;
    std::shared_ptr<DataNode> serverData;
    std::string worldFile = "world.dat";
    // Time of the next automatic save; 0 = none pending.
    int64_t nextSave = 0;
    // UTC milliseconds, refreshed at each loop pass.
    int64_t time = 0;
    int64_t startTime = 0;

    // Settings; change them before Start().
    // Connections from 127.0.0.1 are administrators.
    bool loopbackAdmin = true;
    // Run the loop on a thread of its own; false leaves it to Update().
    bool runThread = true;
    // Set by an app that hosts this server itself: player files are then trusted whatever
    // hash they carry.
    bool hostedInApp = false;
    // Datagrams a pass takes at most, so that a flood of them leaves the players their turn.
    int32_t datagramsPerPass = 256;
    // Limits on connections that have not identified themselves yet: time from the accept to
    // the end of the handshake, whatever they send meanwhile (ms); longest frame they may send
    // (bytes); how many one address may hold at once.
    int64_t handshakeTimeout = 10000;
    int32_t maxUnidentifiedFrame = 1 << 20;
    int32_t maxUnidentifiedPerAddress = 16;
    // Bounds on the lines about one connection: length, lines per second, flooding.
    LogLimits logLimits;
    // Time any frame may take to arrive whole once it has begun (ms).
    int64_t partialFrameTimeout = 30000;
    // Settings of every socket connection the server accepts.
    TcpProtocol::Options connectionOptions;
    // Where the server's time comes from, also for the connections it accepts (Start hands it
    // to connectionOptions); must outlive the server. Set before Start.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();
    // The interface the listener binds to (an IPv6 one makes the UDP endpoint dual-stack),
    // and the addresses the lobby link and port mapper present. Set before Start.
    AddressOptions addresses;
    // Settings of the UDP endpoint (the interface it binds to, LAN broadcasts).
    UdpProtocol::Options udpOptions;
    // Time between automatic saves, counted from the first packet after a save (ms).
    int64_t saveInterval = kAutoSaveDelay;
    // The ban list and the files under the server's root: the store clients use, player saves.
    FileStore files;
    // Administrator keys and ban rules.
    Administration admin;

    GameServer();
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // ---- Life cycle ----
    // Listens on tcpPort (0: no listener) and receives datagrams on udpPort (0: no UDP); false
    // when either cannot be opened.
    bool Start(int32_t tcpPort, int32_t udpPort);
    // Saves, then drops every player and channel and stops listening.
    void Stop();
    // One loop pass on the caller's thread, when the server is active and runs no thread.
    void Update();
    // Seeds the draws of random channel ids (requests for channel -1 or -2), so that a run in
    // lockstep repeats itself; without it they come from the system's random source.
    void SeedRandom(uint64_t seed) { channels_.Seed(seed); }
    // Starts (port > 0) or stops (0) the TCP listener; true when listening on `port`.
    bool Listen(int32_t port);
    bool isActive() const { return isActive_; }
    bool isListening() const;
    void isListening(bool value);
    int32_t tcpPort() const;
    int32_t udpPort() const;
    // Identified players; 0 when inactive.
    int32_t playerCount() const;
    // The one lock around all server state.
    std::recursive_mutex& lock() const { return lock_; }

    // ---- Players ----
    // Every connection, identified or not, in accept order.
    const std::vector<std::unique_ptr<TcpPlayer>>& players() const { return players_.all(); }
    TcpPlayer* GetPlayer(int32_t id) const { return players_.Find(id); }
    // Exact name first, then the first name containing the text ignoring case, then the first
    // player with the text as an alias.
    TcpPlayer* GetPlayer(std::string_view name) const { return players_.Find(name); }
    TcpPlayer* GetPlayer(const IPEndPoint& udp) const { return players_.Find(udp); }
    // Attaches an in-process client whose receive queue is `clientReceiveQueue`; returns the
    // queue the client sends into. A previous local player is removed. The local player
    // identifies itself like any other and is exempt from socket checks and time-outs.
    std::shared_ptr<PacketQueue> AttachLocalPlayer(std::shared_ptr<PacketQueue> clientReceiveQueue);
    void DetachLocalPlayer();
    // Accepts a connection over an application-supplied carrier (a relay, a test double); it
    // identifies itself like a socket connection, is never an administrator by origin, and
    // is removed once the carrier reports it is no longer connected.
    TcpPlayer* AddConnection(std::shared_ptr<IConnection> connection);
    TcpPlayer* localPlayer() const { return players_.local(); }
    // Closes the connection and forgets the player: he leaves his channels (the others are
    // told), and onPlayerDisconnect is raised. The object itself is freed after the pass.
    void RemovePlayer(TcpPlayer* player);

    // ---- Channels ----
    const std::vector<std::shared_ptr<Channel>>& channelList() const { return channels_.list(); }
    std::shared_ptr<Channel> CreateChannel(int32_t id, bool& isNew) {
        return channels_.Create(id, isNew);
    }
    bool ChannelExists(int32_t id) const { return channels_.Exists(id); }
    std::shared_ptr<Channel> GetChannel(int32_t id) const { return channels_.Get(id); }

    // ---- Sending (loop thread, under the lock) ----
    // A catalogue message as one frame by TCP, to one player or to a channel's players.
    template <typename M>
    void Send(TcpPlayer* player, const M& message) {
        relay_.Send(player, message);
    }
    template <typename M>
    void Send(const Channel& channel, const M& message) {
        relay_.Send(channel, message);
    }

    // ---- Persistence ----
    // Writes the persistent channels to the world file and the ban list; re-arms nothing.
    void Save();
    // Reads the server data and the world file (joined to the file store's root), after removing
    // the temporary files a crash while saving left behind; false when the world is missing.
    bool Load(const std::string& file);
    bool LoadFrom(const std::string& file) { return Load(file); }
    // The server data tree from worldFile + ".config" (none when missing), marked unchanged.
    void LoadConfig();
    void LoadAdminList();
    // Writes the player's tree to his save file when it changed (identified players with a
    // save path only); an empty tree deletes the file.
    void SavePlayer(TcpPlayer* player);

    // ---- Administration (any thread: each takes the lock) ----
    // Bans the player of that name (by the server), else the keyword itself.
    void Ban(const std::string& keyword);
    // Bans the target's name, address and aliases and removes him; `banner` may be null (the
    // server).
    void Ban(TcpPlayer* banner, TcpPlayer* target);
    // In memory only; the list file is written by Save().
    void AddAdmin(const std::string& key);
    void RemoveAdmin(const std::string& key);
    // Removes the player found by that name.
    void Kick(const std::string& name);
    // Adds an alias under the ban and alias rules; an administrator key given as an alias
    // verifies the player instead of being kept. True when the alias was taken either way.
    bool SetAlias(TcpPlayer* player, const std::string& alias);

  private:
    // One pass under the lock; true when it left work that nothing will signal.
    bool Pass();
    void AcceptPending();
    void ReceiveDatagrams();
    void ProcessDatagram(const BufferRef& buffer, const IPEndPoint& source);
    void PollPlayers();
    // Handles one player of the pass; false when it was removed.
    bool PollPlayer(TcpPlayer* player);
    void StopListener();
    void OnDC(TcpPlayer* player);
    TcpPlayer* AddPlayer(std::unique_ptr<TcpPlayer> player, bool local);

    // Packets of one player.
    void ProcessPlayerPacket(const BufferRef& buffer, TcpPlayer* player, bool reliable);
    void Identify(const BufferRef& buffer, TcpPlayer* player);
    void ServeStatusPage(TcpPlayer* player);

    // Routing: game_server_routes.cpp holds the one table of which handler takes which
    // message and what its sender must be; it decodes the message and drops a malformed one.
    friend struct ServerRoutes;
    // One message of an identified player. `frame` holds the whole frame at offset 0, for the
    // handlers that relay it byte for byte; `reader` reads it, past the decoded message once a
    // handler runs.
    struct Inbound {
        TcpPlayer* player;
        const BufferRef& frame;
        BinaryReader& reader;
        Packet id;
        bool reliable;
    };
    void Route(const Inbound& in);

    // Handlers of the connection, chat and player data (game_server_players.cpp).
    void OnError(const Inbound& in, Msg::Error& m);
    void OnDisconnect(const Inbound& in, Msg::Disconnect& m);
    void OnServerLog(const Inbound& in, Msg::ServerLog& m);
    void OnPing(const Inbound& in, Msg::RequestPing& m);
    void OnSetUDP(const Inbound& in, Msg::RequestSetUDP& m);
    void OnActivateUDP(const Inbound& in, Msg::RequestActivateUDP& m);
    void OnSetName(const Inbound& in, Msg::RequestSetName& m);
    void OnNoDelay(const Inbound& in, Msg::RequestNoDelay& m);
    void OnSetTimeout(const Inbound& in, Msg::RequestSetTimeout& m);
    void OnSendChat(const Inbound& in, Msg::RequestSendChat& m);
    void OnSetPlayerData(const Inbound& in, Msg::RequestSetPlayerData& m);
    void OnBroadcast(const Inbound& in, Msg::ForwardCall& call);
    void OnDirectForward(const Inbound& in, Msg::ForwardCall& call);
    // Administration (game_server_admin.cpp).
    void OnVerifyAdmin(const Inbound& in, Msg::RequestVerifyAdmin& m);
    void OnCreateAdmin(const Inbound& in, Msg::RequestCreateAdmin& m);
    void OnRemoveAdmin(const Inbound& in, Msg::RequestRemoveAdmin& m);
    void OnSetAlias(const Inbound& in, Msg::RequestSetAlias& m);
    void OnKick(const Inbound& in, Msg::RequestKick& m);
    void OnBan(const Inbound& in, Msg::RequestBan& m);
    void OnUnban(const Inbound& in, Msg::RequestUnban& m);
    void OnSetBanList(const Inbound& in, Msg::RequestSetBanList& m);
    // Server data and the server's name (game_server_server_data.cpp).
    void OnSetServerData(const Inbound& in, Msg::RequestSetServerData& m);
    void OnReloadServerConfig(const Inbound& in, Msg::RequestReloadServerConfig& m);
    void OnValidate(const Inbound& in, Msg::RequestValidate& m);
    void OnRenameServer(const Inbound& in, Msg::RequestRenameServer& m);
    // The file store and player saves (game_server_files.cpp, game_server_saves.cpp).
    void OnGetFileList(const Inbound& in, Msg::RequestGetFileList& m);
    void OnSaveFile(const Inbound& in, Msg::RequestSaveFile& m);
    void OnLoadFile(const Inbound& in, Msg::RequestLoadFile& m);
    void OnDeleteFile(const Inbound& in, Msg::RequestDeleteFile& m);
    void OnSetPlayerSave(const Inbound& in, Msg::RequestSetPlayerSave& m);
    // The size that makes a player save too large to use (stored or unpacked), or none.
    std::optional<uint64_t> OversizedSave(const std::string& name,
                                          const std::optional<std::vector<uint8_t>>& bytes) const;
    bool IsBannedName(const std::string& text) const { return files.banList.contains(text); }
    // Logs the malformed payload and removes the sender.
    void DropMalformed(TcpPlayer* player, Packet id);
    // Drops connections whose frame has been arriving for longer than partialFrameTimeout.
    void CheckPartialFrames();
    Msg::ChannelDescriptor Describe(const Channel& channel) const;

    // Channels (game_server_channels.cpp).
    void OnJoinChannel(const Inbound& in, Msg::RequestJoinChannel& m);
    void OnChannelList(const Inbound& in, Msg::RequestChannelList& m);
    void OnLeaveChannel(const Inbound& in, Msg::RequestLeaveChannel& m);
    void OnCloseChannel(const Inbound& in, Msg::RequestCloseChannel& m);
    void OnSetPlayerLimit(const Inbound& in, Msg::RequestSetPlayerLimit& m);
    void OnLoadLevel(const Inbound& in, Msg::RequestLoadLevel& m);
    void OnSetHost(const Inbound& in, Msg::RequestSetHost& m);
    void OnSetChannelData(const Inbound& in, Msg::RequestSetChannelData& m);
    void OnRemoveRFC(const Inbound& in, Msg::RequestRemoveRFC& m);
    void OnDeleteChannel(const Inbound& in, Msg::RequestDeleteChannel& m);
    void OnLockChannel(const Inbound& in, Msg::RequestLockChannel& m);
    void SendJoinChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel,
                         const std::string& level);
    void SendLeaveChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel, bool notify);
    void SendSetHost(Channel& channel, TcpPlayer* player);
    void SendUpdateChannel(const Channel& channel);
    void DeleteChannel(const std::shared_ptr<Channel>& channel, bool disconnectPlayers);
    void ForgetChannel(const Channel& channel) { channels_.Forget(channel); }

    // Forwarded calls and objects (game_server_objects.cpp).
    void OnForward(const Inbound& in, Msg::ForwardCall& call);
    void OnCreateObject(const Inbound& in, Msg::RequestCreateObject& m);
    void OnDestroyObject(const Inbound& in, Msg::RequestDestroyObject& m);
    void OnSetOwner(const Inbound& in, Msg::RequestSetOwner& m);
    void OnTransferObject(const Inbound& in, Msg::RequestTransferObject& m);
    void OnExport(const Inbound& in, Msg::RequestExport& m);
    void OnImport(const Inbound& in, Msg::RequestImport& m);

    // Logs the refusal as an error of the player and removes him.
    void Refuse(TcpPlayer* player, std::string_view error);
    // A line about a player, escaped, bounded and rate-limited (PlayerLog); errors go to the
    // error log.
    void Print(const TcpPlayer& player, std::string_view text) const;
    void LogError(const TcpPlayer& player, std::string_view text) const;
    void PlayerLine(const TcpPlayer& player, std::string_view text,
                    const PlayerLog::Writer& write) const;
    // A member channel of the player, or none (a request for any other channel is ignored).
    std::shared_ptr<Channel> MemberChannel(const TcpPlayer* player, int32_t channelID) const;

    // The loop that serves the server's own sockets (listener, players, UDP) and runs the
    // passes: receiving, relaying and writing happen on one thread with no hand-over. Declared
    // first: its context outlives every socket.
    ServerLoop loop_;

    mutable std::recursive_mutex lock_;
    std::atomic<bool> isActive_{false};
    bool inPass_ = false;
    int32_t listenerPort_ = 0;
    std::unique_ptr<TcpListener> acceptor_;
    static constexpr int64_t kPartialFrameCheckInterval = 1000;
    int64_t nextPartialCheck_ = 0;
    // Served by the loop like the players' sockets.
    UdpProtocol udp_{"Game Server", loop_.context()};

    PlayerTable players_;
    // Ready players of the current pass (reused), and the earliest time a silence limit can
    // fall due; every player is visited only once that time has passed or while a custom
    // connection, which cannot signal, is attached.
    std::vector<std::shared_ptr<ReadySlot>> passReady_;
    int64_t nextDeadline_ = 0;
    bool pollEveryPlayer_ = false;
    bool handledAny_ = false;  // the current pass took a packet or removed a player

    ChannelRegistry channels_;

    Relay relay_{udp_, channels_, players_};
    std::atomic<bool> saving_{false};
    // The server data changed since the configuration file was last written.
    bool serverDataChanged_ = false;
};

}  // namespace VlmNET
