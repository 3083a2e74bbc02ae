// TcpLobbyServer: a lobby that keeps a TCP connection to every registered game server and to
// every client listening for the list. A server stays listed while its connection lives;
// listening clients get the list pushed after every change (at most every 4000 ms each once
// more than `instantLimit` connections have been open). It also relays chat between its
// listening clients, serves the file store and a plain-text status page.
//
// Threads: the lobby runs one thread of its own (or, with `runThread` false, the owner drives
// it with Update()); the connections and the file store belong to it. Start and Stop belong to
// the owner's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/server/lobby_server.h"
#include "net/server/tcp_listener.h"
#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/service_thread.h"
#include "net/wire/iconnection.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET {

class TcpLobbyServer : public LobbyServer {
  public:
    // One connection: a game server (after RequestAddServer), a listening client (after
    // RequestServerList or RequestSetAlias), or a web browser.
    struct Connection {
        TcpProtocol link;
        // The entry the game server registered over this connection.
        std::optional<ServerList::Entry> entry;
        // 0: has not asked for the list; 1: just asked; afterwards the time of the last push.
        int64_t lastSend = 0;
        // The lobby's change count at the last push: a change in the same millisecond as a
        // push is still pushed.
        uint64_t sentChange = 0;
    };

    // Above this many open connections, pushes go out at most every kSlowPushInterval.
    static constexpr int32_t instantLimit = 50;
    static constexpr int64_t kSlowPushInterval = 4000;
    static constexpr int32_t kBacklog = 50;

    // Run the loop on a thread of its own; false leaves it to Update(). Set before Start.
    bool runThread = true;
    // Settings of every connection the lobby accepts. Set before Start.
    TcpProtocol::Options connectionOptions;
    // Where the lobby's time comes from, also for its connections; must outlive the lobby.
    // Set before Start.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();
    // The interface the listener binds to. Set before Start.
    IPAddress listenerInterface = asio::ip::address_v4::any();

    TcpLobbyServer() = default;
    ~TcpLobbyServer() override;
    TcpLobbyServer(const TcpLobbyServer&) = delete;
    TcpLobbyServer& operator=(const TcpLobbyServer&) = delete;

    int32_t port() const override;
    bool isActive() const override { return active_; }
    bool Start(int32_t port) override;
    void Stop() override;
    void AddServer(const std::string& name, int32_t playerCount, const IPEndPoint& internalAddress,
                   const IPEndPoint& externalAddress) override;
    void RemoveServer(const IPEndPoint& internalAddress,
                      const IPEndPoint& externalAddress) override;

    // Push list changes at once; switched off for good once more than instantLimit
    // connections were open.
    bool instantUpdates() const { return instantUpdates_; }
    // Time of the last add or remove.
    int64_t lastChange() const { return lastChange_; }

    // ---- Lobby thread (or the owner, without a thread) ----
    // One pass of the loop.
    void Update();
    // Accepts a connection over an application-supplied carrier (a relay, a test double).
    Connection* AddConnection(std::shared_ptr<IConnection> connection);
    const std::vector<std::unique_ptr<Connection>>& connections() const { return connections_; }
    // Sends `buffer` to every listening connection (all of them for target 0, else the one with
    // that id); returns how many it reached.
    int32_t Send(const BufferRef& buffer, int32_t targetID);
    // Handles one packet of `c` (reader at the identifier); false means drop the connection.
    bool ProcessPacket(const BufferRef& buffer, Connection& c);

  private:
    PlayerIdCounter playerIds_;
    // Routing: tcp_lobby_routes.cpp holds the one table of which handler takes which message;
    // it decodes the message and drops the connection for a malformed one. Handlers answer
    // false to drop the connection.
    friend struct TcpLobbyRoutes;
    bool Route(Connection& c, BinaryReader& reader);
    bool OnAddServer(Connection& c, Msg::RequestAddServer& m);
    bool OnRemoveServer(Connection& c, Msg::RequestRemoveServer& m);
    bool OnServerList(Connection& c, Msg::RequestServerList& m);
    bool OnPing(Connection& c, Msg::RequestPing& m);
    bool OnSetName(Connection& c, Msg::RequestSetName& m);
    bool OnSaveFile(Connection& c, Msg::RequestSaveFile& m);
    bool OnLoadFile(Connection& c, Msg::RequestLoadFile& m);
    bool OnDeleteFile(Connection& c, Msg::RequestDeleteFile& m);
    bool OnSetAlias(Connection& c, Msg::RequestSetAlias& m);
    bool OnSendChat(Connection& c, Msg::RequestSendChat& m);

    void AcceptPending();
    void PollConnections();
    void PushList();
    BufferRef MakeListPush() const;
    void Unregister(Connection& c);
    void ServeStatusPage(Connection& c);
    void Print(const Connection& c, const std::string& text) const;
    bool IsListener(const Connection& c) const;

    TcpListener listener_;
    ServiceThread thread_;
    std::atomic<bool> active_{false};
    std::atomic<bool> instantUpdates_{true};
    std::atomic<int64_t> lastChange_{0};
    std::atomic<uint64_t> changes_{0};
    // Taken at the start of every pass.
    std::atomic<int64_t> time_{0};
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace VlmNET
